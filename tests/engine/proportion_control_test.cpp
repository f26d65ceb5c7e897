// The servo factors of proportion control, worked by hand on a small grid:
// what each rule makes of a deficit, a surplus, a class with no target and a
// failed draw, and that the path rule lets go once nothing remains.
#include "engine/proportion_control.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/category_grid.h"
#include "core/limits.h"

namespace catfield {
namespace {

// A 5 x 2 grid: two cells known as class 1, one outside the study area,
// seven for the path.
CategoryGrid small_grid() {
  CategoryGrid grid(5, 2);
  for (std::int32_t r = 1; r <= 2; ++r) {
    for (std::int32_t c = 1; c <= 5; ++c) grid.at(c, r) = UNKNOWN_VALUE;
  }
  grid.at(1, 1) = 1;
  grid.at(2, 1) = 1;
  grid.at(5, 2) = NODATA_VALUE;
  return grid;
}

ProportionControl control_of(ControlRule rule, std::int32_t strength,
                             const std::vector<double>& targets) {
  ProportionControl control;
  control.rule = rule;
  control.strength = strength;
  for (std::size_t k = 0; k < targets.size(); ++k) control.targets[k] = targets[k];
  return control;
}

TEST(ControlFactors, ThePathRuleTightensAsThePathRunsOut) {
  const ProportionControl control = control_of(ControlRule::path, 2, {0.5, 0.5, 0.0});
  ControlState state;
  start_control(state, control, small_grid(), 5, 2, 3, 1);
  EXPECT_EQ(state.path_cells, 7);
  EXPECT_EQ(state.informed_cells, 2);
  // n = 2 of N = 9, R = 7: class 1 is one cell past 0.5 x 2, a relative
  // surplus of 1, so 1 - 9/7 < 0 gives the smallest factor; class 2 is one
  // short, (1 + 9/7)^2; a target of 0 gives no chance.
  EXPECT_EQ(state.factors[0], 1.0 / CONTROL_FACTOR_CAP);
  EXPECT_EQ(state.factors[1], (1.0 + 9.0 / 7.0) * (1.0 + 9.0 / 7.0));
  EXPECT_EQ(state.factors[2], 0.0);

  // Two visits draw class 2 and one fails (code K + 1): n = 4, R = 4, the
  // shares even, every factor with a target 1.
  count_controlled_code(state, 2);
  count_controlled_code(state, 2);
  count_controlled_code(state, 4);
  update_control_factors(state, control);
  EXPECT_EQ(state.visited_cells, 3);
  EXPECT_EQ(state.informed_cells, 4);
  EXPECT_EQ(state.factors[0], 1.0);
  EXPECT_EQ(state.factors[1], 1.0);

  // One more class 1: a relative surplus of 1/5 for class 1 with gain
  // 8/3 (N = 8 informed or to be visited, R = 3).
  count_controlled_code(state, 1);
  update_control_factors(state, control);
  const double gain = 8.0 / 3.0;
  const double surplus = (0.5 * 5.0 - 3.0) / (0.5 * 5.0);
  const double deficit = (0.5 * 5.0 - 2.0) / (0.5 * 5.0);
  EXPECT_EQ(state.factors[0], (1.0 + gain * surplus) * (1.0 + gain * surplus));
  EXPECT_EQ(state.factors[1], (1.0 + gain * deficit) * (1.0 + gain * deficit));

  // Once every cell of the path is visited, the factors let go.
  for (int visit = 0; visit < 3; ++visit) count_controlled_code(state, 1);
  update_control_factors(state, control);
  EXPECT_EQ(state.factors[0], 1.0);
  EXPECT_EQ(state.factors[1], 1.0);
  EXPECT_EQ(state.factors[2], 1.0);
}

TEST(ControlFactors, TheRunningShareRuleFollowsTheShareSoFar) {
  const ProportionControl control = control_of(ControlRule::running_share, 3, {0.5, 0.25, 0.25});
  ControlState state;
  start_control(state, control, small_grid(), 5, 2, 3, 1);
  // Share 1 of class 1; classes 2 and 3 not met yet count as 1/(n + 1) of
  // the n = 2 informed cells.
  EXPECT_EQ(state.factors[0], 0.5 * 0.5 * 0.5);
  const double unmet = 0.25 / ((2.0 / 3.0) / 2.0);
  EXPECT_EQ(state.factors[1], unmet * unmet * unmet);
  // A failed draw counts for no class and moves nothing.
  count_controlled_code(state, 4);
  update_control_factors(state, control);
  EXPECT_EQ(state.informed_cells, 2);
  EXPECT_EQ(state.factors[0], 0.5 * 0.5 * 0.5);
}

TEST(ControlFactors, PullsAreExactPowersWithinTheCap) {
  const struct {
    double ratio;
    std::int32_t strength;
    double pull;
  } cases[] = {
      {2.0, 10, 1024.0},
      {0.5, 3, 0.125},
      {1.5, 5, 1.5 * 1.5 * 1.5 * 1.5 * 1.5},
      {10.0, 64, CONTROL_FACTOR_CAP},       // beyond the cap
      {0.1, 64, 1.0 / CONTROL_FACTOR_CAP},  // below its inverse
      {-3.0, 1, 1.0 / CONTROL_FACTOR_CAP},  // a ratio below 0: past its share
      {1.0e9, 1, CONTROL_FACTOR_CAP},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(control_pull(c.ratio, c.strength), c.pull) << c.ratio << "^" << c.strength;
  }
}

}  // namespace
}  // namespace catfield
