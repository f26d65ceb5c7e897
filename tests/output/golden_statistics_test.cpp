// The writers and statistics replayed on the realizations of the golden runs:
// each case's expected REALIZnn.TXT files are read back, written again and
// counted, and every raster and summary file must come out as the case
// expects, byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include "core/limits.h"
#include "output/output_test_support.h"
#include "output/raster_files.h"
#include "output/statistics.h"
#include "output/summary_files.h"
#include "support/test_support.h"

namespace catfield {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;

// Replays the output stage without running a simulation: the expected realization rasters of a
// case are parsed back into a grid, written again and fed to the statistics, from which the
// probability and summary files are made. All files go to a temporary directory and are compared
// with the expected ones by name and by bytes. The first raster supplies the grid size, so it has
// to be read before the statistics are reset. Each case is a folder under the golden directory,
// and its name is the test parameter.
std::string two_digits(std::int32_t n) {
  std::string digits = std::to_string(n);
  if (n < 10) digits.insert(digits.begin(), '0');
  return digits;
}

// Reads the class codes of a realization raster back into `grid`; a "**"
// field is a cell outside the study area.
void read_realization(const fs::path& path, CategoryGrid& grid, std::int32_t& columns,
                      std::int32_t& rows) {
  std::istringstream in(read_file(path));
  std::string keyword;
  in >> keyword >> columns >> keyword >> rows;
  std::string line;
  // The first of the five calls only finishes the line that held the row count; the other four
  // skip whole lines.
  for (int i = 0; i < 5; ++i) std::getline(in, line);  // rest of the header
  for (std::int32_t r = 1; r <= rows; ++r) {
    std::getline(in, line);
    for (std::int32_t c = 1; c <= columns; ++c) {
      // Each code is two characters wide and the first starts at index 2, so column 3 is at
      // indexes 6 and 7. stoi skips a leading blank, so " 7" reads as 7.
      const std::string field = line.substr(2 * static_cast<std::size_t>(c), 2);
      grid.at(c, r) = field == "**" ? NODATA_VALUE : std::stoi(field);
    }
  }
}

// The cells of SAMPLES.TXT that are not outside the study area.
float count_study_area(const fs::path& samples) {
  std::istringstream in(read_file(samples));
  std::int32_t columns = 0;
  std::int32_t rows = 0;
  std::string line;
  in >> columns >> rows;
  std::getline(in, line);
  // The size line has been finished by the call before, so this one drops the line after it, and
  // the codes follow.
  std::getline(in, line);  // the line after the size
  std::int32_t count = 0;
  for (std::int32_t i = 0; i < columns * rows; ++i) {
    std::int32_t code = 0;
    in >> code;
    if (code != NODATA_VALUE) ++count;
  }
  return static_cast<float>(count);
}

class GoldenStatistics : public ::testing::TestWithParam<const char*> {};

TEST_P(GoldenStatistics, ReproducesEveryOutputFile) {
  const fs::path case_dir = fs::path(CATFIELD_GOLDEN_DIR) / GetParam();
  const fs::path expected = case_dir / "expected";
  SimulationParameters parameters{};
  // The seed stands between the two counts in the file and is read only to get past it.
  std::int32_t seed = 0;
  std::istringstream(read_file(case_dir / "input" / "PARAMETERS.TXT")) >> parameters.class_count >>
      seed >> parameters.realization_count;
  TempDir dir;
  auto statistics = std::make_unique<RealizationStatistics>();
  auto grid = std::make_unique<CategoryGrid>();
  for (std::int32_t r = 1; r <= parameters.realization_count; ++r) {
    read_realization(expected / ("REALIZ" + two_digits(r) + ".TXT"), *grid, parameters.grid_columns,
                     parameters.grid_rows);
    // The reset needs the grid size, which is known only once the first raster has been read; a
    // later reset would discard what has been counted.
    if (r == 1) reset_statistics(*statistics, parameters);
    // No number is passed, yet the files must come out as REALIZ01.TXT, REALIZ02.TXT and so on, so
    // each pass has to write exactly one, in order.
    write_realization_file(dir.path(), *grid, parameters.grid_columns, parameters.grid_rows);
    update_realization_statistics(*statistics, *grid, r, parameters);
  }

  for (std::int32_t k = 1; k <= parameters.class_count; ++k) {
    write_probability_file(dir.path(), *statistics, k, parameters.grid_columns,
                           parameters.grid_rows);
  }
  // Both results are stored in the statistics and must be there before the summary files are
  // written from them.
  compute_most_probable_classes(*statistics, parameters);
  compute_proportion_summary(*statistics, parameters,
                             count_study_area(case_dir / "input" / "SAMPLES.TXT"));
  write_summary_files(dir.path(), *statistics, parameters);

  std::set<std::string> names;
  for (std::int32_t r = 1; r <= parameters.realization_count; ++r) {
    names.insert("REALIZ" + two_digits(r) + ".TXT");
  }
  for (std::int32_t k = 1; k <= parameters.class_count; ++k) {
    names.insert("PROBAB" + two_digits(k) + ".TXT");
  }
  names.insert({"OPCON.TXT", "maxprob.TXT", "proportions.txt"});
  // Comparing whole sets catches a surplus file as well as a missing one.
  EXPECT_EQ(testing::entry_names(dir.path()), names);
  for (const std::string& name : names) {
    EXPECT_EQ(read_file(dir / name), read_file(expected / name)) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, GoldenStatistics,
                         ::testing::Values("two-classes", "ten-classes", "three-classes-radius-5",
                                           "missing-lag-fails-draws", "seed-zero",
                                           "no-unknown-cells", "grid-smaller-than-sample",
                                           "grid-larger-than-sample"),
                         [](const ::testing::TestParamInfo<const char*>& case_info) {
                           std::string name = case_info.param;
                           // GoogleTest does not accept hyphens in test names, so "seed-zero"
                           // becomes "seed_zero"; the parameter keeps the folder name.
                           for (char& c : name) {
                             if (c == '-') c = '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace catfield
