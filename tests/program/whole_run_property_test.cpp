// Whole runs of random but valid inputs on tiny rasters: every sample cell is
// kept, the probabilities and proportions agree with the realizations
// written, and a repeated run, on one thread or on several, gives the same
// bytes. Seeded cases, then the whole-run fuzz target's kept inputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "driver/run_simulation.h"
#include "output/text_format.h"
#include "support/test_support.h"
#include "whole_run/whole_run_case.h"

namespace catfield::testing {
namespace {

namespace fs = std::filesystem;
using whole_run::RunCase;

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += "\n  " + line;
  return text;
}

// Standard output and error of a run of the case: a progress line per
// realization, then the closing line or, without a valid realization, the
// one error; before it only warnings. A run refused because two realizations
// would be the same map prints no progress line.
void expect_console(const RunCase& run_case, const RunResult& result) {
  std::string progress;
  for (std::int32_t r = 1; r <= run_case.realization_count; ++r) progress += progress_line(r);
  std::vector<std::string> errors;
  std::istringstream lines(result.standard_error);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("catfield: warning: ", 0) != 0) errors.push_back(line);
  }
  if (result.exit_status == 0) {
    EXPECT_EQ(
        result.standard_output,
        progress + free_format_line({std::string_view("Stop - Program terminated.")}) + "\r\n");
    EXPECT_TRUE(errors.empty()) << result.standard_error;
  } else {
    EXPECT_EQ(result.exit_status, 1);
    // A run whose realizations would repeat is refused before the first one.
    const bool refused = result.standard_error.find("would be the same map") != std::string::npos;
    EXPECT_EQ(result.standard_output, refused ? std::string() : progress);
    EXPECT_EQ(errors.size(), 1U) << result.standard_error;
  }
}

// The run of a case three times: twice on one thread, once on four.
void check_case(const RunCase& run_case) {
  SCOPED_TRACE("PARAMETERS.TXT:\n" + run_case.parameter_text + "\nSAMPLES.TXT:\n" +
               run_case.sample_text);
  TempDir first;
  TempDir again;
  TempDir parallel;
  const std::vector<std::pair<const TempDir*, std::string>> runs = {
      {&first, "1"}, {&again, "1"}, {&parallel, "4"}};
  std::vector<RunResult> results;
  for (const auto& [dir, threads] : runs) {
    whole_run::write_run_inputs(run_case, dir->path());
    RunOptions options;
    options.arguments = {"--threads", threads};
    results.push_back(run_program(dir->path(), options));
  }
  const RunResult& result = results.front();
  expect_console(run_case, result);
  const auto problems = whole_run::check_run_outputs(
      run_case, first.path(), result.exit_status == 0, result.standard_error);
  EXPECT_TRUE(problems.empty()) << joined(problems);
  for (std::size_t i = 1; i < results.size(); ++i) {
    EXPECT_EQ(results[i].exit_status, result.exit_status);
    EXPECT_EQ(results[i].standard_output, result.standard_output);
    EXPECT_EQ(results[i].standard_error, result.standard_error);
    const auto differences = whole_run::compare_directories(first.path(), runs[i].first->path());
    EXPECT_TRUE(differences.empty()) << joined(differences);
  }
}

class RandomValidRuns : public ::testing::TestWithParam<int> {};

TEST_P(RandomValidRuns, KeepTheSamplesAgreeWithTheRealizationsAndRepeat) {
  std::mt19937 random(static_cast<std::mt19937::result_type>(20261220 + GetParam()));
  const whole_run::ChooseInteger choose = [&random](std::int32_t lowest, std::int32_t highest) {
    return std::uniform_int_distribution<std::int32_t>(lowest, highest)(random);
  };
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    check_case(whole_run::make_run_case(choose));
    if (HasFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomValidRuns, ::testing::Range(0, 4));

TEST(WholeRunReplay, KeptFuzzInputs) {
  std::vector<fs::path> files;
  for (const char* kind : {"corpus", "regressions"}) {
    const fs::path directory = fs::path(CATFIELD_FUZZ_DIR) / kind / "whole_run";
    if (!fs::is_directory(directory)) continue;
    for (const auto& entry : fs::directory_iterator(directory)) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty());
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.string());
    const std::string bytes = read_file(file);
    whole_run::ByteChoices choices(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                   bytes.size());
    check_case(whole_run::make_run_case([&choices](std::int32_t lowest, std::int32_t highest) {
      return choices.choose(lowest, highest);
    }));
  }
}

}  // namespace
}  // namespace catfield::testing
