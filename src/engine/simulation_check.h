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
  std::int32_t folds = 10;
  std::int32_t realizations = 20;  // per fold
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

// The Brier score the pool of `kriged` and `simulated` at the kriging weight
// `steps` / POOL_STEPS would have with the simulation's frequencies from
// `map_realizations` realizations rather than the check's
// `check_realizations`. Frequencies of n realizations scatter about their
// limit with a variance of S_k (1 - S_k) / n for each class, which adds
// (1 - w)^2 times its sum to the pool's expected score; the fewer
// realizations of the check would make the simulation look worse than the
// map's frequencies are. The score removes the difference of the two
// variances, estimated without bias from each cell's check frequencies:
//   brier - (1 - w)^2 (1/n - 1/N) n / (n - 1) sum_k S_k (1 - S_k).
// With no more realizations in the map than in the check it is the plain
// Brier score of the pool.
double pool_brier_at_map_realizations(const FoldPredictions& kriged,
                                      const FoldPredictions& simulated, std::int32_t steps,
                                      std::int32_t check_realizations,
                                      std::int32_t map_realizations);

// The kriging weight, in steps of 1 / POOL_STEPS, of the lowest
// pool_brier_at_map_realizations (the largest of equal ones); with as many
// realizations in the map as in the check, of the lowest plain Brier score.
// POOL_STEPS (kriging alone) when there is nothing to fit on.
std::int32_t fit_pool_steps(const FoldPredictions& kriged, const FoldPredictions& simulated,
                            std::int32_t check_realizations = 1, std::int32_t map_realizations = 1);

// The kriging weight of the kriged map, in steps of 1 / POOL_STEPS: the one
// of the lowest pool_brier_at_map_realizations (the largest of equal ones),
// kept only when its pool predicts the held-out cells more accurately than
// the simulation alone; otherwise 0, the simulation's frequencies alone.
// The Brier score rewards calibrated probabilities, but a pool of a better
// score can still pick the wrong class more often, and the most probable
// class is what a mapper reads first: kriging has to earn its part of the
// map by picking more held-out classes right. POOL_STEPS (kriging alone) when there is
// nothing to fit on.
std::int32_t fit_pool_weight(const FoldPredictions& kriged, const FoldPredictions& simulated,
                             std::int32_t check_realizations, std::int32_t map_realizations);

}  // namespace catfield
