// How well the simulation's most probable class predicts known cells it was
// not given: the known cells are split into folds, and each fold is
// predicted by the most probable class of realizations conditioned on the
// other folds alone.
#pragma once

#include <cstdint>

#include "engine/indicator_kriging.h"
#include "input/run_inputs.h"

namespace catfield {

struct SimulationCheckSettings {
  std::int32_t folds = 5;
  std::int32_t realizations = 10;  // per fold
  std::int32_t threads = 1;        // at most `realizations`; only the speed depends on it
};

// Known cell i (in scan order) belongs to fold i mod folds. The realizations
// draw from PCG64 streams of the run's seed of their own, so the check is the
// same for any thread count and leaves the run's generator untouched. A cell
// takes the class it held most often (the lowest of equal ones) with the
// shares of its classes as probabilities. The folds are simulated one after
// the other on one copy of the sample, so the check needs the memory of one
// copy and of one realization in flight per thread.
FoldPredictions simulate_known_cells_by_folds(const RunInputs& inputs,
                                              const SimulationCheckSettings& settings);

// Their score.
PredictionScore check_simulation_by_folds(const RunInputs& inputs,
                                          const SimulationCheckSettings& settings);

}  // namespace catfield
