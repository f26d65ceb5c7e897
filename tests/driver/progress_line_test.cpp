// The console lines of a run, exactly as written (the leading blank is the
// line-advance control a console hides).
#include <gtest/gtest.h>

#include "driver/run_simulation.h"

namespace catfield {
namespace {

TEST(ProgressLine, IsTwoBlanksTheWordAndTheNumberInElevenCharacters) {
  EXPECT_EQ(progress_line(1), "  REALIZATION          1\r\n");
  EXPECT_EQ(progress_line(1000), "  REALIZATION       1000\r\n");
  EXPECT_EQ(progress_line(1).size(), 26u);
}

}  // namespace
}  // namespace catfield
