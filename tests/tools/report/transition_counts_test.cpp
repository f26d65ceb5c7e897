// Reproduced transition probabilities of small hand-made realizations,
// counted by hand over every pair of class cells and every direction.
#include "transition_counts.h"

#include <gtest/gtest.h>

#include <cmath>

namespace catfield::report {
namespace {

constexpr std::optional<std::int32_t> OUT = std::nullopt;

tools::IntegerRaster raster(std::int32_t columns, std::int32_t rows,
                            std::vector<std::optional<std::int32_t>> cells) {
  tools::IntegerRaster r;
  r.header.columns = columns;
  r.header.rows = rows;
  r.cells = std::move(cells);
  return r;
}

// 1 2 **
// 1 1 2
// Lag 1 pairs: six ordered 1-1, four 1-2, four 2-1, two 2-2 (the diagonal
// neighbours are at lag 1 too); lag 2: the cells two columns apart and the
// knight's move from the top left, 1-2 and 2-1 twice each.
const tools::IntegerRaster SMALL = raster(3, 2, {1, 2, OUT, 1, 1, 2});

TEST(TransitionCounts, HandCountedPairsAtEveryLag) {
  TransitionCounts counts(2, 2);
  add_transition_pairs(SMALL, counts);
  EXPECT_EQ(counts.count(1, 1, 1), 6u);
  EXPECT_EQ(counts.count(1, 2, 1), 4u);
  EXPECT_EQ(counts.count(2, 1, 1), 4u);
  EXPECT_EQ(counts.count(2, 2, 1), 2u);
  EXPECT_EQ(counts.count(1, 1, 2), 0u);
  EXPECT_EQ(counts.count(1, 2, 2), 2u);
  EXPECT_EQ(counts.count(2, 1, 2), 2u);
  EXPECT_EQ(counts.count(2, 2, 2), 0u);

  EXPECT_EQ(counts.probability(1, 1, 1), 0.6);
  EXPECT_EQ(counts.probability(1, 2, 1), 0.4);
  EXPECT_EQ(counts.probability(2, 1, 1), 0.66666666666666663);
  EXPECT_EQ(counts.probability(2, 2, 1), 0.33333333333333331);
  EXPECT_EQ(counts.probability(1, 2, 2), 1.0);
  EXPECT_EQ(counts.probability(2, 1, 2), 1.0);
}

TEST(TransitionCounts, RealizationsAccumulateWithoutChangingProbabilities) {
  TransitionCounts once(2, 2);
  add_transition_pairs(SMALL, once);
  TransitionCounts twice(2, 2);
  add_transition_pairs(SMALL, twice);
  add_transition_pairs(SMALL, twice);
  for (std::int32_t from = 1; from <= 2; ++from) {
    for (std::int32_t to = 1; to <= 2; ++to) {
      for (std::int32_t lag = 1; lag <= 2; ++lag) {
        EXPECT_EQ(twice.count(from, to, lag), 2 * once.count(from, to, lag));
        EXPECT_EQ(twice.probability(from, to, lag), once.probability(from, to, lag));
      }
    }
  }
}

TEST(TransitionCounts, CellsWithoutAClassTakeNoPart) {
  // As SMALL, but the bottom-right cell is a failed draw (3) and a 0 (never
  // simulated) stands where "**" was: only pairs among a, b, c, d remain.
  TransitionCounts counts(2, 2);
  add_transition_pairs(raster(3, 2, {1, 2, 0, 1, 1, 3}), counts);
  EXPECT_EQ(counts.count(1, 1, 1), 6u);
  EXPECT_EQ(counts.count(1, 2, 1), 3u);
  EXPECT_EQ(counts.count(2, 1, 1), 3u);
  EXPECT_EQ(counts.count(2, 2, 1), 0u);
  EXPECT_EQ(counts.from_total(1, 2) + counts.from_total(2, 2), 0u);
  EXPECT_TRUE(std::isnan(counts.probability(1, 1, 2)));
}

TEST(TransitionCounts, LagIsTheRoundedDistanceInEveryDirection) {
  // Two cells three columns and four rows apart, once down-right and once
  // down-left: distance 5, so lag 5; the pair (2, 2) apart has lag 3.
  for (const bool leftward : {false, true}) {
    std::vector<std::optional<std::int32_t>> cells(20, 0);
    cells[leftward ? 3 : 0] = 1;
    cells[leftward ? 16 : 19] = 2;
    TransitionCounts counts(2, 5);
    add_transition_pairs(raster(4, 5, cells), counts);
    EXPECT_EQ(counts.count(1, 2, 5), 1u) << (leftward ? "leftward" : "rightward");
    EXPECT_EQ(counts.count(2, 1, 5), 1u);
    EXPECT_EQ(counts.from_total(1, 4) + counts.from_total(1, 3), 0u);

    TransitionCounts shorter(2, 4);
    add_transition_pairs(raster(4, 5, cells), shorter);
    EXPECT_EQ(shorter.from_total(1, 4) + shorter.from_total(2, 4), 0u);
  }
  TransitionCounts diagonal(1, 3);
  add_transition_pairs(raster(3, 3, {1, 0, 0, 0, 0, 0, 0, 0, 1}), diagonal);
  EXPECT_EQ(diagonal.count(1, 1, 3), 2u);
  EXPECT_EQ(diagonal.from_total(1, 2), 0u);
}

// The counts of a realization are whole numbers summed over the workers:
// the same for any thread count, and the calling thread hears the progress
// up to the whole.
TEST(TransitionCounts, SameCountsForAnyNumberOfThreads) {
  std::vector<std::optional<std::int32_t>> cells;
  std::uint32_t state = 12345;
  for (int i = 0; i < 70 * 50; ++i) {
    state = state * 1103515245u + 12345u;
    const std::uint32_t pick = (state >> 16) % 5;
    cells.push_back(pick == 4 ? OUT : std::optional<std::int32_t>(static_cast<std::int32_t>(pick)));
  }
  const tools::IntegerRaster field = raster(70, 50, cells);
  TransitionCounts alone(3, 40);
  add_transition_pairs(field, alone, 1);
  EXPECT_GT(alone.from_total(1, 40), 0u);
  for (const std::int32_t threads : {2, 3, 8, 64}) {
    TransitionCounts shared(3, 40);
    double last = 0.0;
    add_transition_pairs(field, shared, threads, [&](double done) {
      EXPECT_GE(done, last);
      last = done;
    });
    EXPECT_EQ(shared.pairs, alone.pairs) << threads << " threads";
    EXPECT_EQ(last, 1.0) << threads << " threads";
  }
}

}  // namespace
}  // namespace catfield::report
