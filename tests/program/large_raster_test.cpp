// Runs beyond the classic sizes (more than 500 columns and rows, more than
// ten classes): the state follows the raster, the files are whole, and the
// thread count still changes nothing; the choice of outputs to skip leaves
// every other file as it is.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

#include "program/robustness_support.h"
#include "support/test_support.h"

namespace catfield::testing {
namespace {

namespace fs = std::filesystem;

// One finished run: its result and the contents of the files found in its directory by name, the
// two inputs included. Runs can then be compared as plain values.
struct Outcome {
  RunResult result;
  std::map<std::string, std::string> files;
};

// Each call starts from its own directory holding just the two inputs, so no run meets the output
// names of another. The files are read back before the directory object goes out of scope.
Outcome run_case(const std::string& parameters, const std::string& samples,
                 const std::vector<std::string>& arguments) {
  TempDir dir;
  write_file(dir / "PARAMETERS.TXT", parameters);
  write_file(dir / "SAMPLES.TXT", samples);
  RunOptions options;
  options.arguments = arguments;
  Outcome run;
  run.result = run_program(dir.path(), options);
  run.files = read_directory(dir.path());
  return run;
}

TEST(LargeRaster, BeyondTheClassicSizesEveryThreadCountWritesTheSameBytes) {
  constexpr std::int32_t COLUMNS = 700;
  constexpr std::int32_t ROWS = 520;
  constexpr std::int32_t CLASSES = 12;
  const std::string parameters = model_parameters(CLASSES, 4321, 3, COLUMNS, ROWS, 6);
  const std::string samples = scattered_samples(COLUMNS, ROWS, CLASSES);
  const Outcome one = run_case(parameters, samples, {"--threads", "1"});
  const Outcome three = run_case(parameters, samples, {"--threads", "3"});
  ASSERT_EQ(one.result.exit_status, 0) << one.result.standard_error;
  EXPECT_EQ(three.result.exit_status, 0) << three.result.standard_error;
  EXPECT_EQ(one.result.standard_output, three.result.standard_output);
  // The maps are compared inside EXPECT_TRUE because EXPECT_EQ would print both of them on a
  // failure, and one probability raster alone has 520 rows of 5600 characters.
  EXPECT_TRUE(one.files == three.files) << "the files differ between 1 and 3 threads";

  // Beyond the classic sizes the default generator is PCG64, said once.
  EXPECT_EQ(one.result.standard_error,
            "catfield: the generator is pcg64, the default for runs with rasters above 500 x 500 "
            "cells (--generator congruential chooses the classic one)\n");
  // 3 realizations, 12 classes, the three summaries, the generator's record
  // and the two inputs.
  EXPECT_EQ(one.files.size(), 3u + 12u + 3u + 1u + 2u);
  EXPECT_EQ(one.files.count("GENERATOR.TXT"), 1u);
  for (const char* name : {"REALIZ03.TXT", "PROBAB12.TXT", "OPCON.TXT", "maxprob.TXT"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(one.files.count(name), 1u);
    const std::vector<std::string> lines = crlf_lines(one.files.at(name));
    // Six header lines come before the rows, so a whole raster file has 6 + 520 = 526 lines.
    ASSERT_EQ(lines.size(), 6u + ROWS);
    EXPECT_EQ(lines[0], "ncols 700");
    EXPECT_EQ(lines[1], "nrows 520");
    // The first letter tells the two row layouts apart: REALIZ03 and OPCON hold codes, 2 + 2 x 700
    // = 1402 characters a row, while PROBAB12 and maxprob hold values 8 characters wide, 5600 a
    // row.
    const bool codes = name[0] == 'R' || name[0] == 'O';
    EXPECT_EQ(lines.back().size(), codes ? 2u + 2u * COLUMNS : 8u * COLUMNS);
  }
  EXPECT_EQ(crlf_lines(one.files.at("proportions.txt")).back(), " Valid:           3");
}

TEST(LargeRaster, SkippedFilesLeaveTheOthersAsTheyAre) {
  const std::string parameters = model_parameters(3, 77, 4, 30, 20, 4);
  const std::string samples = scattered_samples(30, 20, 3);
  const Outcome all = run_case(parameters, samples, {});
  ASSERT_EQ(all.result.exit_status, 0) << all.result.standard_error;
  for (const std::string option : {"--no-realization-files", "--no-probability-files"}) {
    SCOPED_TRACE(option);
    const std::string skipped = option == "--no-realization-files" ? "REALIZ" : "PROBAB";
    for (const std::string threads : {"1", "3"}) {
      const Outcome run = run_case(parameters, samples, {option, "--threads", threads});
      EXPECT_EQ(run.result.exit_status, 0) << run.result.standard_error;
      EXPECT_EQ(run.result.standard_output, all.result.standard_output);
      std::map<std::string, std::string> expected;
      for (const auto& [name, bytes] : all.files) {
        // With start 0, rfind matches only at the beginning of the name, so this drops the skipped
        // kind and keeps the rest, inputs included. A skipped file that is still written, or
        // another one lost or changed, makes the maps unequal.
        if (name.rfind(skipped, 0) != 0) expected[name] = bytes;
      }
      EXPECT_TRUE(run.files == expected) << "threads " << threads;
    }
  }
}

// One realization of a raster of several blocks of rows: its start, its
// class counts and the end phase shared by the threads; and the phase times,
// asked for, go to their own file and change nothing else.
TEST(LargeRaster, OneRealizationSharedByThreadsWritesTheSameBytes) {
  constexpr std::int32_t COLUMNS = 800;
  constexpr std::int32_t ROWS = 700;
  const std::string parameters = model_parameters(4, 97, 1, COLUMNS, ROWS, 5);
  const std::string samples = scattered_samples(COLUMNS, ROWS, 4);
  const Outcome one = run_case(parameters, samples, {"--threads", "1"});
  ASSERT_EQ(one.result.exit_status, 0) << one.result.standard_error;
  const TempDir times;
  const fs::path times_file = times / "phases.txt";
  ASSERT_EQ(::setenv("CATFIELD_PHASE_TIMES", times_file.c_str(), 1), 0);
  const Outcome five = run_case(parameters, samples, {"--threads", "5"});
  ::unsetenv("CATFIELD_PHASE_TIMES");
  EXPECT_EQ(five.result.exit_status, 0) << five.result.standard_error;
  EXPECT_EQ(one.result.standard_output, five.result.standard_output);
  EXPECT_EQ(one.result.standard_error, five.result.standard_error);
  EXPECT_TRUE(one.files == five.files) << "the files differ between 1 and 5 threads";
  const std::string report = read_file(times_file);
  for (const char* phase : {"reading ", "realization_start ", "random_path ", "visits ",
                            "statistics ", "end_phase ", "writing ", "run "}) {
    EXPECT_NE(report.find(phase), std::string::npos) << phase << " in\n" << report;
  }
}

}  // namespace
}  // namespace catfield::testing
