// The report's progress on standard error, driven by a clock the test sets:
// silent while a step is short, then a line every few seconds.
#include "progress_line.h"

#include <gtest/gtest.h>

#include <sstream>

#include "core/run_error.h"

namespace catfield::report {
namespace {

TEST(ProgressLine, SilentForShortStepsThenALineEveryFewSeconds) {
  set_program_name("catfield-report");
  double now = 100.0;
  std::ostringstream out;
  ProgressLine quick(out, "counting", [&] { return now; });
  now = 102.9;
  quick.update(0.9);
  quick.finish();
  EXPECT_EQ(out.str(), "");

  now = 200.0;
  ProgressLine slow(out, "counting", [&] { return now; });
  now = 203.5;
  slow.update(0.426);
  now = 208.0;
  slow.update(0.5);  // within the interval: no line
  now = 209.0;
  slow.update(0.75);
  now = 211.4;
  slow.finish();
  EXPECT_EQ(out.str(),
            "catfield-report: counting: 42% after 3 s\n"
            "catfield-report: counting: 75% after 9 s\n"
            "catfield-report: counting: done in 11 s\n");
}

}  // namespace
}  // namespace catfield::report
