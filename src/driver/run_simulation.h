// The run driver: reads the two input files, runs the realizations one after
// the other and has the end-of-run results computed and written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/anisotropic_lag.h"
#include "driver/simulation_state.h"
#include "engine/run_generator.h"

namespace catfield {

// The whole run in the current working directory. requested_threads 0 means
// one worker per hardware thread; the count never exceeds the number of
// realizations, and 1 is the plain sequential loop. requested_generator
// nothing means the default generator. Throws RunError on any failure to read
// or write a file, and before the first realization when two realizations
// would be the same map; the caller reports it and exits with 1.
// Without realization_files or probability_files no REALIZnn.TXT or no
// PROBABnn.TXT is written; everything else of the run stays the same.
struct OutputChoice {
  bool realization_files = true;
  bool probability_files = true;
};
// With an anisotropy every lag is taken in its frame, and the run adds its
// line to ANISOTROPY.TXT; without one the run is exactly the plain one.
void run_simulation(SimulationState& state, std::int32_t requested_threads = 1,
                    OutputChoice output = {},
                    std::optional<GeneratorKind> requested_generator = std::nullopt,
                    std::optional<GeometricAnisotropy> anisotropy = std::nullopt);

// The progress line of a realization exactly as written to standard output:
// "  REALIZATION" and the number right-aligned in 11 characters, then CR LF.
std::string progress_line(std::int32_t realization_index);

// Writes the progress line on standard output.
void write_progress_line(std::int32_t realization_index);

// Writes one line on standard output followed by CR LF.
void write_console_line(const std::string& line_without_end);

}  // namespace catfield
