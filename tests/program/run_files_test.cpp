// A run's set of files as a whole: a run started in the directory of a
// running one stops before its first realization, and results that no number
// was left for are warned about, never dropped in silence.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/file_names.h"
#include "output/output_test_support.h"
#include "support/test_support.h"

namespace catfield::testing {
namespace {

namespace fs = std::filesystem;

// The end of the warning of a run whose class shares drift from the model's.
#define DRIFT_RULE_AND_REMEDY                                                                   \
  " (mean over the valid realizations against the target; drift is a difference above "         \
  "0.020, or above 20 % of a target below 0.100); --proportion-control holds each realization " \
  "near its targets\n"

const fs::path GOLDEN = fs::path(CATFIELD_GOLDEN_DIR);

void copy_inputs(const fs::path& golden_case, const fs::path& directory) {
  for (const auto& [name, bytes] : read_directory(golden_case / "input")) {
    write_file(directory / name, bytes);
  }
}

// Two classes, `realizations` realizations of a size x size raster with a few
// known cells, so that a run takes long enough for another to start while it
// runs.
void write_busy_inputs(const fs::path& directory, int realizations, int size) {
  const std::string side = std::to_string(size);
  write_file(directory / "PARAMETERS.TXT",
             "2 12345 " + std::to_string(realizations) + "\n" + side + " " + side +
                 "\n2 2\n0.6 0.4\n1 0.843 0.157 0.236 0.764\n2 0.747 0.253 0.379 0.621\n");
  std::string samples = side + " " + side + "\n0 0\n";
  for (int r = 1; r <= size; ++r) {
    for (int c = 1; c <= size; ++c) {
      const int n = c * 7 + r * 13;
      samples += n % 37 == 0 ? (n % 2 == 0 ? "1" : "2") : "0";
      samples += c == size ? "\n" : " ";
    }
  }
  write_file(directory / "SAMPLES.TXT", samples);
}

const std::string DIRECTORY_TAKEN =
    "catfield: cannot create OPCON.TXT: another catfield run in this directory has taken the "
    "names OPCON.TXT, maxprob.TXT and proportions.txt; nothing written (let it finish, or run "
    "in another directory)\n";

TEST(RunFiles, ARunStartedBesideARunningOneStopsBeforeItsFirstRealization) {
  // The names a run ends on are fixed, so a second run in the directory of a
  // running one could only fail at its end, its realizations and
  // probabilities mixed among the other's numbers: it stops at once instead.
  // The rival here is a lock this test holds on the directory, as a running
  // run does.
  const fs::path golden_case = GOLDEN / "two-classes";
  TempDir dir;
  copy_inputs(golden_case, dir.path());
  const auto before = read_directory(dir.path());
  {
    const int rival = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(rival, 0);
    ASSERT_EQ(::flock(rival, LOCK_EX | LOCK_NB), 0);
    for (const char* threads : {"1", "3"}) {
      RunOptions options;
      options.arguments = {"--threads", threads};
      const RunResult result = run_program(dir.path(), options);
      EXPECT_EQ(result.exit_status, 1);
      EXPECT_EQ(result.standard_error, DIRECTORY_TAKEN);
      EXPECT_EQ(result.standard_output, "") << "a realization ran";
      EXPECT_EQ(read_directory(dir.path()), before);
      EXPECT_EQ(entry_names(dir.path()).size(), before.size()) << "a temporary file is left";
    }
    ::close(rival);
  }
  // The names are free again once the rival has gone, however it went.
  const RunResult result = run_program(dir.path());
  EXPECT_EQ(result.exit_status, 0) << result.standard_error;
  EXPECT_EQ(result.standard_output, read_file(golden_case / "expected" / "stdout.txt"));
}

TEST(RunFiles, OfTwoRunsInOneDirectoryTheLaterStopsAndTheEarlierWritesAlone) {
  constexpr int REALIZATIONS = 99;
  constexpr int SIZE = 300;  // about a second of work on one thread
  TempDir reference_dir;
  write_busy_inputs(reference_dir.path(), REALIZATIONS, SIZE);
  RunOptions one_thread;
  one_thread.arguments = {"--threads", "1"};
  const RunResult reference_run = run_program(reference_dir.path(), one_thread);
  ASSERT_EQ(reference_run.exit_status, 0) << reference_run.standard_error;
  const auto reference = read_directory(reference_dir.path());

  TempDir dir;
  write_busy_inputs(dir.path(), REALIZATIONS, SIZE);
  StartedProgram first(dir.path(), one_thread, 300);
  // The second starts once the first has written its first realization.
  for (int wait = 0; wait < 60000 && !fs::exists(dir / "REALIZ01.TXT"); ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(fs::exists(dir / "REALIZ01.TXT"));
  const RunResult second = run_program(dir.path(), {}, 300);
  const RunResult first_result = first.wait();
  EXPECT_EQ(second.exit_status, 1);
  EXPECT_EQ(second.standard_error, DIRECTORY_TAKEN);
  EXPECT_EQ(second.standard_output, "");
  // The first run's files are exactly those of a run alone: every number in
  // order, none of them the other's.
  EXPECT_EQ(first_result.exit_status, 0) << first_result.standard_error;
  EXPECT_EQ(first_result.standard_output, reference_run.standard_output);
  EXPECT_EQ(read_directory(dir.path()), reference);
  EXPECT_EQ(entry_names(dir.path()).size(), reference.size()) << "a temporary file is left";
}

TEST(RunFiles, ARunOnPcg64RecordsTheNumberedFilesItWrote) {
  // Files of an earlier run leave gaps that this run fills first: its files
  // are not one block of numbers, and GENERATOR.TXT says which they are.
  TempDir dir;
  copy_inputs(GOLDEN / "two-classes", dir.path());
  for (const char* name : {"REALIZ01.TXT", "REALIZ03.TXT", "PROBAB02.TXT"}) {
    write_file(dir / name, "earlier run");
  }
  for (const char* threads : {"1", "3"}) {
    SCOPED_TRACE(std::string("threads ") + threads);
    RunOptions options;
    options.arguments = {"--generator", "pcg64", "--threads", threads};
    const RunResult result = run_program(dir.path(), options);
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    for (const char* name : {"OPCON.TXT", "maxprob.TXT"}) fs::remove(dir / name);
  }
  const std::vector<std::string> lines = crlf_lines(read_file(dir / "GENERATOR.TXT"));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(
      lines[0].ends_with(" files REALIZ02.TXT REALIZ04.TXT REALIZ05.TXT PROBAB01.TXT "
                         "PROBAB03.TXT"))
      << lines[0];
  EXPECT_TRUE(
      lines[1].ends_with(" files REALIZ06.TXT REALIZ07.TXT REALIZ08.TXT PROBAB04.TXT "
                         "PROBAB05.TXT"))
      << lines[1];
}

TEST(RunFiles, ResultsWithoutAFreeNumberAreWarnedAbout) {
  const fs::path golden_case = GOLDEN / "two-classes";
  TempDir dir;
  copy_inputs(golden_case, dir.path());
  for (std::int32_t n = 1; n <= MAX_FILE_NUMBER; ++n) {
    write_file(dir / numbered_file_name(REALIZATION_BASE, n), "earlier realization");
    write_file(dir / numbered_file_name(PROBABILITY_BASE, n), "earlier probabilities");
  }
  const auto before = read_directory(dir.path());

  const RunResult result = run_program(dir.path());
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.standard_output, read_file(golden_case / "expected" / "stdout.txt"));
  EXPECT_EQ(result.standard_error,
            "catfield: warning: 3 of 3 realizations (realizations 1-3) have no file: every name "
            "from REALIZ01.TXT to REALIZ99.TXT is taken; they still count in the probabilities, "
            "OPCON.TXT, maxprob.TXT and proportions.txt\n"
            "catfield: warning: 2 of 2 probability rasters (classes 1-2) have no file: every "
            "name from PROBAB01.TXT to PROBAB99.TXT is taken\n"
            "catfield: warning: class proportions drift from their targets: class 1 0.407 "
            "against 0.600, class 2 0.593 against 0.400" DRIFT_RULE_AND_REMEDY);
  // The earlier files as they were, and the summary files of the run.
  auto expected = before;
  for (const char* name : {"OPCON.TXT", "maxprob.TXT", "proportions.txt"}) {
    expected[name] = read_file(golden_case / "expected" / name);
  }
  EXPECT_EQ(read_directory(dir.path()), expected);
}

TEST(RunFiles, RealizationsBeyondTheNinetyNinthAreWarnedAbout) {
  // 101 realizations into an empty directory, with one worker and with
  // several: the last two have no file.
  for (const char* threads : {"1", "3"}) {
    SCOPED_TRACE(std::string("threads ") + threads);
    TempDir dir;
    copy_inputs(GOLDEN / "over-99-realizations", dir.path());
    RunOptions options;
    options.arguments = {"--threads", threads};
    const RunResult result = run_program(dir.path(), options);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.standard_error,
              "catfield: warning: 2 of 101 realizations (realizations 100-101) have no file: every "
              "name from REALIZ01.TXT to REALIZ99.TXT is taken; they still count in the "
              "probabilities, OPCON.TXT, maxprob.TXT and proportions.txt\n"
              "catfield: warning: class proportions drift from their targets: class 1 0.777 "
              "against 0.500, class 2 0.223 against 0.500" DRIFT_RULE_AND_REMEDY);
  }
}

}  // namespace
}  // namespace catfield::testing
