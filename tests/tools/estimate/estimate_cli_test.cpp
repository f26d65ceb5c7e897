// catfield-estimate as a user runs it: options, messages, exit status and
// the files it writes or refuses to touch.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <sstream>

#include "common/georeference_sidecar.h"
#include "estimate_test_support.h"
#include "support/test_support.h"

namespace catfield::estimate {
namespace {

using catfield::testing::read_file;
using catfield::testing::run_program;
using catfield::testing::RunResult;
using catfield::testing::TempDir;
using catfield::testing::write_file;
using testing::sample_file_text;

// Six columns by three rows: 9 cells of class 1, 6 of class 2 and 3 unknown ones, written as 0 or
// -9999. The tests below rely on these sizes, for the default radius and for the warning about
// class 2.
const std::string SMALL_RASTER =
    sample_file_text({{1, 1, 2, 2, 0, 1}, {1, 0, 2, 2, 2, 1}, {-9999, 1, 1, 2, 1, 1}});

// Runs the estimator inside the test's own directory, so relative file names and default names
// such as SAMPLES.TXT resolve there.
RunResult run_estimate(const TempDir& directory, const std::vector<std::string>& arguments) {
  catfield::testing::RunOptions options;
  options.program = CATFIELD_ESTIMATE_BINARY;
  options.arguments = arguments;
  return run_program(directory.path(), options);
}

TEST(EstimateCli, HelpExplainsEveryOption) {
  const TempDir directory;
  const RunResult result = run_estimate(directory, {"--help"});
  EXPECT_EQ(result.exit_status, 0);
  for (const char* option :
       {"--output", "--report", "--force", "--seed", "--realizations", "--radius", "--grid",
        "--classes", "--model auto", "--model markov", "--model nugget", "--model empirical",
        "--cross-validate", "--direction all", "--direction rows", "--direction columns",
        "--anisotropy", "--shrink-rare-classes"}) {
    EXPECT_NE(result.standard_output.find(option), std::string::npos) << option;
  }
  // Asking for help must not leave an output file behind.
  EXPECT_TRUE(catfield::testing::read_directory(directory.path()).empty());
}

TEST(EstimateCli, WritesAParameterFileAndAReport) {
  const TempDir directory;
  write_file(directory / "SAMPLES.TXT", SMALL_RASTER);
  const RunResult result = run_estimate(
      directory, {"--radius", "4", "--seed", "777", "--realizations", "5", "--grid", "30", "20"});
  ASSERT_EQ(result.exit_status, 0) << result.standard_error;
  const std::string parameters = read_file(directory / "PARAMETERS.TXT");
  // The file opens with K, the seed and the number of realizations, here 2, 777 and 5.
  EXPECT_EQ(parameters.rfind("2 777 5 ", 0), 0u) << parameters;
  EXPECT_NE(parameters.find("\n30 20 "), std::string::npos);
  // The line of lag blocks and search radius. Without --anisotropy the two are equal.
  EXPECT_NE(parameters.find("\n4 4 "), std::string::npos);
  EXPECT_NE(parameters.find("\n4\n"), std::string::npos);
  EXPECT_NE(result.standard_output.find("pairs of known cells by lag"), std::string::npos);
  EXPECT_NE(result.standard_output.find("fitted mean length"), std::string::npos);
  // The default model is chosen by cross-validation, and the report says how.
  EXPECT_NE(result.standard_output.find("chosen by cross-validation"), std::string::npos);
  EXPECT_NE(result.standard_output.find("\nmarkov   "), std::string::npos);
  EXPECT_NE(result.standard_output.find("\nnugget   "), std::string::npos);
  EXPECT_NE(result.standard_output.find("\nempirical   "), std::string::npos);
  EXPECT_NE(result.standard_output.find("\nchosen: "), std::string::npos);
  // Only 6 cells of class 2: too few to trust, said on both channels.
  EXPECT_NE(result.standard_error.find("warning: class 2 has only 6 known cells"),
            std::string::npos)
      << result.standard_error;
  EXPECT_NE(result.standard_output.find("warning: class 2"), std::string::npos);

  // PARAMETERS.TXT exists from the first run, but no --force is needed because both outputs have
  // new names. With a report file given, standard output has to stay empty.
  const RunResult to_file = run_estimate(directory, {"--output", "P2.TXT", "--report", "R.TXT"});
  ASSERT_EQ(to_file.exit_status, 0) << to_file.standard_error;
  EXPECT_TRUE(to_file.standard_output.empty());
  EXPECT_NE(read_file(directory / "R.TXT").find("catfield-estimate report"), std::string::npos);
  // The default radius on a 6 x 3 raster is its largest side less one.
  EXPECT_NE(read_file(directory / "P2.TXT").find("\n5 5 "), std::string::npos);
}

// The radius in map units, taken in the cells of an import's georeference.
TEST(EstimateCli, RadiusInMapUnitsTakesTheCellsOfTheGeoreference) {
  const TempDir directory;
  write_file(directory / "SAMPLES.TXT", SMALL_RASTER);
  // Map units cannot be turned into cells without a cell size, so the option is refused while the
  // raster stands alone.
  const RunResult without = run_estimate(directory, {"--radius-m", "90"});
  EXPECT_EQ(without.exit_status, 1);
  EXPECT_NE(without.standard_error.find("--radius-m needs the GEOREFERENCE.json"),
            std::string::npos)
      << without.standard_error;
  catfield::tools::RunGeoreference georeference;
  georeference.samples_file = "SAMPLES.TXT";
  georeference.source = "map.tif";
  georeference.columns = 6;
  georeference.rows = 3;
  georeference.x_upper_left = 1000.0;
  georeference.y_upper_left = 2000.0;
  georeference.cell_size = 30.0;
  // The fingerprint is taken from the same text that was written as SAMPLES.TXT, which ties the
  // georeference to this raster.
  georeference.samples_fingerprint = catfield::tools::file_fingerprint(SMALL_RASTER);
  write_file(directory / "GEOREFERENCE.json", catfield::tools::format_georeference(georeference));
  // This georeference lists no classes, so K is given on the command line.
  const RunResult result = run_estimate(directory, {"--radius-m", "90", "--classes", "2"});
  ASSERT_EQ(result.exit_status, 0) << result.standard_error;
  EXPECT_NE(read_file(directory / "PARAMETERS.TXT").find("\n3 3 "), std::string::npos)
      << "90 map units of 30 are 3 cells";
  // PARAMETERS.TXT now exists and --force is absent, yet the message has to be about the two
  // radius options: the clash is reported before the existing file.
  const RunResult both = run_estimate(directory, {"--radius-m", "90", "--radius", "3"});
  EXPECT_EQ(both.exit_status, 1);
  EXPECT_NE(both.standard_error.find("--radius and --radius-m: give one"), std::string::npos);
  // 1e9 map units are some 33 million cells, far above the limit of 1000. With --force the
  // existing parameter file cannot be the reason for the refusal.
  const RunResult far = run_estimate(directory, {"--radius-m", "1e9", "--force"});
  EXPECT_EQ(far.exit_status, 1);
  EXPECT_NE(far.standard_error.find("the radius must be 1 to 1000 cells"), std::string::npos)
      << far.standard_error;
}

// Four 20 x 20 blocks of two classes: runs some 27 cells long, which a
// radius of 2 cannot see change.
TEST(EstimateCli, ARadiusFarShorterThanTheFittedMeanLengthsIsWarnedWithOneToGive) {
  const TempDir directory;
  std::vector<std::vector<std::int32_t>> rows(40, std::vector<std::int32_t>(40));
  for (std::size_t r = 0; r < 40; ++r) {
    // Integer division gives the block numbers. Row 5, column 25 is 0 + 1, so class 2; row 25,
    // column 25 is 1 + 1 = 2, even, so class 1 again.
    for (std::size_t c = 0; c < 40; ++c)
      rows[r][c] = 1 + static_cast<std::int32_t>((r / 20 + c / 20) % 2);
  }
  write_file(directory / "SAMPLES.TXT", sample_file_text(rows));
  // A third of 26.9 is about 9, and the radius 2 is below it. The advised radius is the mean
  // length rounded up to 27. Giving --classes avoids the warning about a guessed K, which would
  // break the exact comparison of standard error.
  const RunResult short_radius =
      run_estimate(directory, {"--model", "markov", "--radius", "2", "--classes", "2"});
  ASSERT_EQ(short_radius.exit_status, 0) << short_radius.standard_error;
  EXPECT_EQ(short_radius.standard_error,
            "catfield-estimate: warning: the search radius of 2 cells is less than a third of "
            "the fitted mean lengths (class 1: 26.9, class 2: 26.9 cells): the chain is fitted "
            "to lags over which these classes barely change; give --radius 27 or more\n");
  // The radius 19 is above that third, so nothing may be said at all. The first run left a
  // parameter file, hence --force.
  const RunResult long_radius =
      run_estimate(directory, {"--model", "markov", "--radius", "19", "--classes", "2", "--force"});
  ASSERT_EQ(long_radius.exit_status, 0) << long_radius.standard_error;
  EXPECT_EQ(long_radius.standard_error, "");
}

TEST(EstimateCli, ExistingFilesAreReplacedOnlyWithForce) {
  const TempDir directory;
  write_file(directory / "SAMPLES.TXT", SMALL_RASTER);
  // A content that the estimator would not write, so any change to the file shows.
  write_file(directory / "PARAMETERS.TXT", "mine\n");
  const RunResult refused = run_estimate(directory, {});
  EXPECT_EQ(refused.exit_status, 1);
  EXPECT_NE(refused.standard_error.find("PARAMETERS.TXT exists; give --force"), std::string::npos)
      << refused.standard_error;
  EXPECT_EQ(read_file(directory / "PARAMETERS.TXT"), "mine\n");

  write_file(directory / "REPORT.TXT", "keep\n");
  // The output name is free and only the report is in the way. The run must still write neither,
  // which the check for NEW.TXT shows.
  const RunResult report_refused =
      run_estimate(directory, {"--output", "NEW.TXT", "--report", "REPORT.TXT"});
  EXPECT_EQ(report_refused.exit_status, 1);
  EXPECT_EQ(read_file(directory / "REPORT.TXT"), "keep\n");
  EXPECT_FALSE(std::filesystem::exists(directory / "NEW.TXT"));

  // A symbolic link planted under the output name is not followed.
  std::filesystem::create_symlink(directory / "TARGET.TXT", directory / "LINK.TXT");
  EXPECT_EQ(run_estimate(directory, {"--output", "LINK.TXT"}).exit_status, 1);
  EXPECT_FALSE(std::filesystem::exists(directory / "TARGET.TXT"));

  const RunResult forced = run_estimate(directory, {"--force"});
  ASSERT_EQ(forced.exit_status, 0) << forced.standard_error;
  // The defaults after K: seed 12345 and 20 realizations.
  EXPECT_EQ(read_file(directory / "PARAMETERS.TXT").rfind("2 12345 20 ", 0), 0u);
}

// Every output place is checked before anything is written: a report that
// cannot be placed leaves no parameter file (nor replaces an earlier one),
// and two spellings of one place are one place.
TEST(EstimateCli, EveryOutputPlaceIsCheckedBeforeAnyIsWritten) {
  struct Case {
    std::vector<std::string> arguments;
    std::string error;  // part of the one line on standard error
  };
  // The names refer to the directory built in the loop: folder is a directory, here is a link to
  // the directory itself, and link.TXT and hard.TXT both lead to SAMPLES.TXT. Comparing path texts
  // would miss most of these clashes, so the program has to compare the files behind them. Most
  // cases give --force, which shows that it does not lift these refusals.
  const std::vector<Case> cases{
      {{"--output", "NEW.TXT", "--report", "missing/r.txt"},
       "missing/r.txt: cannot be written: the directory missing "
       "does not exist"},
      {{"--force", "--report", "missing/r.txt"}, "the directory missing does not exist"},
      {{"--force", "--report", "SAMPLES.TXT/r.txt"}, "SAMPLES.TXT is not a directory"},
      {{"--force", "--report", "folder"}, "folder: is a directory, which is never replaced"},
      {{"--force", "--output", "folder"}, "folder: is a directory, which is never replaced"},
      {{"--force", "--report", "here/PARAMETERS.TXT"}, "--report and --output name the same file"},
      {{"--force", "--output", "here/R.TXT", "--report", "R.TXT"},
       "--report and --output name the same file"},
      {{"--force", "--output", "here/SAMPLES.TXT"},
       "here/SAMPLES.TXT: is the raster to learn from, SAMPLES.TXT: not writing over it"},
      {{"--force", "--output", "P.TXT", "--report", "./SAMPLES.TXT"},
       "is the raster to learn from"},
      // Directories that take no new file, for the superuser too (sysfs).
      {{"--output", "/sys/kernel/PARAMETERS.TXT"},
       "cannot create files in /sys/kernel: Permission denied"},
      {{"--force", "--report", "/sys/kernel/report.txt"},
       "cannot create files in /sys/kernel: Permission denied"},
      // The file read, not the name it was read through.
      {{"--force", "--output", "SAMPLES.TXT", "link.TXT"},
       "SAMPLES.TXT: is the raster to learn from, link.TXT: not writing over it"},
      {{"--force", "--output", "SAMPLES.TXT", "hard.TXT"},
       "SAMPLES.TXT: is the raster to learn from, hard.TXT: not writing over it"},
  };
  for (const Case& test : cases) {
    // A fresh directory for each case, so that files left by one cannot hide or cause a failure in
    // the next.
    const TempDir directory;
    write_file(directory / "SAMPLES.TXT", SMALL_RASTER);
    write_file(directory / "PARAMETERS.TXT", "mine\n");
    std::filesystem::create_directory(directory / "folder");
    // The target is relative, so here/PARAMETERS.TXT is another spelling of PARAMETERS.TXT in the
    // same directory.
    std::filesystem::create_directory_symlink(".", directory / "here");
    std::filesystem::create_symlink("SAMPLES.TXT", directory / "link.TXT");
    std::filesystem::create_hard_link(directory / "SAMPLES.TXT", directory / "hard.TXT");
    const RunResult result = run_estimate(directory, test.arguments);
    std::string what;
    for (const std::string& argument : test.arguments) what += argument + " ";
    EXPECT_EQ(result.exit_status, 1) << what;
    EXPECT_NE(result.standard_error.find(test.error), std::string::npos)
        << what << ": " << result.standard_error;
    // The first line break is also the last character, so the message is exactly one line.
    EXPECT_EQ(result.standard_error.find('\n'), result.standard_error.size() - 1) << what;
    EXPECT_EQ(read_file(directory / "PARAMETERS.TXT"), "mine\n") << what;
    EXPECT_EQ(read_file(directory / "SAMPLES.TXT"), SMALL_RASTER) << what;
    // The listing also catches leftovers that no other check names, such as a temporary file.
    // Directory order is not specified, hence the sort, which puts capitals before small letters.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory.path())) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"PARAMETERS.TXT", "SAMPLES.TXT", "folder",
                                               "hard.TXT", "here", "link.TXT"}))
        << what;
  }
}

// A report that cannot be written (here: past the file size limit, after
// the parameter file went through) leaves the parameter file's name as it
// was, with and without --force.
TEST(EstimateCli, AFailedReportLeavesTheParameterFileAsItWas) {
  // First without an earlier parameter file, then with one that --force would allow to be
  // replaced.
  for (const bool earlier : {false, true}) {
    const TempDir directory;
    write_file(directory / "SAMPLES.TXT", SMALL_RASTER);
    if (earlier) write_file(directory / "PARAMETERS.TXT", "mine\n");
    catfield::testing::RunOptions options;
    options.program = CATFIELD_ESTIMATE_BINARY;
    options.arguments = {"--report", "R.TXT"};
    if (earlier) options.arguments.emplace_back("--force");
    // The limit lies between the two sizes, so the failure comes at the report, once the parameter
    // text has been written. A limit below 500 would fail too early to test the undoing; one above
    // 3000 would not fail.
    options.file_size_limit = 1000;  // the parameter file is about 500 bytes, the report 3000
    const RunResult result = run_program(directory.path(), options);
    EXPECT_EQ(result.exit_status, 1) << earlier;
    EXPECT_NE(result.standard_error.find("R.TXT"), std::string::npos) << result.standard_error;
    // An earlier file must keep its content; where there was none, the name must be free again.
    if (earlier) {
      EXPECT_EQ(read_file(directory / "PARAMETERS.TXT"), "mine\n");
    } else {
      EXPECT_FALSE(std::filesystem::exists(directory / "PARAMETERS.TXT"));
    }
    // The part of the report that fitted under the limit must not stay behind under the report's
    // name.
    EXPECT_FALSE(std::filesystem::exists(directory / "R.TXT"));
  }
}

TEST(EstimateCli, BadOptionsAndInputsAreNamedInOneLine) {
  struct Case {
    std::vector<std::string> arguments;
    std::string raster;  // empty: no SAMPLES.TXT
    std::string message;
    // The default lets a case leave this member out; just the case with a raster written by the
    // simulator names another file.
    std::string file = "SAMPLES.TXT";  // where the raster is written
  };
  // A small raster text is a line with columns and rows, a line of two more numbers, then the
  // codes. Thus in "3 1, 0 0, 1 0 0" there is one known cell and the default radius is 3 - 1 = 2,
  // the lag named in the message. A single row has no pairs along columns, which makes --direction
  // columns fail on known cells that would otherwise do.
  const std::vector<Case> cases = {
      {{"--colour"}, SMALL_RASTER, "unknown option \"--colour\" (see catfield-estimate --help)"},
      {{"--model", "kriging"},
       SMALL_RASTER,
       "--model: 'kriging' is none of auto, markov, nugget and empirical"},
      {{"--classes", "99"}, SMALL_RASTER, "--classes: \"99\" is not a whole number from 1 to 98"},
      {{"--classes", "1"},
       SMALL_RASTER,
       "SAMPLES.TXT: row 1, column 3: class 2 is above --classes 1"},
      {{"--direction", "up"}, SMALL_RASTER, "--direction: 'up'"},
      {{"--seed", "100"}, SMALL_RASTER, "--seed: 100 is even"},
      {{"--seed", "2091027"},
       SMALL_RASTER,
       "--seed: \"2091027\" is not a whole number from 1 to 2091025"},
      {{"--radius", "1001"},
       SMALL_RASTER,
       "--radius: \"1001\" is not a whole number from 1 to 1000"},
      {{"--radius", "3x"}, SMALL_RASTER, "--radius: \"3x\" is not a whole number from 1 to 1000"},
      {{"--realizations", "0"},
       SMALL_RASTER,
       "--realizations: \"0\" is not a whole number from 1 to 100000"},
      {{"--grid", "20"}, SMALL_RASTER, "--grid: a value is missing"},
      {{"--grid", "20", "0"},
       SMALL_RASTER,
       "--grid ROWS: \"0\" is not a whole number from 1 to 2147483647"},
      {{"--output"}, SMALL_RASTER, "--output: a value is missing"},
      {{"--report", "PARAMETERS.TXT"}, SMALL_RASTER, "name the same file"},
      {{"--force", "--report", "./PARAMETERS.TXT"}, SMALL_RASTER, "name the same file"},
      {{"A.TXT", "B.TXT"}, SMALL_RASTER, "more than one input raster"},
      {{}, "", "SAMPLES.TXT: cannot open"},
      {{}, "3 1\n0 0\n1 99 1\n", "SAMPLES.TXT: row 1, column 2: code 99"},
      {{}, "3 1\n0 0\n1 -5 1\n", "code -5"},
      {{}, "3 2\n0 0\n1 1 1\n", "SAMPLES.TXT line 3: the file ends before row 2"},
      {{}, "3 1\n0 0\n1 x 1\n", "SAMPLES.TXT line 3: \"x\" is not an integer (row 1, column 2)"},
      {{}, "3 1\n0 0\n0 0 -9999\n", "no known cell"},
      {{}, "3 1\n0 0\n1 0 0\n", "no two known cells lie within lag 2"},
      {{"--direction", "columns"}, "3 1\n0 0\n1 2 1\n", "along raster columns"},
      // A raster the simulator wrote: advice that works on it.
      {{"OPCON.TXT"},
       "ncols   3\r\nnrows   1\r\nxllcorner   0\r\nyllcorner   0\r\ncellsize   1\r\n"
       "NODATA_value   -9999\r\n 1 2 1\r\n",
       "OPCON.TXT line 1: \"ncols\" is not an integer (sample_columns); the file is a raster that "
       "catfield wrote, not a sample raster: turn it into one with catfield-export OPCON.TXT, then "
       "catfield-import OPCON.tif --output DIR/SAMPLES.TXT",
       "OPCON.TXT"},
  };
  for (const Case& c : cases) {
    const TempDir directory;
    // An empty text stands for no file at all, which gives the message that the raster cannot be
    // opened.
    if (!c.raster.empty()) write_file(directory / c.file, c.raster);
    const RunResult result = run_estimate(directory, c.arguments);
    EXPECT_EQ(result.exit_status, 1) << c.message;
    EXPECT_EQ(result.standard_error.rfind("catfield-estimate: ", 0), 0u) << result.standard_error;
    EXPECT_NE(result.standard_error.find(c.message), std::string::npos)
        << "expected '" << c.message << "' in: " << result.standard_error;
    // One line in total, so a bad option does not bring a second message or a usage text with it.
    EXPECT_EQ(std::count(result.standard_error.begin(), result.standard_error.end(), '\n'), 1)
        << result.standard_error;
    // A refused run must not leave a parameter file that a later simulation could pick up.
    EXPECT_FALSE(std::filesystem::exists(directory / "PARAMETERS.TXT")) << c.message;
  }
}

// The "TT" line (mean class proportions over the valid realizations) and
// the count of valid realizations of proportions.txt.
struct RunSummary {
  std::vector<double> means;
  // Stays -1 when the file has no such line, so a missing count cannot be taken for zero valid
  // realizations.
  std::int32_t valid = -1;
};

// Goes by the first word of each line and skips the lines it does not know, so other tables in the
// file do not matter. If a TT line appeared twice, the means of both would be appended.
RunSummary read_summary(const TempDir& directory) {
  RunSummary summary;
  std::istringstream text(read_file(directory / "proportions.txt"));
  std::string line;
  while (std::getline(text, line)) {
    std::istringstream fields(line);
    std::string first;
    fields >> first;
    if (first == "TT") {
      double mean = 0.0;
      while (fields >> mean) summary.means.push_back(mean);
    } else if (first == "Valid:") {
      fields >> summary.valid;
    }
  }
  return summary;
}

// Many classes: the default stays quick, writes the empirical table and says
// why, where fitting the chains would take minutes.
TEST(EstimateCli, ManyClassesWriteTheEmpiricalTableByDefaultAndSaySo) {
  const TempDir directory;
  std::string raster = "30 30\n0 0\n";
  for (int cell = 0; cell < 900; ++cell) {
    // Even cells are unknown. Odd ones take (cell * 7) % 25 + 1: cell 1 gives 8, cell 3 gives 22,
    // cell 25 gives 1. As 7 and 25 share no factor, the 450 odd cells hold each of the 25 classes
    // 18 times, which puts K above the limit of 20 without --classes.
    raster += std::to_string(cell % 2 == 0 ? 0 : (cell * 7) % 25 + 1);
    raster += cell % 30 == 29 ? "\n" : " ";
  }
  write_file(directory / "SAMPLES.TXT", raster);
  const RunResult result = run_estimate(directory, {"--report", "report.txt"});
  ASSERT_EQ(result.exit_status, 0) << result.standard_error;
  EXPECT_NE(result.standard_error.find(
                "catfield-estimate: warning: K = 25: --model auto fits the Markov chains for at "
                "most 20 classes"),
            std::string::npos)
      << result.standard_error;
  EXPECT_NE(read_file(directory / "report.txt")
                .find("model      empirical (pooled, smoothed pair frequencies), as --model auto "
                      "gives for more than 20 classes"),
            std::string::npos);
}

// A classes K keeps its shape: classes without a known cell, in a gap or at
// the top, get the proportion 0 and are never drawn.
TEST(EstimateCli, ClassesWithoutCellsKeepTheirPlaceAndAreNeverDrawn) {
  const TempDir directory;
  std::vector<std::vector<std::int32_t>> rows(12, std::vector<std::int32_t>(16, 0));
  // Every second row has known cells at columns 0, 3, 6, 9, 12 and 15, the first three of class 1
  // and the others of class 3. That is 18 cells each, so the proportions are exactly 0.5, and
  // class 2 is the gap.
  for (std::size_t r = 0; r < rows.size(); r += 2) {
    for (std::size_t c = 0; c < rows[r].size(); c += 3) rows[r][c] = c < 8 ? 1 : 3;
  }
  write_file(directory / "SAMPLES.TXT", sample_file_text(rows));
  const RunResult estimate = run_estimate(directory, {"--classes", "4", "--radius", "4"});
  ASSERT_EQ(estimate.exit_status, 0) << estimate.standard_error;
  for (const char* warning : {"warning: class 2 of 4 has no known cell: its proportion is 0",
                              "warning: class 4 of 4 has no known cell"}) {
    EXPECT_NE(estimate.standard_error.find(warning), std::string::npos) << estimate.standard_error;
  }
  // K was given, so the warning about a K guessed from the raster must not appear.
  EXPECT_EQ(estimate.standard_error.find("K = "), std::string::npos);
  const std::string parameters = read_file(directory / "PARAMETERS.TXT");
  EXPECT_EQ(parameters.rfind("4 12345 20 ", 0), 0u) << parameters;
  EXPECT_NE(parameters.find("\n0.5 0 0.5 0     marginal proportions\n"), std::string::npos)
      << parameters;

  // The simulator runs in the same directory and takes up the parameter file just written.
  const RunResult simulation = run_program(directory.path());
  ASSERT_EQ(simulation.exit_status, 0) << simulation.standard_error;
  const RunSummary summary = read_summary(directory);
  EXPECT_EQ(summary.valid, 20);
  ASSERT_EQ(summary.means.size(), 4u);
  // Means are indexed from 0, so these are classes 2 and 4. Exactly zero is asked for, since a
  // single drawn cell would raise the mean.
  EXPECT_EQ(summary.means[1], 0.0);
  EXPECT_EQ(summary.means[3], 0.0);
  // This looks for a space followed by a 2 anywhere in the file, header included. A raster with,
  // say, 20 columns would trip it even if class 2 were never drawn.
  EXPECT_EQ(read_file(directory / "OPCON.TXT").find(" 2"), std::string::npos);

  // Without --classes the count is the largest class, and the user is told.
  const TempDir second;
  write_file(second / "SAMPLES.TXT", sample_file_text(rows));
  const RunResult guessed = run_estimate(second, {"--radius", "4"});
  ASSERT_EQ(guessed.exit_status, 0) << guessed.standard_error;
  EXPECT_NE(guessed.standard_error.find("warning: K = 3, the largest class in SAMPLES.TXT; if the "
                                        "legend has more classes, give --classes K"),
            std::string::npos)
      << guessed.standard_error;
}

// A table with a fallback in it is written, said on standard error and in
// the exit status, and still simulates without a failed draw.
TEST(EstimateCli, FallbackTableIsSaidAndStillSimulates) {
  const TempDir directory;
  // The class-2 cell has no known cell within the radius.
  write_file(directory / "SAMPLES.TXT", "7 2\n0 0\n1 1 1 0 0 0 2\n1 0 1 0 0 0 0\n");
  for (const char* model : {"markov", "empirical", "auto"}) {
    const RunResult estimate =
        run_estimate(directory, {"--force", "--radius", "3", "--model", model});
    // Status 3 is neither success nor refusal: the table is written, but part of it rests on the
    // fallback.
    EXPECT_EQ(estimate.exit_status, 3) << model << ": " << estimate.standard_error;
    EXPECT_NE(estimate.standard_error.find("warning: class 2 has no pair of known cells within "
                                           "lag 3: its transitions cannot be estimated and its "
                                           "rows are the class proportions"),
              std::string::npos)
        << estimate.standard_error;
    const RunResult simulation = run_program(directory.path());
    ASSERT_EQ(simulation.exit_status, 0) << simulation.standard_error;
    EXPECT_EQ(read_summary(directory).valid, 20) << model;
    // Clears the outputs of this model, so that the summary read for the next one can only come
    // from its own run.
    for (const auto& entry : std::filesystem::directory_iterator(directory.path())) {
      if (entry.path().filename() != "SAMPLES.TXT") std::filesystem::remove(entry.path());
    }
  }
}

// On a sparse sample the raw pair frequencies have zero entries at many
// lags; the empirical table written must still let every draw succeed.
TEST(EstimateEndToEnd, EmpiricalTableOfASparseSampleGivesValidRealizations) {
  std::mt19937 generator(17);
  std::vector<std::vector<std::int32_t>> rows(45, std::vector<std::int32_t>(60, 0));
  for (std::size_t r = 0; r < rows.size(); ++r) {
    for (std::size_t c = 0; c < rows[r].size(); ++c) {
      // About 3 in 100 of the 2700 cells are known, some 81, and about 1 in 20 of those is of the
      // rare class 4, so only a handful of its pairs exist. The second draw happens just for known
      // cells.
      if (testing::next_uniform(generator) < 0.03) {
        rows[r][c] = testing::next_uniform(generator) < 0.05
                         ? 4
                         : 1 + static_cast<std::int32_t>((c / 7 + r / 11) % 3);
      }
    }
  }
  const TempDir directory;
  write_file(directory / "SAMPLES.TXT", sample_file_text(rows));
  const RunResult estimate = run_estimate(directory, {"--model", "empirical", "--report", "R.TXT"});
  ASSERT_EQ(estimate.exit_status, 0) << estimate.standard_error;
  const std::string report = read_file(directory / "R.TXT");
  // Lags without enough pairs of their own fill their rows from other lags, and the report has to
  // say so.
  EXPECT_NE(report.find("rows that borrowed from other lags"), std::string::npos);
  // The empirical table leads a simulation to other shares than the
  // sample's, which the report says beside them.
  EXPECT_NE(report.find("proportion  table's long-run share"), std::string::npos);
  EXPECT_NE(report.find("note: the table's long-run shares differ from the sample's by up to"),
            std::string::npos)
      << report;
  // A fitted chain keeps the sample's shares as its long-run ones.
  const RunResult chain =
      run_estimate(directory, {"--model", "markov", "--force", "--report", "M.TXT"});
  ASSERT_EQ(chain.exit_status, 0) << chain.standard_error;
  EXPECT_EQ(read_file(directory / "M.TXT").find("note: the table's long-run shares"),
            std::string::npos);
  const RunResult simulation = run_program(directory.path());
  ASSERT_EQ(simulation.exit_status, 0) << simulation.standard_error;
  EXPECT_EQ(read_summary(directory).valid, 20);
}

// The whole workflow on the bundled example: estimate from its samples, run
// the simulator with the result, and find every realization valid with
// class proportions close to those of the samples.
TEST(EstimateEndToEnd, BundledExampleSimulatesWithTheSampleProportions) {
  const TempDir directory;
  const std::string samples =
      read_file(catfield::testing::source_path("examples/basic/SAMPLES.TXT"));
  write_file(directory / "SAMPLES.TXT", samples);
  // No options at all: the model, the radius, the seed and the number of realizations are the
  // defaults, and the report goes to standard output.
  const RunResult estimate = run_estimate(directory, {});
  ASSERT_EQ(estimate.exit_status, 0) << estimate.standard_error;

  const RunResult simulation = run_program(directory.path());
  ASSERT_EQ(simulation.exit_status, 0) << simulation.standard_error;
  // The first and the last of the 20 default realizations, whose numbers are padded to two digits,
  // and the two summary files.
  for (const char* name : {"REALIZ01.TXT", "REALIZ20.TXT", "OPCON.TXT", "proportions.txt"}) {
    EXPECT_TRUE(std::filesystem::exists(directory / name)) << name;
  }

  // Class shares of the known cells of the sample raster.
  std::istringstream codes(samples);
  std::int32_t columns = 0;
  std::int32_t rows = 0;
  std::int32_t ignored = 0;
  // The first two numbers give the size; the other two of the header are not needed for the
  // shares.
  codes >> columns >> rows >> ignored >> ignored;
  // The example has three classes. A different example would need this size, the range below and
  // the final checks changed together.
  std::vector<double> shares(3, 0.0);
  double known = 0.0;
  for (std::int32_t n = 0; n < columns * rows; ++n) {
    std::int32_t code = 0;
    // Stops the test if the raster is shorter than its header says, instead of counting a failed
    // read as an unknown cell.
    ASSERT_TRUE(codes >> code);
    // Codes outside 1 to 3 mark unknown cells and stay out of the divisor too, as the estimator's
    // proportions are shares of the known cells.
    if (code >= 1 && code <= 3) {
      shares[static_cast<std::size_t>(code - 1)] += 1.0;
      known += 1.0;
    }
  }

  // The line "TT" holds the mean proportions over the valid realizations;
  // a failed draw would make its realization invalid.
  const RunSummary summary = read_summary(directory);
  ASSERT_EQ(summary.means.size(), 3u);
  for (std::size_t k = 0; k < 3; ++k) {
    // The tolerance is absolute: a share of 0.40 in the samples allows a mean from 0.35 to 0.45.
    // It leaves room for the scatter of 20 random realizations.
    EXPECT_NEAR(summary.means[k], shares[k] / known, 0.05) << "class " << k + 1;
  }
  EXPECT_EQ(summary.valid, 20);
}

}  // namespace
}  // namespace catfield::estimate
