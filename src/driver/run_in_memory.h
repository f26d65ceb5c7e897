// A whole run held in memory: the inputs given as values instead of read from
// PARAMETERS.TXT and SAMPLES.TXT, every finished realization handed to the
// caller instead of written, and the end-of-run statistics returned. The
// generator, its checks and every realization are those of the program, so
// the same inputs give the same realizations and statistics, for any number
// of threads.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/category_grid.h"
#include "core/run_error.h"
#include "driver/simulation_state.h"
#include "engine/run_generator.h"
#include "input/run_inputs.h"
#include "output/realization_statistics.h"

namespace catfield {

// The caller asked the run to stop before its last realization.
class RunStopped : public RunError {
 public:
  using RunError::RunError;
};

struct InMemoryRunOptions {
  // 0: one thread per hardware thread.
  std::int32_t requested_threads = 0;
  // Nothing: the program's default for these inputs.
  std::optional<GeneratorKind> requested_generator;
  // Called on the calling thread with the realizations finished so far, at
  // least every poll_milliseconds and whenever one finishes; false stops the
  // run (RunStopped once the realizations in flight are done).
  std::function<bool(std::int32_t done, std::int32_t total)> keep_going;
  std::int32_t poll_milliseconds = 100;
  // Called with each finished realization (index from 1) and its working
  // raster, from the thread that simulated it, before it is counted as done;
  // calls for different realizations may come at the same time.
  std::function<void(std::int32_t index, const CategoryGrid& working_grid)> realization_sink;
};

struct InMemoryRunResult {
  GeneratorKind generator = DEFAULT_GENERATOR;
  // The warnings the program writes on standard error, in its order, and its
  // notes (why the default generator is PCG64, fewer realizations at once).
  std::vector<std::string> warnings;
  std::vector<std::string> notes;
  // With the most probable classes and the proportion summary computed.
  RealizationStatistics statistics = empty_statistics();
};

// Runs every realization of `inputs`, whose parameters, transition table and
// sample raster are filled and checked as the readers check them (the study
// area count is taken here). Throws RunError as the program stops: two
// realizations that would be the same map, no valid realization; RunStopped
// when keep_going said stop; and whatever the sink or keep_going threw.
InMemoryRunResult run_in_memory(RunInputs& inputs, const InMemoryRunOptions& options);

}  // namespace catfield
