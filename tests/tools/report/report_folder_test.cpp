// Replacing an earlier report: a file that appears in it between the check
// and the swap is the user's, so the swap is undone and nothing is removed.
#include "report_folder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "core/run_error.h"
#include "support/test_support.h"

namespace catfield::report {
namespace {

namespace fs = std::filesystem;

TEST(ReportFolder, FileAddedBeforeTheSwapIsKeptAndTheOldReportStays) {
  testing::TempDir dir;
  const fs::path target = dir.path() / "report";
  write_report_folder(target, {{"report.html", "first"}}, false, {});

  const auto add_notes = [&] { std::ofstream(target / "notes.txt") << "field notes"; };
  const std::string error = testing::error_of([&] {
    write_report_folder(target, {{"report.html", "second"}}, true, {}, add_notes);
  });
  EXPECT_NE(error.find("holds notes.txt"), std::string::npos) << error;
  EXPECT_EQ(testing::read_file(target / "notes.txt"), "field notes");
  EXPECT_EQ(testing::read_file(target / "report.html"), "first");
  // Only the target is left in its parent: no hidden scratch folder.
  std::size_t entries = 0;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    EXPECT_EQ(entry.path().filename(), "report");
    ++entries;
  }
  EXPECT_EQ(entries, 1U);

  // Without the intruder the same replacement goes through.
  fs::remove(target / "notes.txt");
  write_report_folder(target, {{"report.html", "third"}}, true, {});
  EXPECT_EQ(testing::read_file(target / "report.html"), "third");
}

}  // namespace
}  // namespace catfield::report
