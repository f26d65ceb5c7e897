// The run driver: reads the two input files, runs the realizations one after
// the other and has the end-of-run results computed and written.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/anisotropic_lag.h"
#include "core/proportion_targets.h"
#include "driver/kriged_map_run.h"
#include "driver/simulation_state.h"
#include "engine/indicator_kriging.h"
#include "engine/run_generator.h"
#include "output/generator_record.h"
#include "output/summary_files.h"

namespace catfield {

// The whole run in the current working directory. requested_threads 0 means
// one worker per hardware thread; the count never exceeds the number of
// realizations, and 1 is the plain sequential loop. requested_generator
// nothing means the default generator. Throws RunError on any failure to read
// or write a file, and before the first realization when two realizations
// would be the same map; the caller reports it and exits with 1.
// Without realization_files or probability_files no REALIZnn.TXT or no
// PROBABnn.TXT is written; everything else of the run stays the same.
// With an output directory the inputs are read where the run starts and
// every result is written into that directory. With kriged_map the run also
// writes the kriged rasters (KRIGED.TXT, KRIGEDMAX.TXT, KRIGEDPnn.TXT) after
// the summary files.
struct OutputChoice {
  bool realization_files = true;
  bool probability_files = true;
  std::filesystem::path directory;  // empty: the current directory
  std::optional<KrigingSettings> kriged_map;
};
// The options beyond the classic method, as the command line gives them:
// proportion control's strength (nothing: off) and a file of target
// proportions (nothing: the marginal proportions), soft data (the prefix of
// its rasters and its weight, nothing: 1), and an anisotropy (nothing: every
// direction alike); and the rule of proportion control.
struct MethodOptions {
  std::optional<std::int32_t> strength;
  std::optional<std::string> target_file;
  std::optional<std::string> soft_prefix;
  std::optional<double> soft_weight;
  std::optional<GeometricAnisotropy> anisotropy;
  // The soft probabilities are likelihoods (s^W) rather than posteriors.
  bool soft_likelihood = false;
  ControlRule control_rule = ControlRule::running_share;
};

// The drift warning and proportion control take their targets from the
// options, and the visits the soft data and the anisotropy they name. A run
// with proportion control or soft data adds its line to RUNOPTIONS.TXT, one
// with an anisotropy its line to ANISOTROPY.TXT.
void run_simulation(SimulationState& state, std::int32_t requested_threads = 1,
                    const OutputChoice& output = {},
                    std::optional<GeneratorKind> requested_generator = std::nullopt,
                    const MethodOptions& proportions = {});

// What a run keeps from its start to its end: the summary names it holds,
// its target shares, the kriged map made from its inputs, and the numbered
// files that were there before it.
struct PreparedRun {
  OutputChoice output;
  MethodOptions proportions;
  GeneratorKind generator = DEFAULT_GENERATOR;
  std::vector<double> targets;
  std::unique_ptr<SummaryNamesReservation> reservation;
  std::optional<KrigedRun> kriged_map;
  std::vector<std::string> earlier_files;
  // The threads the reading and the writing of large rasters may use: the
  // run's --threads, every usable processor for 0.
  std::int32_t io_threads = 1;
  // The threads that share the end phase's passes over the raster.
  std::int32_t end_threads = 1;
};

// The phases of a run around its realization loop, for a driver that runs
// the realizations its own way. prepare_simulation reads and checks both
// input files and the run's options, takes the summary names (with
// reserve_names: a driver whose other processes share the directory takes
// them in one of them only), enters the output directory, chooses and
// checks the generator, seeds it and resets the statistics, all before
// anything is written. finish_simulation takes the statistics of every
// realization, warns of the realizations that got no file (`unnamed`,
// ascending), writes the probability rasters, the summary files, the
// records (the generator's and the anisotropy's from `record`, the run's
// fingerprints, given for a PCG64 run or one with an anisotropy) and the
// closing line.
std::unique_ptr<PreparedRun> prepare_simulation(SimulationState& state,
                                                std::int32_t requested_threads,
                                                const OutputChoice& output,
                                                std::optional<GeneratorKind> requested_generator,
                                                const MethodOptions& proportions,
                                                bool reserve_names = true);
void finish_simulation(SimulationState& state, const PreparedRun& run,
                       const std::vector<std::int32_t>& unnamed, const Pcg64RunRecord* record);

// The progress line of a realization exactly as written to standard output:
// "  REALIZATION" and the number right-aligned in 11 characters, then CR LF.
std::string progress_line(std::int32_t realization_index);

// Writes the progress line on standard output.
void write_progress_line(std::int32_t realization_index);

// Writes one line on standard output followed by CR LF.
void write_console_line(const std::string& line_without_end);

}  // namespace catfield
