// The kriged map of a run asked for it: made before the first realization
// (a table it cannot be made from stops the run before anything is written),
// scored beside the simulation's own rule on the known cells, and written
// after the summary files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/indicator_kriging.h"
#include "input/run_inputs.h"
#include "output/realization_statistics.h"

namespace catfield {

// The kriged map and the lines of its check on the known cells.
struct KrigedRun {
  KrigedMap map;
  std::vector<std::string> check_lines;
  // The kriging weight of the pool with the simulation's frequencies, in
  // steps of 1 / POOL_STEPS, fitted by the check on the known cells.
  std::int32_t pool_steps = POOL_STEPS;
};

// Checks that no kriged file name is taken, kriges the map on `threads`
// threads, and reports on standard error how the estimates went and how the
// kriged map and the simulation score on the known cells. Throws RunError
// when a name is taken or the table cannot be kriged.
KrigedRun prepare_kriged_map(const RunInputs& inputs, KrigingSettings settings,
                             std::int32_t threads);

// Pools the kriged probabilities with the simulation's frequencies at the
// fitted weight and writes the kriged rasters of the grid region and the
// check's lines.
void write_kriged_map(const KrigedRun& run, const RunInputs& inputs,
                      const RealizationStatistics& statistics);

}  // namespace catfield
