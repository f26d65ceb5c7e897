// The calibration of soft data on the known cells: its scores, and the
// weight fitted, for soft data that is always right, that says nothing
// beyond the proportions, and that is always wrong.
#include "estimate/soft_calibration.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/category_grid.h"
#include "estimate/model_estimate.h"
#include "estimate/pair_counts.h"

namespace catfield::estimate {
namespace {

// Builds synthetic soft data on a 30 x 30 grid whose true classes are known by formula, calibrates
// it against a one-in-three sample of that grid, and checks the scores, the fitted weight and the
// option text. Both tests take the same path: the sampled raster gives pair counts and
// proportions, these give an empirical model, and its table goes to the calibration with the soft
// data. Only the per-cell probabilities change between sources, so differences in a test's results
// come from them alone.
constexpr std::int32_t SIDE = 30;

// Bands of three classes, one cell in three known.
std::int32_t true_class(std::int32_t column, std::int32_t row) {
  // Bands are ten columns wide and shift one column left every two rows. Column 9 of row 1 gives 9
  // / 10 = 0, class 1; in row 2 it gives 10 / 10 = 1, class 2.
  return 1 + (column + row / 2) / 10 % 3;
}

// Fills all cells, calling p with 1-based column, row and class. The classes of a cell lie side by
// side and cells run along rows: column 2, row 1, class 3 lands at (0 * 30 + 1) * 3 + 2 = 5.
SoftData soft_of(const std::function<float(std::int32_t, std::int32_t, std::int32_t)>& p) {
  SoftData soft;
  soft.columns = SIDE;
  soft.rows = SIDE;
  soft.class_count = 3;
  soft.probabilities.assign(static_cast<std::size_t>(SIDE * SIDE * 3), 0.0F);
  soft.present.assign(static_cast<std::size_t>(SIDE * SIDE), 1);
  for (std::int32_t r = 1; r <= SIDE; ++r) {
    for (std::int32_t c = 1; c <= SIDE; ++c) {
      for (std::int32_t k = 1; k <= 3; ++k) {
        soft.probabilities[(static_cast<std::size_t>(r - 1) * SIDE +
                            static_cast<std::size_t>(c - 1)) *
                               3 +
                           static_cast<std::size_t>(k - 1)] = p(c, r, k);
      }
    }
  }
  return soft;
}

TEST(SoftCalibration, ScoresTheSoftDataAndFitsItsWeight) {
  auto grid = std::make_unique<CategoryGrid>();
  // Known cells lie where c and r leave the same remainder by 3, ten per row. No two are axis
  // neighbours, so the lag-1 pairs come from the diagonal offsets (1, 1) and (-1, -1).
  for (std::int32_t r = 1; r <= SIDE; ++r) {
    for (std::int32_t c = 1; c <= SIDE; ++c)
      grid->at(c, r) = (c + 2 * r) % 3 == 0 ? true_class(c, r) : 0;
  }
  const TrainingRaster raster = make_training_raster(SIDE, SIDE, *grid, "SAMPLES.TXT", 3);
  const PairCounts counts = count_pairs(raster, 6, PairDirection::all);
  const std::vector<double> proportions = class_proportions(raster);
  const ModelEstimate model = estimate_model(ModelKind::empirical, counts, proportions);

  const SoftCalibration right =
      calibrate_soft_data(raster, soft_of([](std::int32_t c, std::int32_t r, std::int32_t k) {
                            return k == true_class(c, r) ? 0.9F : 0.05F;
                          }),
                          model.table, proportions, 6);
  EXPECT_EQ(right.cells, raster.known_cells);
  EXPECT_DOUBLE_EQ(right.accuracy, 1.0);
  // The true class misses by 0.1 and the two others by 0.05 each: 0.01 + 0.005 = 0.015. The
  // tolerance absorbs the float probabilities.
  EXPECT_NEAR(right.brier, 0.1 * 0.1 + 2 * 0.05 * 0.05, 1e-6);
  EXPECT_EQ(right.weight, 4.0);
  EXPECT_EQ(right.simulation_weight, 4.0);
  EXPECT_EQ(right.reliability.back().observed_share, 1.0) << "the 0.9 probabilities are right";
  EXPECT_EQ(right.reliability.front().observed_share, 0.0) << "the 0.05 ones wrong";

  const SoftCalibration neutral =
      calibrate_soft_data(raster, soft_of([&](std::int32_t, std::int32_t, std::int32_t k) {
                            return static_cast<float>(proportions[static_cast<std::size_t>(k - 1)]);
                          }),
                          model.table, proportions, 6);
  // Read against the prior, every weight predicts alike (up to the float
  // rounding of the soft data).
  for (const double log_likelihood : neutral.log_likelihoods) {
    EXPECT_NEAR(log_likelihood, neutral.log_likelihoods.front(), 1e-6);
  }

  const SoftCalibration wrong =
      calibrate_soft_data(raster, soft_of([](std::int32_t c, std::int32_t r, std::int32_t k) {
                            return k == true_class(c, r) ? 0.05F : 0.475F;
                          }),
                          model.table, proportions, 6);
  // The true class has the lowest probability in each cell, so the tie between the other two at
  // 0.475 cannot affect the accuracy.
  EXPECT_DOUBLE_EQ(wrong.accuracy, 0.0);
  EXPECT_EQ(wrong.weight, 0.0);

  const std::string section = soft_calibration_section(right, "SOFT");
  EXPECT_NE(section.find(" --soft-weight 4.00"), std::string::npos) << section;
}

// A source that ignores the class shares, 0.6 for its class and 0.2 for
// each other, overstates the rare class where read against the prior: on
// classes of shares 0.6, 0.3 and 0.1 it is read as likelihoods.
TEST(SoftCalibration, SourceThatIgnoresTheClassSharesIsReadAsLikelihoods) {
  const auto uneven_class = [](std::int32_t column, std::int32_t row) {
    const std::int32_t at = (column + row / 2) % 30;
    // Known cells in a row take ten values of `at`, three apart, which split 6, 3 and 1: the
    // sampled shares are exactly 0.6, 0.3 and 0.1.
    return at < 18 ? 1 : at < 27 ? 2 : 3;
  };
  auto grid = std::make_unique<CategoryGrid>();
  for (std::int32_t r = 1; r <= SIDE; ++r) {
    for (std::int32_t c = 1; c <= SIDE; ++c)
      grid->at(c, r) = (c + 2 * r) % 3 == 0 ? uneven_class(c, r) : 0;
  }
  const TrainingRaster raster = make_training_raster(SIDE, SIDE, *grid, "SAMPLES.TXT", 3);
  const PairCounts counts = count_pairs(raster, 6, PairDirection::all);
  const std::vector<double> proportions = class_proportions(raster);
  const ModelEstimate model = estimate_model(ModelKind::empirical, counts, proportions);
  const SoftCalibration calibration =
      calibrate_soft_data(raster, soft_of([&](std::int32_t c, std::int32_t r, std::int32_t k) {
                            // In a class 1 cell, dividing by the shares gives 1, 0.67 and 2, which
                            // favours class 3; unscaled, the same values favour class 1.
                            return k == uneven_class(c, r) ? 0.6F : 0.2F;
                          }),
                          model.table, proportions, 6);
  EXPECT_TRUE(calibration.likelihoods);
  EXPECT_GT(calibration.weight, 1.0);
  const std::string section = soft_calibration_section(calibration, "SOFT");
  EXPECT_NE(section.find("catfield --soft-data SOFT --soft-likelihood --soft-weight "),
            std::string::npos)
      << section;
}

}  // namespace
}  // namespace catfield::estimate
