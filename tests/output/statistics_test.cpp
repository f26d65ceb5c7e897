// Statistics over realizations: validity, class probabilities per cell, the
// most probable class, and class proportions with their means.
#include "output/statistics.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/limits.h"
#include "core/run_error.h"

namespace catfield {
namespace {

// A small run: parameters, statistics and a grid to hold each realization.
class StatisticsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    parameters.class_count = 3;
    parameters.grid_columns = 2;
    parameters.grid_rows = 1;
    reset_statistics(*statistics, parameters);
  }

  // Ends realization `realization_count + 1` with these codes in row 1.
  void finish_realization(const std::vector<std::int32_t>& codes) {
    for (std::size_t i = 0; i < codes.size(); ++i) {
      grid->at(static_cast<std::int32_t>(i) + 1, 1) = codes[i];
    }
    ++parameters.realization_count;
    update_realization_statistics(*statistics, *grid, parameters.realization_count, parameters);
  }

  void end_run() {
    compute_class_probabilities(*statistics, parameters);
    compute_most_probable_classes(*statistics, parameters);
  }

  SimulationParameters parameters{};
  std::unique_ptr<RealizationStatistics> statistics = std::make_unique<RealizationStatistics>();
  std::unique_ptr<CategoryGrid> grid = std::make_unique<CategoryGrid>();
};

TEST_F(StatisticsTest, FailedDrawMakesARealizationInvalid) {
  finish_realization({1, 2});
  finish_realization({4, 2});  // class_count + 1: a failed draw
  EXPECT_EQ(statistics->valid_realization_count, 1);
  EXPECT_EQ(statistics->class_frequency.at(1, 1, 1), 1.0f);
  EXPECT_EQ(statistics->class_frequency.at(2, 1, 2), 1.0f);
  for (std::int32_t k = 1; k <= 3; ++k) EXPECT_EQ(statistics->proportion(2, k), 0.0f);
}

TEST_F(StatisticsTest, CellsWithoutAClassDoNotInvalidate) {
  finish_realization({NODATA_VALUE, UNKNOWN_VALUE});
  EXPECT_EQ(statistics->valid_realization_count, 1);
  for (std::int32_t k = 1; k <= 3; ++k) {
    EXPECT_EQ(statistics->proportion(1, k), 0.0f);
    EXPECT_EQ(statistics->class_frequency.at(1, 1, k), 0.0f);
  }
}

TEST_F(StatisticsTest, OnlyTheGridRegionIsTestedAndCounted) {
  grid->at(3, 1) = 4;  // a failed draw beyond the grid region
  grid->at(1, 2) = 4;
  finish_realization({2, 2});
  EXPECT_EQ(statistics->valid_realization_count, 1);
  EXPECT_EQ(statistics->proportion(1, 2), 2.0f);
  EXPECT_EQ(statistics->class_frequency.at(3, 1, 2), 0.0f);
}

TEST_F(StatisticsTest, EachValidRealizationAddsOneToTheClassOfEveryCell) {
  finish_realization({1, 3});
  finish_realization({2, 3});
  EXPECT_EQ(statistics->class_frequency.at(1, 1, 1), 1.0f);
  EXPECT_EQ(statistics->class_frequency.at(1, 1, 2), 1.0f);
  EXPECT_EQ(statistics->class_frequency.at(1, 1, 3), 0.0f);
  EXPECT_EQ(statistics->class_frequency.at(2, 1, 3), 2.0f);
}

TEST_F(StatisticsTest, ProbabilitiesCountOnlyValidRealizations) {
  // Cell 1 holds class 1 in 3 of the 4 valid realizations; cell 2 is a sample
  // cell of class 2 throughout.
  finish_realization({1, 2});
  finish_realization({1, 2});
  finish_realization({4, 2});
  finish_realization({3, 2});
  finish_realization({1, 2});
  end_run();
  EXPECT_EQ(statistics->valid_realization_count, 4);
  EXPECT_EQ(statistics->class_frequency.at(1, 1, 1), 0.75f);
  EXPECT_EQ(statistics->class_frequency.at(1, 1, 3), 0.25f);
  EXPECT_EQ(statistics->class_frequency.at(2, 1, 1), 0.0f);
  EXPECT_EQ(statistics->class_frequency.at(2, 1, 2), 1.0f);
  EXPECT_EQ(statistics->most_probable_class.at(1, 1), 1);
  EXPECT_EQ(statistics->max_probability.at(1, 1), 0.75f);
  EXPECT_EQ(statistics->most_probable_class.at(2, 1), 2);
  EXPECT_EQ(statistics->max_probability.at(2, 1), 1.0f);
}

TEST_F(StatisticsTest, DivisionsAreRoundedOnceToFloat) {
  finish_realization({1, 1});
  finish_realization({1, 2});
  finish_realization({2, 2});
  end_run();
  EXPECT_EQ(statistics->class_frequency.at(1, 1, 1), static_cast<float>(2.0 / 3.0));
  EXPECT_EQ(statistics->class_frequency.at(2, 1, 1), static_cast<float>(1.0 / 3.0));
}

TEST_F(StatisticsTest, TiesGoToTheLowestClassAndEmptyCellsToClassOne) {
  finish_realization({2, NODATA_VALUE});
  finish_realization({3, NODATA_VALUE});
  end_run();
  EXPECT_EQ(statistics->most_probable_class.at(1, 1), 2);
  EXPECT_EQ(statistics->max_probability.at(1, 1), 0.5f);
  EXPECT_EQ(statistics->most_probable_class.at(2, 1), 1);
  EXPECT_EQ(statistics->max_probability.at(2, 1), 0.0f);
}

TEST_F(StatisticsTest, ProportionsOfTheStudyAreaAndTheirMean) {
  // 100 study-area cells; classes counted in a 100-cell grid region.
  parameters.class_count = 2;
  parameters.grid_columns = 100;
  auto fill = [&](std::int32_t ones) {
    std::vector<std::int32_t> codes(100, 2);
    for (std::int32_t i = 0; i < ones; ++i) codes[static_cast<std::size_t>(i)] = 1;
    return codes;
  };
  finish_realization(fill(25));
  std::vector<std::int32_t> failed = fill(30);
  failed[99] = 3;
  finish_realization(failed);
  finish_realization(fill(35));
  compute_proportion_summary(*statistics, parameters, 100.0f);
  EXPECT_EQ(statistics->proportion(1, 1), 0.25f);
  EXPECT_EQ(statistics->proportion(1, 2), 0.75f);
  EXPECT_EQ(statistics->proportion(2, 1), 0.0f);
  EXPECT_EQ(statistics->proportion(3, 1), 0.35f);
  EXPECT_EQ(statistics->overall_proportions[0],
            static_cast<float>(static_cast<double>(0.25f + 0.35f) / 2.0));
  EXPECT_EQ(statistics->overall_proportions[1],
            static_cast<float>(static_cast<double>(0.75f + 0.65f) / 2.0));
}

TEST_F(StatisticsTest, AnEmptyStudyAreaLeavesTheProportionsUndivided) {
  finish_realization({1, 2});
  EXPECT_THROW(compute_proportion_summary(*statistics, parameters, 0.0f), RunError);
  EXPECT_EQ(statistics->proportion(1, 1), 1.0f);
  EXPECT_EQ(statistics->overall_proportions[0], 0.0f);
}

TEST_F(StatisticsTest, NothingIsDividedWithoutAValidRealization) {
  finish_realization({4, 1});
  end_run();
  EXPECT_THROW(compute_proportion_summary(*statistics, parameters, 2.0f), RunError);
  EXPECT_EQ(statistics->class_frequency.at(2, 1, 1), 0.0f);
  EXPECT_EQ(statistics->proportion(1, 1), 0.0f);
  EXPECT_EQ(statistics->overall_proportions[0], 0.0f);
}

}  // namespace
}  // namespace catfield
