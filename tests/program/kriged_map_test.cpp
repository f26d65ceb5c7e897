// catfield --kriged-map as users run it: the run's own files and lines stay
// byte for byte what they are without it, the kriged rasters are the same
// for any thread count and never replace a file, and a table that cannot be
// kriged stops the run before anything is written.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace catfield::testing {
namespace {

namespace fs = std::filesystem;

struct RunRecord {
  RunResult result;
  std::map<std::string, std::string> files;
};

RunRecord run_example(const std::vector<std::string>& arguments,
                      const std::map<std::string, std::string>& planted = {}) {
  const TempDir directory;
  const fs::path example = source_path("examples/basic");
  for (const char* name : {"PARAMETERS.TXT", "SAMPLES.TXT"}) {
    write_file(directory / name, read_file(example / name));
  }
  for (const auto& [name, bytes] : planted) write_file(directory / name, bytes);
  RunOptions options;
  options.arguments = arguments;
  RunRecord record;
  record.result = run_program(directory.path(), options);
  record.files = read_directory(directory.path());
  return record;
}

std::string without_progress(const std::string& text) {
  std::string kept;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = std::min(text.find('\n', start), text.size() - 1) + 1;
    const std::string line = text.substr(start, end - start);
    if (line.rfind("catfield: kriging: ", 0) != 0) kept += line;
    start = end;
  }
  return kept;
}

bool is_kriged_file(const std::string& name) {
  return name.rfind("KRIGED", 0) == 0 || name == "kriging-check.txt";
}

TEST(KrigedMapRun, AddsItsRastersAndLeavesEverythingElseAsItWas) {
  const RunRecord plain = run_example({"--threads", "1"});
  const RunRecord kriged_one = run_example({"--threads", "1", "--kriged-map"});
  const RunRecord kriged_four = run_example({"--threads", "4", "--kriged-map"});
  ASSERT_EQ(plain.result.exit_status, 0) << plain.result.standard_error;
  ASSERT_EQ(kriged_one.result.exit_status, 0) << kriged_one.result.standard_error;
  EXPECT_EQ(kriged_one.result.standard_output, plain.result.standard_output);

  std::map<std::string, std::string> others;
  std::vector<std::string> kriged_names;
  for (const auto& [name, bytes] : kriged_one.files) {
    if (is_kriged_file(name)) {
      kriged_names.push_back(name);
    } else {
      others[name] = bytes;
    }
  }
  EXPECT_EQ(others, plain.files);
  EXPECT_EQ(kriged_names,
            (std::vector<std::string>{"KRIGED.TXT", "KRIGEDMAX.TXT", "KRIGEDP01.TXT",
                                      "KRIGEDP02.TXT", "KRIGEDP03.TXT", "kriging-check.txt"}));
  EXPECT_EQ(kriged_four.files, kriged_one.files);
  // Apart from progress lines, which come with time on a busy machine.
  EXPECT_EQ(without_progress(kriged_four.result.standard_error),
            without_progress(kriged_one.result.standard_error));
  // The example's table is no continuous-lag chain, and the run says so.
  EXPECT_NE(kriged_one.result.standard_error.find(
                "catfield: kriged map: the indicator covariance is interpolated between the lags "
                "of the transition table, which is not a continuous-lag chain: "),
            std::string::npos)
      << kriged_one.result.standard_error;

  // The layout of the simulation's rasters: the six header lines, then rows
  // of 2-character classes or 8-character probabilities.
  const std::vector<std::string> classes = crlf_lines(kriged_one.files.at("KRIGED.TXT"));
  const std::vector<std::string> probabilities = crlf_lines(kriged_one.files.at("KRIGEDP01.TXT"));
  ASSERT_EQ(classes.size(), 6U + 45U);
  EXPECT_EQ(classes[0], crlf_lines(plain.files.at("OPCON.TXT"))[0]);
  EXPECT_EQ(classes[6].size(), 2U + 2U * 60U);
  EXPECT_EQ(probabilities[6].size(), 8U * 60U);

  // The user is told which map to prefer, from the scores on the known cells
  // of kriging, of the simulation and of the pool of the two that is the
  // kriged map.
  const std::string& notes = kriged_one.result.standard_error;
  EXPECT_NE(notes.find("catfield: check on the known cells, kriging alone (10 folds): accuracy "),
            std::string::npos)
      << notes;
  EXPECT_NE(notes.find("catfield: check on the known cells, simulation (10 folds, 20 "
                       "realizations each): accuracy "),
            std::string::npos)
      << notes;
  EXPECT_NE(notes.find("catfield: check on the known cells, kriged map (kriging "),
            std::string::npos)
      << notes;
  EXPECT_NE(notes.find(": prefer "), std::string::npos) << notes;
  // The same lines stay with the run, for its report.
  const std::vector<std::string> check = crlf_lines(kriged_one.files.at("kriging-check.txt"));
  ASSERT_EQ(check.size(), 4U);
  for (const std::string& line : check) {
    EXPECT_NE(notes.find("catfield: " + line + "\n"), std::string::npos) << line;
  }
}

TEST(KrigedMapRun, TakesTheSoftDataTheSameForAnyThreadCount) {
  // Soft data of 0.7 for class 1 in the western half of the sample and for
  // class 3 in the eastern half, 0.15 for each other class.
  std::map<std::string, std::string> soft;
  for (int k = 1; k <= 3; ++k) {
    std::string text =
        "ncols 60\nnrows 45\nxllcorner 0\nyllcorner 0\ncellsize 1\n"
        "NODATA_value -9999\n";
    for (int r = 0; r < 45; ++r) {
      for (int c = 0; c < 60; ++c) {
        const int favoured = c < 30 ? 1 : 3;
        if (c > 0) text += ' ';
        text += k == favoured ? "0.70" : "0.15";
      }
      text += "\n";
    }
    std::string name = "SOFT00.TXT";
    name[5] = static_cast<char>('0' + k);
    soft[name] = text;
  }
  const RunRecord hard = run_example({"--threads", "1", "--kriged-map"});
  const RunRecord one =
      run_example({"--threads", "1", "--kriged-map", "--soft-data", "SOFT"}, soft);
  const RunRecord four =
      run_example({"--threads", "4", "--kriged-map", "--soft-data", "SOFT"}, soft);
  ASSERT_EQ(one.result.exit_status, 0) << one.result.standard_error;
  ASSERT_EQ(four.result.exit_status, 0) << four.result.standard_error;
  EXPECT_EQ(four.files, one.files);
  // The soft data moves the kriged probabilities toward its classes.
  const auto cell = [](const RunRecord& run, const char* name, int column, int row) {
    const std::string line = crlf_lines(run.files.at(name))[static_cast<std::size_t>(6 + row)];
    return std::stod(line.substr(static_cast<std::size_t>(8 * column), 8));
  };
  double west_hard = 0.0;
  double west_soft = 0.0;
  for (int row = 10; row < 35; ++row) {
    west_hard += cell(hard, "KRIGEDP01.TXT", 20, row);
    west_soft += cell(one, "KRIGEDP01.TXT", 20, row);
  }
  EXPECT_GT(west_soft, west_hard);
}

TEST(KrigedMapRun, NeverReplacesAKrigedRaster) {
  const RunRecord run = run_example({"--kriged-map"}, {{"KRIGEDP02.TXT", "earlier\n"}});
  EXPECT_EQ(run.result.exit_status, 1);
  EXPECT_EQ(run.result.standard_error,
            "catfield: cannot create KRIGEDP02.TXT: File exists (move the kriged rasters of the "
            "earlier run away first)\n");
  EXPECT_EQ(run.files.size(), 3U);
  EXPECT_EQ(run.files.at("KRIGEDP02.TXT"), "earlier\n");
}

TEST(KrigedMapRun, ATableThatCannotBeKrigedStopsTheRunBeforeItWrites) {
  // Two classes that never stay what they are at any lag: the indicator
  // covariance is -C(0) between any two cells, which no kriging system takes.
  const TempDir directory;
  write_file(directory / "PARAMETERS.TXT",
             "2 12345 2\n3 3\n2 2\n0.5 0.5\n1\n0 1\n1 0\n2\n0 1\n1 0\n");
  write_file(directory / "SAMPLES.TXT", "3 3\n0 0\n1 2 0\n2 1 0\n0 0 0\n");
  RunOptions options;
  options.arguments = {"--kriged-map"};
  const RunResult result = run_program(directory.path(), options);
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.standard_output, "");
  EXPECT_NE(result.standard_error.find(
                "catfield: the indicator covariance of class 1 from the transition table is not "
                "positive definite for the 4 known cells nearest cell (3, 1), not even with a "
                "nugget of 10 % of its variance"),
            std::string::npos)
      << result.standard_error;
  EXPECT_EQ(read_directory(directory.path()).size(), 2U);
}

}  // namespace
}  // namespace catfield::testing
