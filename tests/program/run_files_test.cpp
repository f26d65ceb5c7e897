// A run's set of files as a whole: two runs started together in one
// directory share the numbers without failing on each other's names, and
// results that no number was left for are warned about, never dropped in
// silence.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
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

// Two classes, `realizations` realizations of a 120 x 120 raster with a few
// known cells, so that a run takes long enough for two started together to
// overlap throughout.
void write_busy_inputs(const fs::path& directory, int realizations) {
  write_file(directory / "PARAMETERS.TXT",
             "2 12345 " + std::to_string(realizations) +
                 "\n120 120\n2 2\n0.6 0.4\n1 0.843 0.157 0.236 0.764\n2 0.747 0.253 0.379 0.621\n");
  std::string samples = "120 120\n0 0\n";
  for (int r = 1; r <= 120; ++r) {
    for (int c = 1; c <= 120; ++c) {
      const int n = c * 7 + r * 13;
      samples += n % 37 == 0 ? (n % 2 == 0 ? "1" : "2") : "0";
      samples += c == 120 ? "\n" : " ";
    }
  }
  write_file(directory / "SAMPLES.TXT", samples);
}

// The numbers NN of the files base + NN + ".TXT" in a directory, ascending.
std::vector<std::int32_t> numbers_of(const std::map<std::string, std::string>& files,
                                     std::string_view base) {
  std::vector<std::int32_t> numbers;
  for (const auto& [name, bytes] : files) {
    if (const auto number = numbered_file_number(name, base)) numbers.push_back(*number);
  }
  std::sort(numbers.begin(), numbers.end());
  return numbers;
}

std::vector<std::int32_t> one_to(std::int32_t last) {
  std::vector<std::int32_t> numbers;
  for (std::int32_t n = 1; n <= last; ++n) numbers.push_back(n);
  return numbers;
}

TEST(RunFiles, TwoRunsStartedTogetherInOneDirectoryShareTheNumbers) {
  constexpr int REALIZATIONS = 40;
  TempDir reference_dir;
  write_busy_inputs(reference_dir.path(), REALIZATIONS);
  const RunResult reference_run = run_program(reference_dir.path());
  ASSERT_EQ(reference_run.exit_status, 0) << reference_run.standard_error;
  const auto reference = read_directory(reference_dir.path());

  // One run on one thread and one on every hardware thread, so that both
  // ways of committing realizations meet a rival.
  TempDir dir;
  write_busy_inputs(dir.path(), REALIZATIONS);
  RunOptions one_thread;
  one_thread.arguments = {"--threads", "1"};
  StartedProgram first(dir.path(), one_thread, 300);
  StartedProgram second(dir.path(), {}, 300);
  const std::vector<RunResult> results{first.wait(), second.wait()};
  const auto files = read_directory(dir.path());

  // Neither lost a realization to the other: each has its own numbers, no
  // number is missing, and each realization is there once from each run.
  EXPECT_EQ(numbers_of(files, REALIZATION_BASE), one_to(2 * REALIZATIONS));
  for (std::int32_t n = 1; n <= REALIZATIONS; ++n) {
    const std::string& realization = reference.at(numbered_file_name(REALIZATION_BASE, n));
    EXPECT_EQ(std::count_if(files.begin(), files.end(),
                            [&](const auto& file) { return file.second == realization; }),
              2)
        << "realization " << n;
  }

  // The summary rasters have fixed names: the first run to finish writes
  // them, the other stops on them, having written its realizations.
  int finished = 0;
  for (const RunResult& result : results) {
    EXPECT_EQ(std::count(result.standard_output.begin(), result.standard_output.end(), '\n'),
              REALIZATIONS + (result.exit_status == 0 ? 1 : 0));
    if (result.exit_status == 0) {
      ++finished;
      // The realizations of this small case drift from the model's shares.
      EXPECT_EQ(result.standard_error,
                "catfield: warning: class proportions drift from their targets: class 1 0.569 "
                "against 0.600, class 2 0.431 against 0.400" DRIFT_RULE_AND_REMEDY);
    } else {
      EXPECT_EQ(result.exit_status, 1);
      EXPECT_EQ(result.standard_error, "catfield: cannot create OPCON.TXT: File exists\n");
    }
  }
  EXPECT_EQ(finished, 1);
  for (const char* name : {"OPCON.TXT", "maxprob.TXT", "proportions.txt"}) {
    EXPECT_EQ(files.at(name), reference.at(name)) << name;
  }
  // The probability rasters of the finished run, and those of the other when
  // it reached them before the summary rasters appeared.
  const auto probabilities = numbers_of(files, PROBABILITY_BASE);
  EXPECT_TRUE(probabilities == one_to(2) || probabilities == one_to(4));
  EXPECT_EQ(entry_names(dir.path()).size(), files.size()) << "a temporary file is left";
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
