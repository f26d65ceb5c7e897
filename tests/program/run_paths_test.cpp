// Where a run reads and writes: -C DIR runs it in DIR from anywhere,
// --output-dir keeps the results apart from the inputs, both with the same
// bytes as a run in place; an output directory that cannot take files stops
// the run before its first realization; and a GIS file given as the sample
// raster is named for what it is.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "output/output_test_support.h"
#include "support/test_support.h"

namespace catfield::testing {
namespace {

namespace fs = std::filesystem;

// Two classes, three realizations on a 6 x 5 grid.
const fs::path CASE = fs::path(CATFIELD_GOLDEN_DIR) / "two-classes";

std::map<std::string, std::string> inputs() {
  return read_directory(CASE / "input");
}

// The files of the run in place, stdout.txt and the like left out.
std::map<std::string, std::string> expected_results() {
  std::map<std::string, std::string> files = read_directory(CASE / "expected");
  for (const char* name : {"stdout.txt", "exit_code.txt"}) files.erase(name);
  return files;
}

TEST(RunPaths, ResultsGoWhereTheOptionsSayWithTheBytesOfARunInPlace) {
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    const char* inputs;   // within the scratch directory
    const char* started;  // where the program starts
    const char* results;  // where the results must appear
  };
  const std::vector<Case> cases{
      {"-C", {"-C", "../run"}, "run", "elsewhere", "run"},
      {"-C twice, the second within the first",
       {"-C", "..", "-C", "run"},
       "run",
       "elsewhere",
       "run"},
      {"--output-dir", {"--output-dir", "../results"}, "run", "run", "results"},
      {"-C with --output-dir taken in it",
       {"--threads", "2", "--output-dir", "../results", "-C", "../run"},
       "run",
       "elsewhere",
       "results"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir base;
    for (const char* directory : {"run", "elsewhere", "results"}) {
      fs::create_directory(base / directory);
    }
    for (const auto& [name, bytes] : inputs()) write_file(base / c.inputs / name, bytes);
    RunOptions options;
    options.arguments = c.arguments;
    const RunResult result = run_program(base / c.started, options);
    EXPECT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_EQ(result.standard_output, read_file(CASE / "expected" / "stdout.txt"));
    // Only the drift warning of this small case's realizations, as in place.
    EXPECT_EQ(result.standard_error.rfind("catfield: warning: class proportions drift", 0), 0U)
        << result.standard_error;
    EXPECT_EQ(std::count(result.standard_error.begin(), result.standard_error.end(), '\n'), 1);

    auto expected = expected_results();
    if (std::string(c.results) == c.inputs) {
      for (const auto& [name, bytes] : inputs()) expected[name] = bytes;
    } else {
      EXPECT_EQ(read_directory(base / c.inputs), inputs()) << "the input directory changed";
    }
    EXPECT_EQ(read_directory(base / c.results), expected);
    EXPECT_EQ(entry_names(base / c.results).size(), expected.size()) << "a temporary file is left";
    if (std::string(c.started) == "elsewhere") {
      EXPECT_TRUE(fs::is_empty(base / "elsewhere"));
    }
  }
}

TEST(RunPaths, AnOutputDirectoryThatCannotTakeFilesStopsTheRunBeforeItsFirstRealization) {
  TempDir base;
  for (const auto& [name, bytes] : inputs()) write_file(base / name, bytes);
  fs::create_directory(base / "locked");
  fs::permissions(base / "locked", fs::perms::owner_read | fs::perms::owner_exec);
  struct Case {
    std::string directory;
    std::string message;
    bool as_superuser;  // whether the case holds for the superuser too
  };
  const std::vector<Case> cases{
      {"locked", "cannot create files in locked: Permission denied", false},
      // sysfs takes no new file from anyone.
      {"/sys/kernel", "cannot create files in /sys/kernel: Permission denied", true},
      {"missing", "cannot create files in missing: No such file or directory", true},
      {"SAMPLES.TXT", "cannot create files in SAMPLES.TXT: Not a directory", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.directory);
    if (geteuid() == 0 && !c.as_superuser) continue;  // the superuser writes anywhere
    if (c.directory.starts_with("/sys") && !fs::is_directory(c.directory)) continue;
    RunOptions options;
    options.arguments = {"--output-dir", c.directory};
    const RunResult result = run_program(base.path(), options);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.standard_error, "catfield: " + c.message + "\n");
    EXPECT_EQ(result.standard_output, "") << "a realization ran";
    EXPECT_EQ(read_directory(base.path()), inputs());
  }
  fs::permissions(base / "locked", fs::perms::owner_all);
  EXPECT_TRUE(fs::is_empty(base / "locked"));
}

TEST(RunPaths, AGisFileGivenAsTheSampleRasterIsNamedWithTheToolThatConvertsIt) {
  using namespace std::string_literals;
  const std::string tiff =
      "the file is a GeoTIFF (or other TIFF) raster, not a sample raster: catfield-import "
      "converts it (rename it to map.tif, then run catfield-import map.tif)";
  const std::vector<std::pair<std::string, std::string>> cases{
      {"II*\0\x08\0\0\0\x0f\0"s, tiff},
      {"MM\0*\0\0\0\x08"s, tiff},
      {"II+\0\x08\0\0\0"s, tiff},
      {"\0\0\x27\x0a\0\0\0\0\0\0\0\0"s,
       "the file is the main part (.shp) of a shapefile, not a sample raster: catfield-import "
       "converts the points of a shapefile (rename it to points.shp, beside its .shx and .dbf "
       "files of the same name, then run catfield-import points.shp)"},
      {"SQLite format 3\0\x10\0\x01\x01"s + std::string(48, '\0') + "GPKG",
       "the file is a GeoPackage (an SQLite database), not a sample raster: catfield-import "
       "converts its raster or point layer (rename it to data.gpkg, then run catfield-import "
       "data.gpkg)"},
  };
  for (const auto& [bytes, message] : cases) {
    SCOPED_TRACE(message);
    TempDir dir;
    write_file(dir / "PARAMETERS.TXT", inputs().at("PARAMETERS.TXT"));
    write_file(dir / "SAMPLES.TXT", bytes);
    const RunResult result = run_program(dir.path());
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.standard_error, "catfield: SAMPLES.TXT: " + message + "\n");
    EXPECT_EQ(result.standard_output, "");
  }
}

}  // namespace
}  // namespace catfield::testing
