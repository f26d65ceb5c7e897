// Warnings of every program: one line led by the program's name, the same
// whether a part writes it to the stream it was handed or straight to
// standard error.
#include "core/run_error.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace catfield {
namespace {

TEST(Warnings, AStreamGetsTheLineStandardErrorGets) {
  for (const std::string program : {"catfield", "catfield-export", "catfield-import"}) {
    set_program_name(program);
    std::ostringstream stream;
    report_warning(stream, "class 3 has no name in the legend");
    ::testing::internal::CaptureStderr();
    report_warning("class 3 has no name in the legend");
    const std::string standard_error = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(stream.str(), program + ": warning: class 3 has no name in the legend\n");
    EXPECT_EQ(standard_error, stream.str());
  }
  set_program_name("catfield");
}

}  // namespace
}  // namespace catfield
