// The soft-data rasters: read on the sample grid, cells without soft data,
// values scaled only where they do not sum to 1, and each mistake named by
// file, line and value.
#include "input/soft_data.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "core/run_error.h"

namespace catfield {
namespace {

const char* const HEADER_2X2 =
    "ncols 2\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 50\nNODATA_value -9999\n";

// Sets the sample grid's size and makes room for every class beforehand; each call of
// parse_soft_raster then fills in the values of one class.
SoftData sized(std::int32_t classes) {
  SoftData data;
  data.columns = 2;
  data.rows = 2;
  data.class_count = classes;
  // The classes of a cell lie side by side: class k of cell i, counted from 0, is at i * classes +
  // k - 1. With two classes, index 7 is class 2 of the last cell.
  data.probabilities.assign(4 * static_cast<std::size_t>(classes), 0.0F);
  data.present.assign(4, 0);
  return data;
}

TEST(SoftData, ReadsOneRasterPerClassOnTheSampleGrid) {
  SoftData data = sized(2);
  std::istringstream first(std::string(HEADER_2X2) + "  .2500 -9999\n 1.0000 .5\n");
  // All four values stand on one line here and on two lines in the first raster: line breaks do
  // not have to follow the rows.
  std::istringstream second(std::string(HEADER_2X2) + ".7500 -9999 0 .5\n");
  parse_soft_raster(first, "S01.TXT", 1, data);
  parse_soft_raster(second, "S02.TXT", 2, data);
  EXPECT_EQ(data.probabilities[0], 0.25F);
  EXPECT_EQ(data.probabilities[1], 0.75F);
  // The header's NODATA value is stored as -1, which no probability can be.
  EXPECT_EQ(data.probabilities[2], -1.0F) << "no data, until the cells are finished";
  EXPECT_EQ(data.probabilities[7], 0.5F);
  // The class number is padded to two digits.
  EXPECT_EQ(soft_data_file_name("SOFT", 3), "SOFT03.TXT");
}

TEST(SoftData, MistakesNameFileLineAndValue) {
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {std::string(HEADER_2X2) + ".5 .5\n.5 x\n", "S01.TXT line 8: \"x\" is not a number"},
      {std::string(HEADER_2X2) + ".5 .5\n.5 1.5\n",
       "S01.TXT line 8: \"1.5\" is not a probability (0 to 1)"},
      {std::string(HEADER_2X2) + ".5 .5 .5 .5 .5\n",
       "S01.TXT line 7: \".5\" is past the last cell of the raster"},
      {std::string(HEADER_2X2) + ".5 .5 .5\n",
       "S01.TXT: 3 values for the 4 cells of its 2 x 2 header"},
      {"ncols 3\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 50\nNODATA_value -9999\n",
       "S01.TXT: 3 columns x 2 rows, but SAMPLES.TXT has 2 x 2: soft data must lie on the sample "
       "grid"},
      {"ncols 2\nrows 2\n",
       "S01.TXT line 2: \"rows 2\" is not the header line \"nrows ...\" of a "
       "probability raster"},
      {"ncols 2\n", "S01.TXT line 2: the header ends before its \"nrows\" line"},
      {"ncols -2\n", "S01.TXT line 1: \"-2\" is not a raster size"},
  };
  for (const auto& c : cases) {
    // Fresh data for each case, so values left by a failed read cannot affect the next.
    SoftData data = sized(1);
    std::istringstream in(c.text);
    try {
      parse_soft_raster(in, "S01.TXT", 1, data);
      // Reached only when the mistake went unnoticed.
      ADD_FAILURE() << c.message << ": no error";
    } catch (const RunError& error) {
      EXPECT_EQ(std::string(error.what()), c.message);
    }
  }
}

}  // namespace
}  // namespace catfield
