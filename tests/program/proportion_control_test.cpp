// Class proportions as users meet them: a run whose shares drift from the
// model's says so, proportion control (either rule) pulls them to their targets with the
// same bytes for any thread count and records that it was used, and a run
// without it writes nothing new.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "program/robustness_support.h"
#include "support/test_support.h"

namespace catfield::testing {
namespace {

namespace fs = std::filesystem;

// A model that favours staying in a class, with marginal proportions far
// from what the known cells (mostly class 1) make of it: the realizations
// drift toward class 1.
void write_drifting_run(const fs::path& directory) {
  // Three classes, seed 4321, six realizations, 40 columns by 30 rows and radius 6, in the order
  // of the helper's parameters.
  std::string parameters = model_parameters(3, 4321, 6, 40, 30, 6);
  // The marginal proportions are the fourth line of the model's text.
  std::size_t line_start = 0;
  // Each pass moves just past the next newline, so three passes land on the first character of the
  // fourth line.
  for (int line = 1; line < 4; ++line) line_start = parameters.find('\n', line_start) + 1;
  const std::size_t line_end = parameters.find('\n', line_start);
  // The range stops short of the newline, so only the numbers change and the lines after them keep
  // their place.
  parameters.replace(line_start, line_end - line_start, "0.2 0.4 0.4");
  write_file(directory / "PARAMETERS.TXT", parameters);
  write_file(directory / "SAMPLES.TXT", sample_raster(40, 30, [](std::int32_t c, std::int32_t r) {
               // The remainder is taken before the division, so (c + r) % 4 / 3 is 1 only for a
               // remainder of 3: cell (1, 5) gets class 1 (6 % 4 = 2), cell (2, 21) gets class 2
               // (23 % 4 = 3). Class 3 is never a known cell.
               return (c * 7 + r * 3) % 11 == 0 ? 1 + (c + r) % 4 / 3 : 0;
             }));
}

// Returns the text from the first "TT" up to the carriage return, or an empty string without one;
// callers must rule out the empty string before they cut numbers from it.
std::string mean_line(const std::string& proportions) {
  const std::size_t at = proportions.find("TT");
  // With no carriage return after "TT" the count is still larger than what is left, and substr
  // stops at the end of the text.
  return at == std::string::npos ? "" : proportions.substr(at, proportions.find('\r', at) - at);
}

TEST(ProportionControl, DriftIsSaidAndControlHoldsTheTargets) {
  TempDir plain;
  write_drifting_run(plain.path());
  const RunResult off = run_program(plain.path());
  ASSERT_EQ(off.exit_status, 0) << off.standard_error;
  // The text searched for ends before the figures, so the test doesn't depend on the exact shares.
  EXPECT_NE(off.standard_error.find("catfield: warning: class proportions drift from their "
                                    "targets: class 1 "),
            std::string::npos)
      << off.standard_error;
  EXPECT_NE(off.standard_error.find("--proportion-control holds"), std::string::npos);
  EXPECT_FALSE(fs::exists(plain.path() / "RUNOPTIONS.TXT"));

  // Thread count, then file name, to the bytes of that file.
  std::map<int, std::map<std::string, std::string>> controlled;
  for (const int threads : {1, 4}) {
    // A fresh directory for each thread count: files left by an earlier run would make the next
    // one take other numbers.
    TempDir held;
    write_drifting_run(held.path());
    RunOptions options;
    options.arguments = {"--proportion-control", "16", "--threads", std::to_string(threads)};
    const RunResult on = run_program(held.path(), options);
    ASSERT_EQ(on.exit_status, 0) << on.standard_error;
    controlled[threads] = read_directory(held.path());
  }
  // Compared before the lookups below, because operator[] adds an empty entry for a file that is
  // absent.
  EXPECT_EQ(controlled[1], controlled[4]);
  EXPECT_EQ(controlled[1]["RUNOPTIONS.TXT"],
            "proportion-control strength 16 targets 0.200000 0.400000 0.400000 from "
            "PARAMETERS.TXT\r\n");
  // Held nearer the targets than without control.
  const std::string off_mean = mean_line(read_file(plain.path() / "proportions.txt"));
  const std::string on_mean = mean_line(controlled[1]["proportions.txt"]);
  ASSERT_FALSE(off_mean.empty());
  ASSERT_FALSE(on_mean.empty());
  // Skips "TT" and reads the number in the next eight characters, the share of class 1; stod
  // passes over leading blanks.
  const double off_first = std::stod(off_mean.substr(2, 8));
  const double on_first = std::stod(on_mean.substr(2, 8));
  // Without a clear drift above the 0.2 target, the comparison that follows would show little.
  EXPECT_GT(off_first, 0.25) << off_mean;
  // Distances, not shares, are compared: 0.17 and 0.23 are equally far from 0.2.
  EXPECT_LT(std::abs(on_first - 0.2), std::abs(off_first - 0.2)) << on_mean << " / " << off_mean;
}

// The path rule ends each realization at its targets where the running
// share, at the same strength, settles short of them.
TEST(ProportionControl, ThePathRuleEndsAtTheTargetsForAnyThreadCount) {
  std::map<int, std::map<std::string, std::string>> held;
  for (const int threads : {1, 4}) {
    TempDir dir;
    write_drifting_run(dir.path());
    RunOptions options;
    options.arguments = {"--proportion-control", "path", "--threads", std::to_string(threads)};
    const RunResult on = run_program(dir.path(), options);
    ASSERT_EQ(on.exit_status, 0) << on.standard_error;
    EXPECT_EQ(on.standard_error.find("drift"), std::string::npos) << on.standard_error;
    held[threads] = read_directory(dir.path());
  }
  EXPECT_EQ(held[1], held[4]);
  // A bare "path" is recorded with strength 16, which is why the running-share run below is given
  // 16 as well.
  EXPECT_EQ(held[1]["RUNOPTIONS.TXT"],
            "proportion-control path strength 16 targets 0.200000 0.400000 0.400000 from "
            "PARAMETERS.TXT\r\n");
  TempDir running;
  write_drifting_run(running.path());
  RunOptions options;
  options.arguments = {"--proportion-control", "16"};
  ASSERT_EQ(run_program(running.path(), options).exit_status, 0);
  const std::string path_mean = mean_line(held[1]["proportions.txt"]);
  const std::string running_mean = mean_line(read_file(running.path() / "proportions.txt"));
  ASSERT_FALSE(path_mean.empty());
  ASSERT_FALSE(running_mean.empty());
  const double path_first = std::stod(path_mean.substr(2, 8));
  const double running_first = std::stod(running_mean.substr(2, 8));
  // The mean share must lie between 0.195 and 0.205, which is within 6 of the 1200 cells.
  EXPECT_LT(std::abs(path_first - 0.2), 0.005) << path_mean;
  EXPECT_LT(std::abs(path_first - 0.2), std::abs(running_first - 0.2))
      << path_mean << " / " << running_mean;
}

TEST(ProportionControl, TargetsFromAFileAndMistakesStopTheRunFirst) {
  TempDir dir;
  write_drifting_run(dir.path());
  // Areas rather than shares, split over two lines: they sum to 100, so 30 is recorded as
  // 0.300000.
  write_file(dir.path() / "areas.txt", "30 30\n40\n");
  RunOptions options;
  options.arguments = {"--proportion-control", "8", "--target-proportions", "areas.txt"};
  const RunResult run = run_program(dir.path(), options);
  ASSERT_EQ(run.exit_status, 0) << run.standard_error;
  EXPECT_EQ(read_file(dir.path() / "RUNOPTIONS.TXT"),
            "proportion-control strength 8 targets 0.300000 0.300000 0.400000 from areas.txt\r\n");

  // An empty message means that the exact wording isn't checked, only the exit status, the
  // "catfield: " prefix and the absence of a first realization.
  const struct {
    std::vector<std::string> arguments;
    std::string message;
  } cases[] = {
      {{"--proportion-control", "0"},
       "catfield: --proportion-control: \"0\" is not a whole number from 1 to 64\n"},
      {{"--proportion-control", "1.5"},
       "catfield: --proportion-control: \"1.5\" is not a whole number from 1 to 64\n"},
      {{"--proportion-control", "path:0"},
       "catfield: --proportion-control path: \"0\" is not a whole number from 1 to 64\n"},
      {{"--proportion-control", "paths"},
       "catfield: --proportion-control: \"paths\" is neither a strength (a whole number from 1 "
       "to 64) nor path or path:STRENGTH\n"},
      {{"--target-proportions", "missing.txt"}, ""},
      {{"--target-proportions", "bad.txt"},
       "catfield: bad.txt line 1: \"x\" is not a non-negative number\n"},
  };
  for (const auto& c : cases) {
    TempDir fresh;
    // The inputs are usable in every case, so the arguments alone must cause the failure.
    write_drifting_run(fresh.path());
    // Only the last case names this file; missing.txt is never created.
    write_file(fresh.path() / "bad.txt", "x 1 1\n");
    RunOptions bad;
    bad.arguments = c.arguments;
    const RunResult result = run_program(fresh.path(), bad);
    EXPECT_EQ(result.exit_status, 1) << c.arguments.back();
    if (!c.message.empty()) {
      EXPECT_EQ(result.standard_error, c.message);
    }
    EXPECT_NE(result.standard_error.find("catfield: "), std::string::npos);
    // Nothing was written.
    EXPECT_FALSE(fs::exists(fresh.path() / "REALIZ01.TXT")) << c.arguments.back();
  }
}

}  // namespace
}  // namespace catfield::testing
