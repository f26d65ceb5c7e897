// The file of target proportions: numbers scaled to shares, and each
// mistake named by file, line and value.
#include "input/target_proportions.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "core/run_error.h"

namespace catfield {
namespace {

TEST(TargetProportions, AreasOrSharesBecomeShares) {
  // A # starts a comment that runs to the end of its line, and the numbers may spread over several
  // lines.
  std::istringstream areas("# hectares by class\n120 60\r\n  20 # wetland\n");
  const auto shares = parse_target_proportions(areas, "areas.txt", 3);
  // The sum is 120 + 60 + 20 = 200, so the shares are 120/200, 60/200 and 20/200.
  EXPECT_DOUBLE_EQ(shares[0], 0.6);
  EXPECT_DOUBLE_EQ(shares[1], 0.3);
  EXPECT_DOUBLE_EQ(shares[2], 0.1);
  // The result has entries beyond the classes asked for, and they stay exactly 0.
  EXPECT_EQ(shares[3], 0.0);
}

TEST(TargetProportions, MistakesNameFileLineAndValue) {
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {"0.5 0.5\nx\n", "t.txt line 2: \"x\" is not a non-negative number"},
      {"0.5 -0.1 0.6\n", "t.txt line 1: \"-0.1\" is not a non-negative number"},
      {"0.5 nan 0.6\n", "t.txt line 1: \"nan\" is not a non-negative number"},
      {"0.2 0.3 0.5 0.1\n",
       "t.txt line 1: \"0.1\" is one value more than the 3 classes of "
       "PARAMETERS.TXT"},
      {"0.5 0.5\n",
       "t.txt: 2 target proportions for the 3 classes of PARAMETERS.TXT (one number "
       "per class, classes 1 to 3 in order)"},
      {"0 0 0\n", "t.txt: the target proportions sum to 0, so no class has a share"},
  };
  for (const auto& c : cases) {
    std::istringstream in(c.text);
    try {
      parse_target_proportions(in, "t.txt", 3);
      // Reached only when the text was accepted; another kind of exception would not be caught
      // below and would fail the test.
      ADD_FAILURE() << c.text << ": no error";
    } catch (const RunError& error) {
      EXPECT_EQ(std::string(error.what()), c.message);
    }
  }
}

}  // namespace
}  // namespace catfield
