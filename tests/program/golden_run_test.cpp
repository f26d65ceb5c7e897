// End-to-end golden cases: each tests/golden/<case>/ holds the input files of
// a run (and any files of earlier runs) and every file the run must leave
// behind, byte for byte, with its standard output and exit status. The
// expected files were produced by tests/golden/reference_model.py, an
// independent literal model of the simulation.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "support/test_support.h"

namespace catfield::testing {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> golden_cases() {
  std::vector<std::string> cases;
  for (const auto& entry : fs::directory_iterator(CATFIELD_GOLDEN_DIR)) {
    if (fs::is_directory(entry.path() / "input") && fs::is_directory(entry.path() / "expected")) {
      cases.push_back(entry.path().filename().string());
    }
  }
  std::sort(cases.begin(), cases.end());
  return cases;
}

bool is_run_record(const std::string& name) {
  return name == "stdout.txt" || name == "stderr.txt" || name == "exit_code.txt" ||
         name == "args.txt";
}

std::vector<std::string> split_words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// Runs one case with the given extra arguments and checks every byte.
void check_case(const std::string& name, const std::vector<std::string>& extra_arguments) {
  const fs::path case_dir = fs::path(CATFIELD_GOLDEN_DIR) / name;
  TempDir run_dir;
  const auto inputs = read_directory(case_dir / "input");
  for (const auto& [file, bytes] : inputs) write_file(run_dir / file, bytes);

  RunOptions options;
  if (fs::exists(case_dir / "args.txt"))
    options.arguments = split_words(read_file(case_dir / "args.txt"));
  options.arguments.insert(options.arguments.end(), extra_arguments.begin(), extra_arguments.end());
  const RunResult result = run_program(run_dir.path(), options);

  const auto expected_dir = case_dir / "expected";
  EXPECT_EQ(result.exit_status, std::stoi(read_file(expected_dir / "exit_code.txt")))
      << "stderr: " << result.standard_error;
  EXPECT_EQ(result.standard_output, read_file(expected_dir / "stdout.txt"));
  if (fs::exists(expected_dir / "stderr.txt")) {
    EXPECT_EQ(result.standard_error, read_file(expected_dir / "stderr.txt"));
  }

  // Every file present afterwards: the inputs and earlier files unchanged,
  // plus exactly the expected outputs.
  auto expected = inputs;
  for (const auto& [file, bytes] : read_directory(expected_dir)) {
    if (!is_run_record(file)) expected[file] = bytes;
  }
  const auto actual = read_directory(run_dir.path());
  for (const auto& [file, bytes] : expected) {
    const auto found = actual.find(file);
    if (found == actual.end()) {
      ADD_FAILURE() << file << " is missing";
      continue;
    }
    if (found->second != bytes) {
      ADD_FAILURE() << file << " differs: " << found->second.size() << " bytes, expected "
                    << bytes.size();
    }
  }
  for (const auto& [file, bytes] : actual) {
    if (expected.find(file) == expected.end()) ADD_FAILURE() << "unexpected file " << file;
  }
}

// Each case runs on one thread and on several: the bytes must not depend on it.
class GoldenRun : public ::testing::TestWithParam<std::tuple<std::string, int>> {};

TEST_P(GoldenRun, ReproducesEveryFileByteForByte) {
  const auto& [name, threads] = GetParam();
  check_case(name, {"--threads", std::to_string(threads)});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GoldenRun,
    ::testing::Combine(::testing::ValuesIn(golden_cases()), ::testing::Values(1, 4)),
    [](const ::testing::TestParamInfo<std::tuple<std::string, int>>& param_info) {
      std::string name = std::get<0>(param_info.param);
      for (char& c : name) {
        if (c == '-') c = '_';
      }
      return name + "_threads" + std::to_string(std::get<1>(param_info.param));
    });

}  // namespace
}  // namespace catfield::testing
