// Whole runs of the program in a directory that already holds files: a
// second run after a first one, which stops at once at an earlier summary
// raster, a replaced proportions.txt and a write that fails. Links planted
// under output names are the table of fault_injection_test.cpp.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "output/output_test_support.h"
#include "support/test_support.h"

namespace catfield {
namespace {

namespace fs = std::filesystem;
using testing::read_directory;
using testing::read_file;
using testing::run_program;
using testing::RunResult;
using testing::TempDir;
using testing::write_file;

// Two classes, three realizations on a 6 x 5 grid.
const fs::path CASE = fs::path(CATFIELD_GOLDEN_DIR) / "two-classes";

void copy_inputs(const TempDir& dir) {
  for (const auto& [name, bytes] : read_directory(CASE / "input")) write_file(dir / name, bytes);
}

TEST(SecondRun, StopsBeforeItsFirstRealizationAtAnEarlierSummaryFile) {
  TempDir dir;
  copy_inputs(dir);
  const RunResult first = run_program(dir.path());
  ASSERT_EQ(first.exit_status, 0) << first.standard_error;
  const auto after_first = read_directory(dir.path());

  // With the first run's summary files in place, a second run would end on
  // them after simulating everything; it stops before writing anything.
  const RunResult second = run_program(dir.path());
  EXPECT_EQ(second.exit_status, 1);
  EXPECT_EQ(second.standard_error, "catfield: cannot create OPCON.TXT: File exists\n");
  EXPECT_EQ(second.standard_output, "");
  EXPECT_EQ(read_directory(dir.path()), after_first);
  EXPECT_EQ(testing::entry_names(dir.path()).size(), after_first.size())
      << "a temporary file is left";

  // A stale maxprob.TXT alone, from a run that failed on it, stops it too.
  fs::remove(dir / "OPCON.TXT");
  const RunResult third = run_program(dir.path());
  EXPECT_EQ(third.exit_status, 1);
  EXPECT_EQ(third.standard_error, "catfield: cannot create maxprob.TXT: File exists\n");
  EXPECT_EQ(third.standard_output, "");
  auto expected = after_first;
  expected.erase("OPCON.TXT");
  EXPECT_EQ(read_directory(dir.path()), expected);
}

TEST(SecondRun, TakesTheNextNumbersWithoutTheEarlierSummaryRasters) {
  TempDir dir;
  copy_inputs(dir);
  ASSERT_EQ(run_program(dir.path()).exit_status, 0);
  fs::remove(dir / "OPCON.TXT");
  fs::remove(dir / "maxprob.TXT");
  const auto after_first = read_directory(dir.path());

  const RunResult second = run_program(dir.path());
  EXPECT_EQ(second.exit_status, 0) << second.standard_error;
  // The realizations of this small case drift from the model's shares.
  EXPECT_EQ(second.standard_error,
            "catfield: warning: class proportions drift from their targets: class 1 0.407 against "
            "0.600, class 2 0.593 against 0.400 (mean over the valid realizations against the "
            "target; drift is a difference above 0.020, or above 20 % of a target below 0.100); "
            "--proportion-control holds each realization near its targets\n");
  // The same inputs give the same realizations and probabilities, now under
  // the next free numbers; every file of the first run is as it was.
  auto expected = after_first;
  expected["REALIZ04.TXT"] = after_first.at("REALIZ01.TXT");
  expected["REALIZ05.TXT"] = after_first.at("REALIZ02.TXT");
  expected["REALIZ06.TXT"] = after_first.at("REALIZ03.TXT");
  expected["PROBAB03.TXT"] = after_first.at("PROBAB01.TXT");
  expected["PROBAB04.TXT"] = after_first.at("PROBAB02.TXT");
  for (const char* name : {"OPCON.TXT", "maxprob.TXT"}) {
    expected[name] = read_file(CASE / "expected" / name);
  }
  EXPECT_EQ(read_directory(dir.path()), expected);
}

TEST(SecondRun, ReplacesALongerProportionsFileCompletely) {
  TempDir dir;
  copy_inputs(dir);
  ASSERT_EQ(run_program(dir.path()).exit_status, 0);
  const std::string proportions = read_file(dir / "proportions.txt");
  fs::remove(dir / "OPCON.TXT");
  fs::remove(dir / "maxprob.TXT");
  write_file(dir / "proportions.txt", proportions + proportions + "   9   .9999   .9999\r\n");

  const RunResult second = run_program(dir.path());
  EXPECT_EQ(second.exit_status, 0) << second.standard_error;
  EXPECT_EQ(read_file(dir / "proportions.txt"), proportions);
  EXPECT_EQ(read_file(dir / "OPCON.TXT"), read_file(CASE / "expected" / "OPCON.TXT"));
}

TEST(FailedRun, WriteBeyondTheFileSizeLimitStopsTheRun) {
  TempDir dir;
  copy_inputs(dir);
  testing::RunOptions options;
  options.file_size_limit = 100;  // below the size of one realization file
  const RunResult result = run_program(dir.path(), options);
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.standard_error, "catfield: cannot write REALIZ01.TXT: File too large\n");
  EXPECT_EQ(result.standard_output, "");
  EXPECT_EQ(testing::entry_names(dir.path()),
            (std::set<std::string>{"PARAMETERS.TXT", "SAMPLES.TXT"}));
}

}  // namespace
}  // namespace catfield
