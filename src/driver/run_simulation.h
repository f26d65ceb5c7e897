// The run driver: reads the two input files, runs the realizations one after
// the other and has the end-of-run results computed and written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "driver/simulation_state.h"
#include "engine/run_generator.h"
#include "output/generator_record.h"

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
void run_simulation(SimulationState& state, std::int32_t requested_threads = 1,
                    OutputChoice output = {},
                    std::optional<GeneratorKind> requested_generator = std::nullopt);

// The phases of a run around its realization loop, for a driver that runs
// the realizations its own way. prepare_simulation reads and checks both
// input files, chooses and checks the generator, seeds it and resets the
// statistics, all before anything is written; it returns the generator.
// finish_simulation takes the statistics of every realization, warns of the
// realizations that got no file (`unnamed`, ascending), writes the
// probability rasters and the summary files, the generator record when
// `record` is given, and the closing line.
GeneratorKind prepare_simulation(SimulationState& state,
                                 std::optional<GeneratorKind> requested_generator);
void finish_simulation(SimulationState& state, OutputChoice output,
                       const std::vector<std::int32_t>& unnamed, const Pcg64RunRecord* record);

// The number of threads for a request (0: one per hardware thread), at least 1.
std::int32_t resolve_thread_count(std::int32_t requested_threads);

// The number of realization workers for a request (0: one per hardware
// thread), at least 1 and at most realization_count.
std::int32_t resolve_worker_count(std::int32_t requested_threads, std::int32_t realization_count);

// The progress line of a realization exactly as written to standard output:
// "  REALIZATION" and the number right-aligned in 11 characters, then CR LF.
std::string progress_line(std::int32_t realization_index);

// Writes the progress line on standard output.
void write_progress_line(std::int32_t realization_index);

// Writes one line on standard output followed by CR LF.
void write_console_line(const std::string& line_without_end);

}  // namespace catfield
