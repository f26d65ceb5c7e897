// The weight of the kriged map's pool: fitted on the check's held-out
// predictions for a map that has more realizations than the check, and
// only where kriging makes the most probable class more accurate.
#include "engine/simulation_check.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/indicator_kriging.h"

namespace catfield {
namespace {

FoldPredictions two_class_predictions(const std::vector<std::int32_t>& classes,
                                      const std::vector<double>& class_1_probabilities) {
  FoldPredictions predictions;
  predictions.class_count = 2;
  predictions.classes = classes;
  for (const double p : class_1_probabilities) {
    predictions.probabilities.insert(predictions.probabilities.end(), {p, 1.0 - p});
  }
  return predictions;
}

TEST(PoolWeight, ScoresTheSimulationAtTheMapsRealizations) {
  // One cell of class 1, kriged (1, 0), simulated (0.5, 0.5) from 10
  // realizations. At the kriging weight w the pool (w + (1 - w) 0.5, ...)
  // scores 2 ((1 - w) 0.5)^2; for a map of N realizations the score drops
  // by (1 - w)^2 (1/10 - 1/N) 10/9 (0.25 + 0.25).
  const FoldPredictions kriged = two_class_predictions({1}, {1.0});
  const FoldPredictions simulated = two_class_predictions({1}, {0.5});
  EXPECT_DOUBLE_EQ(pool_brier_at_map_realizations(kriged, simulated, 0, 10, 20),
                   0.5 - (0.1 - 0.05) * 10.0 / 9.0 * 0.5);
  EXPECT_DOUBLE_EQ(pool_brier_at_map_realizations(kriged, simulated, 10, 10, 100),
                   2.0 * 0.25 * 0.25 - 0.25 * (0.1 - 0.01) * 10.0 / 9.0 * 0.5);
  // Kriging alone, or a map of no more realizations than the check: the
  // plain score.
  EXPECT_DOUBLE_EQ(pool_brier_at_map_realizations(kriged, simulated, POOL_STEPS, 10, 20), 0.0);
  EXPECT_DOUBLE_EQ(pool_brier_at_map_realizations(kriged, simulated, 0, 10, 10), 0.5);
  EXPECT_DOUBLE_EQ(pool_brier_at_map_realizations(kriged, simulated, 0, 1, 20), 0.5);
}

TEST(PoolWeight, TakesKrigingOnlyWhereItPicksMoreHeldOutClassesRight) {
  // Kriging says class 1 for certain, the simulation (0.4, 0.6), on three
  // cells of class 1 and one of class 2. The check's pool at the kriging
  // weight w scores (3 0.72 (1 - w)^2 + 2 (0.4 + 0.6 w)^2) / 4, lowest at
  // w = 3.36 / 5.76 = 0.58; a map of N realizations from frequencies of n
  // in the check takes away c (1 - w)^2, c = (1/n - 1/N) n / (n - 1) 0.48,
  // which moves the lowest score to w = (3.36 - 8c) / (5.76 - 8c): 0.55 for
  // n = 10 and N = 1000, 0.46 for n = 4. Each of these pools picks class 1
  // everywhere, right on three cells where the simulation is right on one.
  const FoldPredictions sure = two_class_predictions({1, 1, 1, 2}, {1.0, 1.0, 1.0, 1.0});
  const FoldPredictions noisy = two_class_predictions({1, 1, 1, 2}, {0.4, 0.4, 0.4, 0.4});
  EXPECT_EQ(fit_pool_weight(sure, noisy, 10, 10), 12);
  EXPECT_EQ(fit_pool_weight(sure, noisy, 10, 1000), 11);
  EXPECT_EQ(fit_pool_weight(sure, noisy, 4, 1000), 9);
  // With the simulation at (0.5, 0.5) its lowest class, 1, is as accurate
  // as every pool: no more accurate, kriging takes no part.
  const FoldPredictions even = two_class_predictions({1, 1, 1, 2}, {0.5, 0.5, 0.5, 0.5});
  EXPECT_EQ(fit_pool_weight(sure, even, 10, 10), 0);
  // Kriging says class 1 for certain, the simulation class 2, on three
  // cells of class 1 and one of class 2: no frequency noise to remove, the
  // weight of the lowest Brier score, 3/4.
  const FoldPredictions certain = two_class_predictions({1, 1, 1, 2}, {0.0, 0.0, 0.0, 0.0});
  EXPECT_EQ(fit_pool_weight(sure, certain, 10, 50), 15);
  // Three cells where the pool of the lowest Brier score, at w = 0.2,
  // picks the wrong class on two, (0.52, 0.48) and (0.34, 0.66), while the
  // simulation alone is wrong on one: the map keeps the simulation's
  // frequencies.
  const FoldPredictions sure_kriged = two_class_predictions({2, 1, 1}, {1.0, 0.9, 0.3});
  const FoldPredictions wavering = two_class_predictions({2, 1, 1}, {0.4, 0.2, 0.6});
  EXPECT_EQ(fit_pool_steps(sure_kriged, wavering), 4);
  EXPECT_EQ(fit_pool_weight(sure_kriged, wavering, 10, 10), 0);
  // Nothing to fit on: kriging alone.
  EXPECT_EQ(fit_pool_weight(FoldPredictions{}, FoldPredictions{}, 10, 20), POOL_STEPS);
}

}  // namespace
}  // namespace catfield
