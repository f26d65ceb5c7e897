// The state a run starts from holds no cells: every raster and table is sized
// once the input files are read, so a small run allocates and clears only
// what its own rasters need.
#include "driver/simulation_state.h"

#include <gtest/gtest.h>

namespace catfield {
namespace {

TEST(SimulationState, StartsWithoutCellsOrTableEntries) {
  const auto state = make_simulation_state();
  EXPECT_TRUE(state->inputs.sample_grid.cells.empty());
  EXPECT_TRUE(state->inputs.transition_table.values.empty());
  EXPECT_TRUE(state->realization.working_grid.cells.empty());
  EXPECT_EQ(state->statistics.class_counts.classes(), 0);
  EXPECT_EQ(state->statistics.class_counts.columns(), 0);
  EXPECT_TRUE(state->statistics.most_probable_class.cells.empty());
  EXPECT_TRUE(state->statistics.max_probability.cells.empty());
}

}  // namespace
}  // namespace catfield
