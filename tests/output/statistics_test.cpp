// Statistics over realizations: validity, class probabilities per cell, the
// most probable class, and class proportions with their means.
#include "output/statistics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "core/limits.h"
#include "core/run_error.h"
#include "core/run_state_bytes.h"

namespace catfield {
namespace {

// A small run: parameters, statistics and a grid to hold each realization.
class StatisticsTest : public ::testing::Test {
 protected:
  void SetUp() override { start_run(3, 2); }

  // Statistics sized for up to five realizations of a one-row grid region.
  void start_run(std::int32_t class_count, std::int32_t columns) {
    parameters.class_count = class_count;
    parameters.grid_columns = columns;
    parameters.grid_rows = 1;
    parameters.realization_count = 5;
    reset_statistics(*statistics, parameters);
    parameters.realization_count = 0;
  }

  // Ends realization `realization_count + 1` with these codes in row 1.
  void finish_realization(const std::vector<std::int32_t>& codes) {
    for (std::size_t i = 0; i < codes.size(); ++i) {
      grid->at(static_cast<std::int32_t>(i) + 1, 1) = codes[i];
    }
    ++parameters.realization_count;
    update_realization_statistics(*statistics, *grid, parameters.realization_count, parameters);
  }

  void end_run() { compute_most_probable_classes(*statistics, parameters); }

  float probability(std::int32_t column, std::int32_t k) const {
    return class_probability(*statistics, column, 1, k);
  }

  SimulationParameters parameters{};
  std::unique_ptr<RealizationStatistics> statistics = std::make_unique<RealizationStatistics>();
  std::unique_ptr<CategoryGrid> grid = std::make_unique<CategoryGrid>();
};

TEST_F(StatisticsTest, FailedDrawMakesARealizationInvalid) {
  finish_realization({1, 2});
  finish_realization({4, 2});  // class_count + 1: a failed draw
  EXPECT_EQ(statistics->valid_realization_count, 1);
  EXPECT_EQ(statistics->class_counts.at(1, 1, 1), 1u);
  EXPECT_EQ(statistics->class_counts.at(2, 1, 2), 1u);
  EXPECT_EQ(statistics->class_counts.at(1, 1, 3), 0u);
  for (std::int32_t k = 1; k <= 3; ++k) EXPECT_EQ(statistics->cells_of_class(2, k), 0);
}

TEST_F(StatisticsTest, CellsWithoutAClassDoNotInvalidate) {
  finish_realization({NODATA_VALUE, UNKNOWN_VALUE});
  EXPECT_EQ(statistics->valid_realization_count, 1);
  for (std::int32_t k = 1; k <= 3; ++k) {
    EXPECT_EQ(statistics->cells_of_class(1, k), 0);
    EXPECT_EQ(statistics->class_counts.at(1, 1, k), 0u);
    EXPECT_EQ(statistics->class_counts.at(2, 1, k), 0u);
  }
}

TEST_F(StatisticsTest, OnlyTheGridRegionIsTestedAndCounted) {
  grid->at(3, 1) = 4;  // a failed draw beyond the grid region
  grid->at(1, 2) = 4;
  finish_realization({2, 2});
  EXPECT_EQ(statistics->valid_realization_count, 1);
  EXPECT_EQ(statistics->cells_of_class(1, 2), 2);
}

TEST_F(StatisticsTest, CountsAddUpOverValidRealizations) {
  finish_realization({1, 3});
  finish_realization({2, 3});
  EXPECT_EQ(statistics->class_counts.at(1, 1, 1), 1u);
  EXPECT_EQ(statistics->class_counts.at(1, 1, 2), 1u);
  EXPECT_EQ(statistics->class_counts.at(2, 1, 3), 2u);
}

// A count is as wide as the realization count needs, and never wraps.
TEST(ClassCounts, WidthFollowsTheRealizationCount) {
  struct Case {
    std::int32_t realizations;
    std::int32_t width;
  };
  for (const Case c : {Case{1, 1}, Case{255, 1}, Case{256, 2}, Case{65535, 2}, Case{65536, 4},
                       Case{MAX_REALIZATIONS, 4}}) {
    SCOPED_TRACE(c.realizations);
    EXPECT_EQ(class_count_width(c.realizations), c.width);
    ClassCounts counts(2, 1, 2, c.width);
    for (std::int32_t i = 0; i < c.realizations; ++i) counts.add_one(2, 1, 2);
    EXPECT_EQ(counts.at(2, 1, 2), static_cast<std::uint32_t>(c.realizations));
    EXPECT_EQ(counts.at(1, 1, 2), 0u);
    EXPECT_EQ(counts.at(2, 1, 1), 0u);
  }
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
  EXPECT_EQ(probability(1, 1), 0.75f);
  EXPECT_EQ(probability(1, 3), 0.25f);
  EXPECT_EQ(probability(2, 1), 0.0f);
  EXPECT_EQ(probability(2, 2), 1.0f);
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
  // 2 / 3 and 1 / 3 divided in double, then rounded once to the nearest float.
  EXPECT_EQ(probability(1, 1), 0.666666687f);
  EXPECT_EQ(probability(2, 1), 0.333333343f);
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
  start_run(2, 100);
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
  // The means of the two valid realizations: (.25 + .35) / 2 and (.75 + .65) / 2,
  // summed in float and divided in double.
  EXPECT_EQ(statistics->overall_proportions[0], 0.300000012f);
  EXPECT_EQ(statistics->overall_proportions[1], 0.699999988f);
}

TEST_F(StatisticsTest, AnEmptyStudyAreaLeavesTheProportionsUndivided) {
  finish_realization({1, 2});
  EXPECT_THROW(compute_proportion_summary(*statistics, parameters, 0.0f), RunError);
  EXPECT_EQ(statistics->cells_of_class(1, 1), 1);
  EXPECT_EQ(statistics->proportion(1, 1), 0.0f);
  EXPECT_EQ(statistics->overall_proportions[0], 0.0f);
}

TEST_F(StatisticsTest, NothingIsDividedWithoutAValidRealization) {
  finish_realization({4, 1});
  end_run();
  EXPECT_THROW(compute_proportion_summary(*statistics, parameters, 2.0f), RunError);
  EXPECT_EQ(probability(2, 1), 0.0f);
  EXPECT_EQ(statistics->proportion(1, 1), 0.0f);
  EXPECT_EQ(statistics->overall_proportions[0], 0.0f);
}

// A grid region of several blocks of rows, counted on one thread and on
// several: the same counts, cells of each class, validity and most probable
// classes, a failed draw in the last block making its realization invalid.
TEST(StatisticsThreads, AnyThreadCountCountsAndChoosesTheSame) {
  SimulationParameters parameters{};
  parameters.class_count = 4;
  parameters.grid_columns = 1000;
  parameters.grid_rows = 700;
  parameters.realization_count = 6;
  std::vector<std::unique_ptr<RealizationStatistics>> runs;
  auto grid = std::make_unique<CategoryGrid>(1000, 700);
  for (const std::int32_t threads : {1, 3, 7}) {
    auto& statistics = runs.emplace_back(std::make_unique<RealizationStatistics>());
    reset_statistics(*statistics, parameters);
    std::uint32_t state = 12345;
    for (std::int32_t r = 1; r <= parameters.realization_count; ++r) {
      for (std::int32_t& code : grid->cells) {
        state = state * 1664525U + 1013904223U;
        const std::uint32_t roll = (state >> 8) % 20;
        // Mostly classes, some cells outside the study area (no class).
        code = roll < 2 ? NODATA_VALUE : 1 + static_cast<std::int32_t>(roll % 4);
      }
      if (r == 4) grid->at(999, 690) = parameters.class_count + 1;
      update_realization_statistics(*statistics, *grid, r, parameters, threads);
    }
    compute_most_probable_classes(*statistics, parameters, threads);
  }
  const RealizationStatistics& one = *runs.front();
  EXPECT_EQ(one.valid_realization_count, 5);
  for (std::int32_t k = 1; k <= 4; ++k) EXPECT_EQ(one.cells_of_class(4, k), 0);
  for (std::size_t run = 1; run < runs.size(); ++run) {
    SCOPED_TRACE(run);
    RealizationStatistics& many = *runs[run];
    EXPECT_EQ(many.valid_realization_count, one.valid_realization_count);
    EXPECT_EQ(many.class_cells, one.class_cells);
    ASSERT_EQ(many.class_counts.byte_count(), one.class_counts.byte_count());
    EXPECT_TRUE(std::equal(many.class_counts.bytes(),
                           many.class_counts.bytes() + many.class_counts.byte_count(),
                           runs.front()->class_counts.bytes()));
    EXPECT_TRUE(many.most_probable_class.cells == one.most_probable_class.cells);
    EXPECT_TRUE(many.max_probability.cells == one.max_probability.cells);
  }
  // Against the plain definition, the first class of the highest
  // probability, in every cell (ties between classes are common here).
  for (std::int32_t r = 1; r <= 700; ++r) {
    for (std::int32_t c = 1; c <= 1000; ++c) {
      std::int32_t best = 1;
      float best_probability = 0.0f;
      for (std::int32_t k = 1; k <= 4; ++k) {
        const float p = class_probability(one, c, r, k);
        if (p > best_probability) {
          best_probability = p;
          best = k;
        }
      }
      ASSERT_EQ(one.most_probable_class.at(c, r), best) << c << ", " << r;
      ASSERT_EQ(one.max_probability.at(c, r), best_probability) << c << ", " << r;
    }
  }
}

}  // namespace
}  // namespace catfield
