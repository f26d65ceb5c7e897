// Drift of class shares from their targets: the rule on both sides of its
// bounds, for common and rare classes, and the one warning line.
#include "output/proportion_drift.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace catfield {
namespace {

// Each case is a single class, and an empty result means no drift. The rare bound shows at target
// 0.05, where a difference of 0.009 passes and 0.011 drifts. A zero target still has a small
// allowance: 0.0004 passes, 0.002 does not.
TEST(ProportionDrift, AbsoluteForCommonClassesRelativeForRareOnes) {
  const struct {
    double target;
    double realized;
    bool drifts;
  } cases[] = {
      {0.44, 0.25, true},   {0.44, 0.425, false}, {0.44, 0.4601, true}, {0.10, 0.1199, false},
      {0.10, 0.1201, true}, {0.077, 0.143, true}, {0.05, 0.059, false}, {0.05, 0.061, true},
      {0.0, 0.0, false},    {0.0, 0.0004, false}, {0.0, 0.002, true},   {1.0, 1.0, false},
  };
  for (const auto& c : cases) {
    const auto drift = find_proportion_drift({c.target}, {c.realized});
    EXPECT_EQ(!drift.empty(), c.drifts) << c.target << " against " << c.realized;
  }
  // The two rules meet at a target of 0.10, where 20 % is the same 0.02. Below it the bound
  // shrinks with the target, as in 0.2 * 0.05 = 0.01.
  EXPECT_DOUBLE_EQ(drift_tolerance(0.5), 0.02);
  EXPECT_DOUBLE_EQ(drift_tolerance(0.05), 0.01);
}

TEST(ProportionDrift, OneLineNamesEveryDriftingClass) {
  const std::vector<double> targets = normalised_shares({2.0, 1.0, 1.0});
  EXPECT_EQ(targets, (std::vector<double>{0.5, 0.25, 0.25}));
  // Weights that sum to zero come back as zeros, not as the result of a division by zero.
  EXPECT_EQ(normalised_shares({0.0, 0.0}), (std::vector<double>{0.0, 0.0}));
  // The differences are 0.10, 0.01 and 0.09 against a bound of 0.02, so class 2 must be absent
  // from the list and the message.
  const auto drift = find_proportion_drift(targets, {0.40, 0.26, 0.34});
  ASSERT_EQ(drift.size(), 2U);
  EXPECT_EQ(drift_warning(drift, "remedy"),
            "class proportions drift from their targets: class 1 0.400 against 0.500, class 3 "
            "0.340 against 0.250 (mean over the valid realizations against the target; drift is "
            "a difference above 0.020, or above 20 % of a target below 0.100); remedy");
}

}  // namespace
}  // namespace catfield
