// Pair counts: the Fourier count against a direct loop over pairs, and small
// rasters whose counts can be checked by hand.
#include "estimate/pair_counts.h"

#include <gtest/gtest.h>

#include "estimate_test_support.h"

namespace catfield::estimate {
namespace {

using testing::next_uniform;
using testing::raster_from_rows;

bool offset_in_direction(std::int32_t dc, std::int32_t dr, PairDirection direction) {
  switch (direction) {
    case PairDirection::rows:
      return dr == 0;
    case PairDirection::columns:
      return dc == 0;
    case PairDirection::all:
      break;
  }
  return true;
}

// Every ordered pair of distinct known cells, one at a time.
PairCounts count_pairs_directly(const TrainingRaster& raster, std::int32_t max_lag,
                                PairDirection direction) {
  PairCounts counts = make_empty_counts(raster.class_count, max_lag);
  for (std::int32_t r1 = 1; r1 <= raster.rows; ++r1) {
    for (std::int32_t c1 = 1; c1 <= raster.columns; ++c1) {
      const std::int32_t first = raster.at(c1, r1);
      if (first == 0) continue;
      for (std::int32_t r2 = 1; r2 <= raster.rows; ++r2) {
        for (std::int32_t c2 = 1; c2 <= raster.columns; ++c2) {
          const std::int32_t second = raster.at(c2, r2);
          if (second == 0 || (c1 == c2 && r1 == r2)) continue;
          if (!offset_in_direction(c2 - c1, r2 - r1, direction)) continue;
          const std::int32_t lag = lag_of_offset(c2 - c1, r2 - r1);
          if (lag <= max_lag) ++counts.at(first, second, lag);
        }
      }
    }
  }
  return counts;
}

TrainingRaster random_raster(std::int32_t columns, std::int32_t rows, std::int32_t classes,
                             double known_share, std::uint32_t seed) {
  std::mt19937 generator(seed);
  std::vector<std::vector<std::int32_t>> codes(static_cast<std::size_t>(rows));
  for (auto& row : codes) {
    for (std::int32_t c = 0; c < columns; ++c) {
      const double u = next_uniform(generator);
      std::int32_t code = u < 0.1 ? NODATA_VALUE : 0;
      if (next_uniform(generator) < known_share) {
        code = 1 + static_cast<std::int32_t>(next_uniform(generator) * classes);
      }
      row.push_back(code);
    }
  }
  // The first cells in scan order hold classes 1..classes, so that no class
  // is missing.
  for (std::int32_t k = 1; k <= classes; ++k) {
    const auto position = static_cast<std::size_t>(k - 1);
    codes[position / static_cast<std::size_t>(columns)]
         [position % static_cast<std::size_t>(columns)] = k;
  }
  return raster_from_rows(codes);
}

TEST(PairCounts, LagOfOffsetRoundsTheEuclideanDistance) {
  struct Case {
    std::int32_t dc, dr, lag;
  };
  for (const Case& c : std::vector<Case>{{1, 0, 1},
                                         {0, -3, 3},
                                         {1, 1, 1},
                                         {1, 2, 2},
                                         {2, 2, 3},
                                         {1, 3, 3},
                                         {2, 3, 4},
                                         {3, 4, 5},
                                         {-3, -4, 5},
                                         {212, 212, 300},
                                         {300, 0, 300}}) {
    EXPECT_EQ(lag_of_offset(c.dc, c.dr), c.lag) << c.dc << "," << c.dr;
  }
}

TEST(PairCounts, FourierCountEqualsDirectCountOnRandomRasters) {
  struct Case {
    std::int32_t columns, rows, classes, max_lag;
    double known_share;
  };
  const std::vector<Case> cases = {
      {1, 1, 1, 1, 1.0},     {2, 1, 2, 3, 1.0},     {1, 9, 3, 4, 0.8},
      {13, 1, 2, 20, 0.7},   {7, 5, 3, 3, 0.6},     {20, 17, 4, 6, 0.5},
      {16, 16, 10, 22, 0.9}, {31, 12, 5, 300, 0.3}, {25, 30, 2, 9, 0.05}};
  std::uint32_t seed = 1;
  for (const Case& c : cases) {
    const TrainingRaster raster =
        random_raster(c.columns, c.rows, c.classes, c.known_share, seed++);
    for (const PairDirection direction :
         {PairDirection::all, PairDirection::rows, PairDirection::columns}) {
      const PairCounts fast = count_pairs(raster, c.max_lag, direction);
      const PairCounts direct = count_pairs_directly(raster, c.max_lag, direction);
      EXPECT_EQ(fast.counts, direct.counts)
          << c.columns << "x" << c.rows << " K=" << c.classes << " R=" << c.max_lag << " direction "
          << static_cast<int>(direction);
      EXPECT_LT(fast.largest_rounding_gap, 1e-6);
    }
  }
}

TEST(PairCounts, FourierCountIsExactOnAFullRasterOfTheLargestSize) {
  // Every cell known and of class 1: at each offset (dc, dr) there are
  // exactly (500 - |dc|) * (500 - |dr|) pairs.
  const std::vector<std::vector<std::int32_t>> rows(500, std::vector<std::int32_t>(500, 1));
  const TrainingRaster raster = raster_from_rows(rows);
  const PairCounts counts = count_pairs(raster, 300, PairDirection::all);
  std::vector<std::int64_t> expected(300, 0);
  for (std::int32_t dr = -300; dr <= 300; ++dr) {
    for (std::int32_t dc = -300; dc <= 300; ++dc) {
      const std::int32_t lag = lag_of_offset(dc, dr);
      if (lag < 1 || lag > 300) continue;
      expected[static_cast<std::size_t>(lag - 1)] +=
          static_cast<std::int64_t>(500 - std::abs(dc)) * (500 - std::abs(dr));
    }
  }
  for (std::int32_t lag = 1; lag <= 300; ++lag) {
    ASSERT_EQ(counts.at(1, 1, lag), expected[static_cast<std::size_t>(lag - 1)]) << "lag " << lag;
  }
  EXPECT_LT(counts.largest_rounding_gap, 1e-3);
}

TEST(PairCounts, HandCheckedSmallRasters) {
  // A 2 x 2 checkerboard: each cell has two lag-1 neighbours of the other
  // class along the axes and one of its own class on the diagonal, whose
  // distance 1.41 also rounds to lag 1.
  const PairCounts board = count_pairs(raster_from_rows({{1, 2}, {2, 1}}), 2, PairDirection::all);
  EXPECT_EQ(board.at(1, 1, 1), 2);
  EXPECT_EQ(board.at(1, 2, 1), 4);
  EXPECT_EQ(board.at(2, 1, 1), 4);
  EXPECT_EQ(board.at(2, 2, 1), 2);
  EXPECT_EQ(board.lag_total(2), 0);

  // Unknown (0) and outside (-9999) cells are no data: along the row
  // 1 0 2 -9999 1 only the pairs of known cells count.
  const PairCounts row =
      count_pairs(raster_from_rows({{1, 0, 2, NODATA_VALUE, 1}}), 4, PairDirection::rows);
  EXPECT_EQ(row.lag_total(1), 0);
  EXPECT_EQ(row.at(1, 2, 2), 2);
  EXPECT_EQ(row.at(2, 1, 2), 2);
  EXPECT_EQ(row.at(1, 1, 2), 0);
  EXPECT_EQ(row.lag_total(3), 0);
  EXPECT_EQ(row.at(1, 1, 4), 2);

  // The same raster counted along columns has no pair at all.
  const PairCounts columns =
      count_pairs(raster_from_rows({{1, 0, 2, NODATA_VALUE, 1}}), 4, PairDirection::columns);
  for (std::int32_t lag = 1; lag <= 4; ++lag) EXPECT_EQ(columns.lag_total(lag), 0);
}

}  // namespace
}  // namespace catfield::estimate
