// The five programs fail alike: a mistake on the command line or a failure
// while running is one line on standard error, led by the program's name, and
// exit status 1; nothing is written to standard output. They share -C DIR and
// --version too.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace catfield {
namespace {

using testing::RunOptions;
using testing::TempDir;

// Pairs the path of a program to start with the name it must print about itself. The first five
// tests run the programs below through the helper run(), which starts one in an empty directory
// and hands back its exit status and both output streams to compare. The last two tests build
// their own directory trees and step lists instead, because there the steps need input files and
// the results of an earlier step.
struct ProgramCase {
  std::string program;  // empty: catfield
  std::string name;
};

// The names are spelled out because messages are compared with them, whatever path the build gives
// the binary. A program added here enters the loops below, but not the step lists of the last two
// tests.
const std::vector<ProgramCase> PROGRAMS{{"", "catfield"},
                                        {CATFIELD_ESTIMATE_BINARY, "catfield-estimate"},
                                        {CATFIELD_REPORT_BINARY, "catfield-report"},
                                        {CATFIELD_EXPORT_BINARY, "catfield-export"},
                                        {CATFIELD_IMPORT_BINARY, "catfield-import"}};

// The directory is new and empty for each call, so the program finds no input files and nothing
// passes from one call to the next. The result holds the output as strings and stays usable after
// the directory is removed on return.
testing::RunResult run(const ProgramCase& program, std::vector<std::string> arguments) {
  TempDir dir;
  RunOptions options;
  options.program = program.program;
  options.arguments = std::move(arguments);
  return testing::run_program(dir.path(), options);
}

TEST(ProgramErrors, AnUnknownOptionIsOneLineAndStatusOneInEveryProgram) {
  for (const ProgramCase& program : PROGRAMS) {
    const testing::RunResult result = run(program, {"--no-such-option"});
    // The wording differs in this one word between catfield and the tools; the rest of the line is
    // compared exactly.
    const std::string what = program.name == "catfield" ? "argument" : "option";
    EXPECT_EQ(result.exit_status, 1) << program.name;
    EXPECT_EQ(result.standard_error, program.name + ": unknown " + what +
                                         " \"--no-such-option\" (see " + program.name +
                                         " --help)\n");
    EXPECT_EQ(result.standard_output, "") << program.name;
  }
}

TEST(ProgramErrors, AMissingInputIsOneLineNamingItAndStatusOneInEveryProgram) {
  for (const ProgramCase& program : PROGRAMS) {
    // With no arguments and an empty directory, what is missing differs by program, so the checks
    // cover the shape of the message: the prefix and the single line.
    const testing::RunResult result = run(program, {});
    EXPECT_EQ(result.exit_status, 1) << program.name;
    EXPECT_EQ(result.standard_error.rfind(program.name + ": ", 0), 0u) << result.standard_error;
    // The first newline must be the last character. On empty output find gives npos and size() - 1
    // wraps round to the same value, so it is the prefix check above that rules out an empty
    // message.
    EXPECT_EQ(result.standard_error.find('\n'), result.standard_error.size() - 1)
        << result.standard_error;
  }
}

TEST(ProgramErrors, HelpGoesToStandardOutputWithStatusZero) {
  for (const ProgramCase& program : PROGRAMS) {
    const testing::RunResult result = run(program, {"--help"});
    EXPECT_EQ(result.exit_status, 0) << program.name;
    EXPECT_NE(result.standard_output.find(program.name), std::string::npos) << program.name;
    EXPECT_EQ(result.standard_error, "") << program.name;
  }
}

TEST(ProgramOptions, VersionIsOneLineWithStatusZeroInEveryProgram) {
  for (const ProgramCase& program : PROGRAMS) {
    // Whatever else the command line holds: --version answers first.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--version"}, {"-C", "no-such-directory", "--version"}}) {
      // The second list would fail on its directory if -C were acted on first, so status 0 shows
      // that --version wins over it.
      const testing::RunResult result = run(program, arguments);
      EXPECT_EQ(result.exit_status, 0) << program.name;
      EXPECT_EQ(result.standard_output, program.name + " " + CATFIELD_VERSION + "\n");
      EXPECT_EQ(result.standard_error, "") << program.name;
    }
  }
}

TEST(ProgramOptions, ADirectoryThatCannotBeEnteredIsOneLineInEveryProgram) {
  for (const ProgramCase& program : PROGRAMS) {
    // The second case shows that --help, unlike --version, does not come before entering the
    // directory, and that DIR may be attached to -C. In the third, -C has no value and is reported
    // although --help stands before it. The list is built inside the loop because that message
    // contains the program's name.
    for (const auto& [arguments, message] :
         std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{"-C", "no-such-directory"},
              "-C no-such-directory: cannot enter the directory: No such file or directory"},
             {{"-Cno-such-directory", "--help"},
              "-C no-such-directory: cannot enter the directory: No such file or directory"},
             {{"--help", "-C"}, "-C: a directory is missing (see " + program.name + " --help)"}}) {
      const testing::RunResult result = run(program, arguments);
      EXPECT_EQ(result.exit_status, 1) << program.name;
      EXPECT_EQ(result.standard_error, program.name + ": " + message + "\n");
      EXPECT_EQ(result.standard_output, "") << program.name;
    }
  }
}

// Every program started elsewhere runs in the directory of -C: its relative
// paths are taken there, its results appear there, and the directory it was
// started in stays empty.
TEST(ProgramOptions, EveryProgramRunsInTheDirectoryOfC) {
  namespace fs = std::filesystem;
  TempDir base;
  const fs::path run_dir = base / "run";
  const fs::path points_dir = base / "points";
  const fs::path elsewhere = base / "elsewhere";
  for (const fs::path& directory : {run_dir, run_dir / "gis", points_dir, elsewhere}) {
    fs::create_directories(directory);
  }
  for (const char* name : {"PARAMETERS.TXT", "SAMPLES.TXT"}) {
    fs::copy_file(testing::source_path("tests/golden/two-classes/input") / name, run_dir / name);
  }
  // The import step has a directory of its own because run already holds a SAMPLES.TXT, which
  // would pass for its result.
  testing::write_file(points_dir / "points.csv", "x,y,class\n5,5,1\n15,5,2\n5,15,2\n");

  struct Step {
    std::string program;
    std::vector<std::string> arguments;
    fs::path made;  // a file the step writes
  };
  // catfield comes first because the export step reads the OPCON.TXT it writes. The steps also
  // vary the option: separate, attached as -C../run, and after the other arguments.
  const std::vector<Step> steps{
      {"", {"-C", "../run"}, run_dir / "OPCON.TXT"},
      {CATFIELD_ESTIMATE_BINARY,
       {"-C", "../run", "--output", "FITTED.TXT"},
       run_dir / "FITTED.TXT"},
      {CATFIELD_REPORT_BINARY, {"-C../run"}, run_dir / "report" / "report.html"},
      {CATFIELD_EXPORT_BINARY,
       {"-C", "../run", "--output-dir", "gis", "OPCON.TXT"},
       run_dir / "gis" / "OPCON.tif"},
      {CATFIELD_IMPORT_BINARY,
       {"points.csv", "--cell-size", "10", "-C", "../points"},
       points_dir / "SAMPLES.TXT"},
  };
  for (const Step& step : steps) {
    RunOptions options;
    options.program = step.program;
    options.arguments = step.arguments;
    const testing::RunResult result = testing::run_program(elsewhere, options);
    EXPECT_EQ(result.exit_status, 0) << step.made << ": " << result.standard_error;
    EXPECT_TRUE(fs::is_regular_file(step.made)) << step.made;
    EXPECT_TRUE(fs::is_empty(elsewhere)) << step.made;
  }
}

// Every program writes where its output directory option says, reading its
// inputs where it starts: the input directory keeps only its inputs.
TEST(ProgramOptions, EveryProgramWritesIntoItsOutputDirectory) {
  namespace fs = std::filesystem;
  TempDir base;
  const fs::path run_dir = base / "run";
  const fs::path results = base / "results";
  fs::create_directories(run_dir);
  for (const char* name : {"PARAMETERS.TXT", "SAMPLES.TXT"}) {
    fs::copy_file(testing::source_path("tests/golden/two-classes/input") / name, run_dir / name);
  }
  testing::write_file(run_dir / "points.csv", "x,y,class\n5,5,1\n15,5,2\n5,15,2\n");
  // catfield's results go to `finished`, which the tools then read as a run
  // directory (the report reads the run's inputs there too).
  const fs::path finished = base / "finished";
  fs::create_directories(finished);
  for (const char* name : {"PARAMETERS.TXT", "SAMPLES.TXT"}) {
    fs::copy_file(run_dir / name, finished / name);
  }
  struct Step {
    std::string program;
    std::vector<std::string> arguments;
    std::vector<fs::path> made;  // in the output directory
  };
  // catfield comes first, since export and report read what it leaves in finished. PARAMETERS.TXT
  // from estimate and SAMPLES.TXT from import share their names with inputs, so the listing of
  // run_dir could not show them landing there; their absence from results would.
  const std::vector<Step> steps{
      {"", {"--output-dir", "../finished"}, {"OPCON.TXT", "REALIZ03.TXT", "proportions.txt"}},
      {CATFIELD_ESTIMATE_BINARY,
       {"--output-dir", "../results", "--report", "fit.txt"},
       {"PARAMETERS.TXT", "fit.txt"}},
      {CATFIELD_IMPORT_BINARY,
       {"points.csv", "--cell-size", "10", "--output-dir", "../results"},
       {"SAMPLES.TXT", "LEGEND.TXT", "GEOREFERENCE.json"}},
      {CATFIELD_EXPORT_BINARY, {"--output-dir", "../results", "../finished"}, {"OPCON.tif"}},
      {CATFIELD_REPORT_BINARY,
       {"--output", "../results/report", "../finished"},
       {"report/report.html"}},
  };
  for (const Step& step : steps) {
    // A new results directory for each step, removed at its end, keeps a file of one step from
    // satisfying the check of another.
    fs::create_directories(results);
    RunOptions options;
    options.program = step.program;
    options.arguments = step.arguments;
    const testing::RunResult result = testing::run_program(run_dir, options);
    EXPECT_EQ(result.exit_status, 0) << step.arguments.front() << ": " << result.standard_error;
    const fs::path where = step.program.empty() ? finished : results;
    for (const fs::path& made : step.made) EXPECT_TRUE(fs::is_regular_file(where / made)) << made;
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(run_dir)) {
      names.push_back(entry.path().filename().string());
    }
    // directory_iterator gives no fixed order. Byte order puts capitals before small letters,
    // hence points.csv last.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"PARAMETERS.TXT", "SAMPLES.TXT", "points.csv"}));
    fs::remove_all(results);
  }
}

}  // namespace
}  // namespace catfield
