// The end-of-run files in their order: OPCON.TXT and maxprob.TXT as new
// files, both or neither, proportions.txt replaced whole, and what each
// failure leaves.
#include "output/summary_files.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/limits.h"
#include "core/run_error.h"
#include "output/output_test_support.h"
#include "output/statistics.h"
#include "support/test_support.h"

namespace catfield {
namespace {

namespace fs = std::filesystem;
using testing::entry_names;
using testing::golden;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Two classes on a 10 x 10 grid that is all study area; realization 2 has a
// failed draw, realizations 1 and 3 hold 25 and 35 cells of class 1.
class SummaryFilesTest : public ::testing::Test {
 protected:
  // Builds the statistics through the real functions rather than filling fields by hand. The order
  // matters: the parameters are set before reset_statistics, each realization is then added in
  // turn, and the two summaries come last because they read the finished counts.
  void SetUp() override {
    parameters.class_count = 2;
    parameters.realization_count = 3;
    parameters.grid_columns = 10;
    parameters.grid_rows = 10;
    reset_statistics(*statistics, parameters);
    for (std::int32_t r = 1; r <= 3; ++r) {
      // Realization 2 gets 35 cells of class 1 like realization 3, but its failed draw keeps them
      // out of the statistics. The mean proportions are therefore (.25 + .35) / 2 = .3 and (.75 +
      // .65) / 2 = .7.
      const std::int32_t ones = r == 1 ? 25 : 35;
      for (std::int32_t cell = 0; cell < 100; ++cell) {
        // Grid columns and rows start at 1, while cells run from 0 in row order: cell 34 goes to
        // column 5 of row 4.
        grid->at(cell % 10 + 1, cell / 10 + 1) = cell < ones ? 1 : 2;
      }
      // Code 3 is class_count + 1, the mark of a failed draw. It must be set after the fill and
      // before the update; the fill for realization 3 then overwrites it in the shared grid.
      if (r == 2) grid->at(10, 10) = 3;
      update_realization_statistics(*statistics, *grid, r, parameters);
    }
    compute_most_probable_classes(*statistics, parameters);
    compute_proportion_summary(*statistics, parameters, 100.0f);
  }

  std::string write_and_report_error() {
    return testing::error_of([&] { write_summary_files(dir.path(), *statistics, parameters); });
  }

  // A 10 x 10 raster file of the layout: the header, then `field(cell)` for
  // cells 0 to 99 in row order, each row led by `row_start`.
  template <typename Field>
  static std::string expected_raster(const std::string& row_start, Field field) {
    std::string text =
        "ncols  10\r\nnrows  10\r\nxllcorner   0\r\nyllcorner   0\r\ncellsize  50\r\n"
        "NODATA_value   -9999\r\n";
    for (std::int32_t cell = 0; cell < 100; ++cell) {
      if (cell % 10 == 0) text += row_start;
      text += field(cell);
      if (cell % 10 == 9) text += "\r\n";
    }
    return text;
  }

  // Cells 0-24 held class 1 in both valid realizations, 25-34 class 1 in one
  // and class 2 in the other (a tie: class 1), the rest class 2 in both.
  static std::string expected_opcon() {
    return expected_raster("  ", [](std::int32_t cell) { return cell < 35 ? " 1" : " 2"; });
  }
  static std::string expected_maxprob() {
    // Cell 30 has class 2 in realization 1 and class 1 in realization 3, so its highest
    // probability is 1 / 2. A row is ten fields of 8 characters and a CRLF, 82 bytes; ten rows and
    // the 88-byte header make 908 bytes, against 328 for OPCON.TXT with its 24-byte rows.
    return expected_raster(
        "", [](std::int32_t cell) { return cell >= 25 && cell < 35 ? "   .5000" : "  1.0000"; });
  }

  TempDir dir;
  SimulationParameters parameters{};
  std::unique_ptr<RealizationStatistics> statistics = std::make_unique<RealizationStatistics>();
  std::unique_ptr<CategoryGrid> grid = std::make_unique<CategoryGrid>();
};

TEST_F(SummaryFilesTest, WritesTheThreeFiles) {
  EXPECT_EQ(write_and_report_error(), testing::NO_ERROR_THROWN);
  EXPECT_EQ(entry_names(dir.path()),
            (std::set<std::string>{"OPCON.TXT", "maxprob.TXT", "proportions.txt"}));
  EXPECT_EQ(read_file(dir / "proportions.txt"), golden("proportions.txt"));
  EXPECT_EQ(read_file(dir / "OPCON.TXT"), expected_opcon());
  EXPECT_EQ(read_file(dir / "maxprob.TXT"), expected_maxprob());
}

TEST_F(SummaryFilesTest, ReplacesALongerProportionsFileWhole) {
  // The old content ends with the very text the new file should hold, 202 bytes further on.
  // Writing over the start without truncating would leave a tail, which the exact comparison
  // catches.
  const std::string earlier = std::string(200, '9') + "\r\n" + golden("proportions.txt");
  write_file(dir / "proportions.txt", earlier);
  EXPECT_EQ(write_and_report_error(), testing::NO_ERROR_THROWN);
  EXPECT_EQ(read_file(dir / "proportions.txt"), golden("proportions.txt"));
}

TEST_F(SummaryFilesTest, ExistingOpconStopsBeforeAnyOtherFile) {
  write_file(dir / "OPCON.TXT", "earlier\r\n");
  write_file(dir / "proportions.txt", "earlier proportions\r\n");
  EXPECT_EQ(write_and_report_error(),
            "cannot create " + (dir / "OPCON.TXT").string() + ": File exists");
  EXPECT_EQ(entry_names(dir.path()), (std::set<std::string>{"OPCON.TXT", "proportions.txt"}));
  EXPECT_EQ(read_file(dir / "OPCON.TXT"), "earlier\r\n");
  EXPECT_EQ(read_file(dir / "proportions.txt"), "earlier proportions\r\n");
}

TEST_F(SummaryFilesTest, ExistingMaxprobStopsBeforeEitherRaster) {
  // A new OPCON.TXT next to an earlier maxprob.TXT would describe two runs.
  write_file(dir / "maxprob.TXT", "earlier\r\n");
  EXPECT_EQ(write_and_report_error(),
            "cannot create " + (dir / "maxprob.TXT").string() + ": File exists");
  // The name OPCON.TXT was free, so its absence shows that one taken name holds back both rasters.
  EXPECT_EQ(entry_names(dir.path()), std::set<std::string>{"maxprob.TXT"});
  EXPECT_EQ(read_file(dir / "maxprob.TXT"), "earlier\r\n");
}

TEST_F(SummaryFilesTest, NamesTakenBeforeTheRunAreFoundWithTheSameMessage) {
  EXPECT_NO_THROW(require_summary_names_free(dir.path()));
  for (const char* name : {"OPCON.TXT", "maxprob.TXT"}) {
    TempDir used;
    // The link's target does not exist, so a check that follows links, such as fs::exists, would
    // call the name free. Each name gets its own directory, so the error can only come from that
    // name.
    fs::create_symlink(used / "absent", used / name);
    try {
      require_summary_names_free(used.path());
      ADD_FAILURE() << name << " was not found";
    } catch (const RunError& error) {
      EXPECT_EQ(std::string(error.what()),
                "cannot create " + (used / name).string() + ": File exists");
    }
  }
}

TEST_F(SummaryFilesTest, DanglingLinkUnderOpconIsNeverFollowed) {
  TempDir outside;
  fs::create_symlink(outside / "planted.TXT", dir / "OPCON.TXT");
  EXPECT_EQ(write_and_report_error(),
            "cannot create " + (dir / "OPCON.TXT").string() + ": File exists");
  EXPECT_EQ(entry_names(dir.path()), std::set<std::string>{"OPCON.TXT"});
  // Creating a file through the link would make planted.TXT in this other directory, so it must
  // still be empty.
  EXPECT_TRUE(entry_names(outside.path()).empty());
}

TEST_F(SummaryFilesTest, LinkUnderProportionsIsReplacedNotFollowed) {
  TempDir outside;
  write_file(outside / "victim.txt", "keep me");
  fs::create_symlink(outside / "victim.txt", dir / "proportions.txt");
  EXPECT_EQ(write_and_report_error(), testing::NO_ERROR_THROWN);
  // symlink_status looks at the entry itself. Plain status would follow a surviving link to
  // victim.txt and report a regular file too.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / "proportions.txt")));
  EXPECT_EQ(read_file(dir / "proportions.txt"), golden("proportions.txt"));
  EXPECT_EQ(read_file(outside / "victim.txt"), "keep me");
}

TEST_F(SummaryFilesTest, FailedWriteOfMaxprobLeavesNeitherRaster) {
  // OPCON.TXT of 10 x 10 takes 326 bytes; maxprob.TXT needs 906.
  const auto outcome = testing::run_with_file_size_limit(
      600, [&] { write_summary_files(dir.path(), *statistics, parameters); });
  EXPECT_EQ(outcome.exit_status, 1);
  EXPECT_EQ(outcome.error_message,
            "cannot write " + (dir / "maxprob.TXT").string() + ": File too large");
  // OPCON.TXT alone fits within the 600 bytes, so it must not stay behind once maxprob.TXT fails.
  // The empty directory also rules out a leftover temporary file.
  EXPECT_TRUE(entry_names(dir.path()).empty());
}

TEST_F(SummaryFilesTest, UndefinedProportionsWriteNothing) {
  // Replaces the count of 2 that SetUp left, while the proportions already computed stay in place.
  statistics->valid_realization_count = 0;
  EXPECT_EQ(write_and_report_error(), "no realization was valid; no summary file was written");
  EXPECT_TRUE(entry_names(dir.path()).empty());
}

// `count` empty proportion fields.
std::string zero_fields(int count) {
  std::string fields;
  for (int k = 1; k <= count; ++k) fields += "   .0000";
  return fields;
}

TEST(ProportionsText, ThousandRealizationsOfTenClasses) {
  SimulationParameters parameters{};
  parameters.class_count = 10;
  parameters.realization_count = 1000;
  auto statistics = std::make_unique<RealizationStatistics>();
  reset_statistics(*statistics, parameters);
  statistics->valid_realization_count = 1000;
  // This is the last class of the last realization, so a wrong row or column stride would print
  // .1000 elsewhere or lose it.
  statistics->realization_proportions[statistics->proportion_offset(1000, 10)] = 0.1f;
  const std::string text = proportions_text(*statistics, parameters);
  const std::vector<std::string> lines = testing::crlf_lines(text);
  ASSERT_EQ(lines.size(), 1002u);
  EXPECT_EQ(lines[0], "   1" + zero_fields(10));
  EXPECT_EQ(lines[999], "1000" + zero_fields(9) + "   .1000");
  // The means stay zero although one proportion is .1: compute_proportion_summary was not called,
  // and the text prints the stored means instead of working them out.
  EXPECT_EQ(lines[1000], "TT" + zero_fields(10));
  EXPECT_EQ(lines[1001], " Valid:        1000");
}

}  // namespace
}  // namespace catfield
