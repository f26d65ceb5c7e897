// The class draw: inversion of F, the failure code and its spread.
#include "engine/class_draw.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <utility>

#include "core/model_parameters.h"
#include "engine/conditional_distribution.h"
#include "engine/neighbour_search.h"
#include "engine/occupancy_map.h"
#include "reference_engine.h"

namespace catfield {
namespace {

TEST(DrawClass, InvertsTheCumulativeDistribution) {
  struct Case {
    ClassDistribution cdf;
    std::int32_t class_count;
    double u;
    std::int32_t drawn;
  };
  const Case cases[] = {
      {{0.25, 0.25, 1.0}, 3, 0.1, 1},
      {{0.25, 0.25, 1.0}, 3, 0.25, 1},
      {{0.25, 0.25, 1.0}, 3, std::nextafter(0.25, 1.0), 3},
      {{0.25, 0.25, 1.0}, 3, 0.3, 3},
      {{0.5, 1.0}, 2, 0.5, 1},
      {{0.5, 1.0}, 2, std::nextafter(0.5, 1.0), 2},
      {{1.0}, 1, 524287.0 / 524288.0, 1},
      {{0.0, 0.0, 0.0, 0.0}, 4, 0.7, 5},
      {{0.0, 0.0, 0.0, 0.0}, 4, 1.0 / 524288.0, 5},
      {{0.0, 0.0, 0.0, 0.0}, 4, 0.0, 1},
      {{0.0, 0.0, 1.0}, 3, 0.0, 1},
      {{0.0, 0.0, 1.0}, 3, 1.0 / 524288.0, 3},
      // Entries beyond K are never read.
      {{0.2, 0.4, 1.0}, 2, 0.9, 3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(draw_class(c.cdf, c.class_count, c.u), c.drawn) << "u " << c.u;
  }
}

// A failed draw writes K + 1; a later cell that finds it, in any role, gets
// the zero distribution and fails in turn.
TEST(SetCellClass, FailureCodeSpreadsToLaterCells) {
  constexpr std::int32_t K = 4;
  auto grid = std::make_unique<CategoryGrid>();
  auto occupancy = std::make_unique<OccupancyMap>();
  auto table = std::make_unique<TransitionTable>();
  for (std::int32_t i = 1; i <= K; ++i) {
    for (std::int32_t j = 1; j <= K; ++j) {
      for (std::int32_t h = 1; h <= 3; ++h) table->at(i, j, h) = 0.25;
    }
  }
  SimulationParameters parameters{};
  parameters.class_count = K;
  const SearchBounds bounds{5, 5, 2};
  grid->at(1, 1) = 2;
  build_occupancy(*occupancy, *grid, 5, 5);

  // The first cell fails: the zero distribution with u = 0.7.
  const ClassDistribution zero{};
  set_cell_class(*grid, *occupancy, 3, 3, draw_class(zero, K, 0.7));
  EXPECT_EQ(grid->at(3, 3), 5);

  for (const auto& [c, r] : {std::pair{4, 3}, std::pair{3, 2}, std::pair{2, 3}, std::pair{3, 4}}) {
    const NeighbourSet found = search_neighbours(*occupancy, bounds, c, r);
    ASSERT_GE(found.found_count, 1);
    const ClassDistribution cdf = conditional_distribution(parameters, *table, *grid, c, r, found);
    EXPECT_EQ(draw_class(cdf, K, 0.4), K + 1) << "cell (" << c << ", " << r << ")";
  }
  // A cell that does not see the failed one draws normally.
  const NeighbourSet apart = search_neighbours(*occupancy, bounds, 1, 2);
  ASSERT_EQ(apart.found_count, 1);
  EXPECT_EQ(draw_class(conditional_distribution(parameters, *table, *grid, 1, 2, apart), K, 0.4),
            2);
}

}  // namespace
}  // namespace catfield
