// SAMPLES.TXT: the 4 x 3 example with its study-area count and the order of
// its unknown cells, rows spread over lines or followed by surplus codes,
// rows never read, the codes allowed and the raster-only reader of tools.
#include "input/sample_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/run_error.h"
#include "engine/realization_step.h"
#include "input/run_memory.h"
#include "support/test_support.h"

namespace catfield {
namespace {

const std::string EXAMPLE =
    "4 3\n"
    "0 0\n"
    "-9999 -9999 1 0\n"
    "-9999 0 0 2\n"
    "1 0 0 0\n";

// The class count must be set before parsing, because each code is checked against it. No output
// grid is given here, so its size keeps its default.
std::unique_ptr<RunInputs> parse(const std::string& text, std::int32_t class_count = 2) {
  auto inputs = std::make_unique<RunInputs>();
  inputs->parameters.class_count = class_count;
  std::istringstream in(text);
  parse_sample_file(in, "SAMPLES.TXT", *inputs);
  return inputs;
}

// Drops the parsed inputs and keeps only the message. A text that parses without error gives
// NO_ERROR_THROWN, so a missing refusal shows up as a wrong message.
std::string error_of(const std::string& text, std::int32_t class_count = 2) {
  return testing::error_of([&] { parse(text, class_count); });
}

// The rows of the sample region, one string per row.
std::vector<std::string> rows_of(const RunInputs& inputs) {
  std::vector<std::string> rows;
  // Cells are addressed column first and count from 1, so both loops include their upper bound.
  for (std::int32_t r = 1; r <= inputs.sample_rows; ++r) {
    std::string row;
    for (std::int32_t c = 1; c <= inputs.sample_columns; ++c) {
      // The blank goes before every code but the first, so a row has no trailing blank and
      // compares equal to a plain literal.
      if (c > 1) row += ' ';
      row += std::to_string(inputs.sample_grid.at(c, r));
    }
    rows.push_back(row);
  }
  return rows;
}

TEST(SampleFile, FourByThreeExample) {
  auto inputs = parse(EXAMPLE);
  EXPECT_EQ(inputs->sample_columns, 4);
  EXPECT_EQ(inputs->sample_rows, 3);
  EXPECT_EQ(rows_of(*inputs),
            (std::vector<std::string>{"-9999 -9999 1 0", "-9999 0 0 2", "1 0 0 0"}));
  // The raster holds the sample region and nothing more.
  EXPECT_EQ(inputs->sample_grid.columns(), 4);
  EXPECT_EQ(inputs->sample_grid.rows(), 3);

  // Unknown cells count as study area as well as classed ones: only the three -9999 cells drop out
  // of the twelve.
  count_study_area_cells(*inputs);
  EXPECT_EQ(inputs->study_area_cell_count, 9.0F);

  auto work = std::make_unique<RealizationWork>();
  start_realization(*inputs, *work);
  std::vector<std::pair<std::int32_t, std::int32_t>> unknown;
  // Columns and rows are parallel arrays, and only their first unknown_total entries belong to the
  // list.
  for (std::int32_t i = 0; i < work->unknown_total; ++i) {
    unknown.emplace_back(work->unknown_cells.columns[std::size_t(i)],
                         work->unknown_cells.rows[std::size_t(i)]);
  }
  // The order is part of the check: row by row from the first, and by column within a row, so (4,
  // 1) comes before (2, 2).
  EXPECT_EQ(unknown, (std::vector<std::pair<std::int32_t, std::int32_t>>{
                         {4, 1}, {2, 2}, {3, 2}, {2, 3}, {3, 3}, {4, 3}}));
  // Cells with a known class keep it, at the same column and row, in the raster the realization
  // works on.
  EXPECT_EQ(work->working_grid.at(3, 1), 1);
  EXPECT_EQ(work->working_grid.at(4, 2), 2);
  EXPECT_EQ(work->working_grid.at(1, 3), 1);
}

TEST(SampleFile, LayoutsOfTheSameRaster) {
  const auto expected = parse(EXAMPLE);
  // Each text must read as EXAMPLE does. A repeat count stands for that many values, so "1 3*0" is
  // the row 1 0 0 0. An empty value between commas gives 0, and a slash ends the row early, so "1
  // /" is also 1 0 0 0. What follows the fourth code on a line is not parsed, which is why the
  // letter x there is no error.
  const std::vector<std::pair<std::string, std::string>> layouts{
      {"group 2 holds any two integers", "4 3\n100 250\n-9999 -9999 1 0\n-9999 0 0 2\n1 0 0 0\n"},
      {"surplus codes on a line are ignored",
       "4 3\n0 0 7 7\n-9999 -9999 1 0 2 2 x\n-9999 0 0 2 ,,/\n1 0 0 0 1.5\n"},
      {"rows after the last one are never read", EXAMPLE + "1 1 1 1\nnot a row at all\n"},
      {"rows spread over lines, commas, CR LF",
       "4,3\r\n0,0\r\n-9999\r\n-9999 1\r\n0\r\n\r\n-9999,0,0,2\r\n1 3*0"},
      {"empty values keep 0", "4 3\n0 0\n-9999 -9999 1,,\n-9999,,0,2\n1 /\n"},
  };
  for (const auto& [why, text] : layouts) {
    const auto inputs = parse(text);
    EXPECT_EQ(inputs->sample_columns, 4) << why;
    EXPECT_EQ(rows_of(*inputs), rows_of(*expected)) << why;
  }
}

TEST(SampleFile, RowOfFiveHundredCodesOverFiftyLines) {
  std::string one_line = "500 2\n0 0\n";
  std::string fifty_lines = one_line;
  for (int c = 1; c <= 500; ++c) {
    // The codes cycle through 1, 2 and -9999: column 498 is divisible by 3 and gets -9999, column
    // 499 gets 1 and column 500 gets 2.
    const std::string code = std::to_string(c % 3 == 0 ? -9999 : c % 3);
    one_line += code + (c < 500 ? " " : "\n");
    // A line feed after every tenth code makes 50 lines of 10, the last of them ending the row.
    fifty_lines += code + (c % 10 == 0 ? "\n" : " ");
  }
  // The second row is the same in both texts. It would come out wrong if the reader lost its place
  // after the split first row.
  one_line += "500*0\n";
  fifty_lines += "500*0\n";
  const auto from_one_line = parse(one_line);
  const auto from_fifty_lines = parse(fifty_lines);
  EXPECT_EQ(from_fifty_lines->sample_columns, 500);
  // The last three columns are checked against known codes too, since comparing the two readings
  // alone would miss an error common to both.
  EXPECT_EQ(from_fifty_lines->sample_grid.at(500, 1), 2);
  EXPECT_EQ(from_fifty_lines->sample_grid.at(499, 1), 1);
  EXPECT_EQ(from_fifty_lines->sample_grid.at(498, 1), NODATA_VALUE);
  EXPECT_EQ(rows_of(*from_fifty_lines), rows_of(*from_one_line));
}

TEST(SampleFile, CountsEveryCodeButNodata) {
  auto inputs = parse("3 2\n0 0\n-9999 0 1\n2 -9999 0\n");
  count_study_area_cells(*inputs);
  EXPECT_EQ(inputs->study_area_cell_count, 4.0F);
  // Beyond 2^24 cells a float count of ones would stop growing at 2^24.
  inputs->sample_columns = 4097;
  // The size fields and the raster are enlarged together so that they agree: 4097 x 4096 =
  // 16781312 cells, just past 2^24 = 16777216.
  inputs->sample_rows = 4096;
  inputs->sample_grid.resize(4097, 4096);
  // The expected count needs this to be the only -9999 in the resized raster.
  inputs->sample_grid.at(1, 1) = NODATA_VALUE;
  count_study_area_cells(*inputs);
  // The exact count is 16781311. Floats above 2^24 are 2 apart, so the expected value is that
  // count rounded once, to 16781312, while adding ones in a float would stay at 16777216.
  EXPECT_EQ(inputs->study_area_cell_count, static_cast<float>(4097 * 4096 - 1));
}

TEST(SampleFile, Errors) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"4 3\n0 0\n-9999 -9999 1.0 0\n",
       "SAMPLES.TXT line 3: \"1.0\" is not an integer (row 1, column 3)"},
      {"4 3\n0 0\n-9999 -9999 a 0\n",
       "SAMPLES.TXT line 3: \"a\" is not an integer (row 1, column 3)"},
      {"4 3\n0 0\n1 1 1 1\n1 1 1 3000000000\n",
       "SAMPLES.TXT line 4: \"3000000000\" is outside the range of a 4-byte integer (row 2, "
       "column 4)"},
      {"4.0 3\n", "SAMPLES.TXT line 1: \"4.0\" is not an integer (sample_columns)"},
      {"4 3\n0 0.5\n", "SAMPLES.TXT line 2: \"0.5\" is not an integer (value 2 of group 2)"},
      // A GIS ASCII grid in place of a sample raster.
      {"NCOLS 4\nnrows 3\n",
       "SAMPLES.TXT line 1: \"NCOLS\" is not an integer (sample_columns); the file is a GIS ASCII "
       "grid, not a sample raster: catfield-import converts it (rename it to grid.asc, then run "
       "catfield-import grid.asc)"},
      // Ending early.
      {"", "SAMPLES.TXT: the file is empty, expected sample_columns"},
      {"4 3\n", "SAMPLES.TXT line 1: the file ends before value 1 of group 2"},
      {"4 3\n0 0\n-9999 -9999 1 0\n-9999 0 0 2\n",
       "SAMPLES.TXT line 4: the file ends before row 3, column 1"},
      {"4 3\n0 0\n-9999 -9999 1 0\n-9999 0 0 2\n1 0",
       "SAMPLES.TXT line 5: the file ends before row 3, column 3"},
      // Beyond the capacities of the run.
      {"0 3\n", "SAMPLES.TXT line 1: \"0\" is outside 1..2147483647 (sample_columns)"},
      {"4\n-2\n", "SAMPLES.TXT line 2: \"-2\" is outside 1..2147483647 (sample_rows)"},
      {"2147483647 2\n",
       "SAMPLES.TXT line 1: \"2\" gives 2147483647 x 2 = 4294967294 cells, above the largest "
       "raster of 2147483647 cells (sample_columns x sample_rows)"},
      {"4 3\n0 0\n-9999 -9999 3 0\n",
       "SAMPLES.TXT line 3: \"3\" is not -9999, 0 or a class from 1 to 2 (row 1, column 3)"},
      {"2 1\n0 0\n0 -1\n",
       "SAMPLES.TXT line 3: \"-1\" is not -9999, 0 or a class from 1 to 2 (row 1, column 2)"},
      {"2 1\n0 0\n0 -9998\n",
       "SAMPLES.TXT line 3: \"-9998\" is not -9999, 0 or a class from 1 to 2 (row 1, column 2)"},
      {"2 2\n0 0\n-9999 -9999\n2*-9999\n",
       "SAMPLES.TXT: no cell of the 2 x 2 raster is in the study area (every code is -9999)"},
  };
  for (const auto& [text, message] : cases) EXPECT_EQ(error_of(text), message) << text;
  // Ten classes allow the code 10 and no more.
  EXPECT_EQ(parse("2 1\n0 0\n10 0\n", 10)->sample_grid.at(1, 1), 10);
  // The limit follows the class count of the run, so the message says 1 to 10 here and 1 to 2 in
  // the cases above.
  EXPECT_EQ(error_of("2 1\n0 0\n11 0\n", 10),
            "SAMPLES.TXT line 3: \"11\" is not -9999, 0 or a class from 1 to 10 (row 1, column 1)");
}

// A raster too large for the memory there is is refused from its size line,
// before anything is allocated, with what the run would need.
TEST(SampleFile, RasterBeyondTheMemoryIsRefusedFromItsSize) {
  // 46340 squared is 2147395600, still within the 2147483647 cells allowed, so only the memory
  // check can refuse this size. Grid and realizations are 0 and classes 2, as in the inputs that
  // error_of builds; otherwise the two estimates would differ.
  const RunSize size{46340, 46340, 0, 0, 2, 0};
  const auto available = available_memory_bytes();
  // With enough memory, or an unknown amount, the refusal tested here cannot be expected.
  if (!available || *available >= estimated_run_bytes(size, 1)) {
    GTEST_SKIP() << "this machine has the memory for a 46340 x 46340 run";
  }
  const std::string message = error_of("46340 46340\n0 0\n");
  // Searching backwards from position 0 can only match at the start of the message. The amount
  // available is not compared, as it may change between the two calls; the text before and after
  // it is.
  EXPECT_EQ(message.rfind("SAMPLES.TXT line 1: \"46340\" makes a 46340 x 46340 raster, for which "
                          "this run needs about " +
                              memory_text(estimated_run_bytes(size, 1)) + " of memory, but only ",
                          0),
            0u)
      << message;
  EXPECT_TRUE(message.ends_with(" is available (sample_rows)")) << message;

  // A small sample raster on a grid too large: the parameter file's line is
  // to blame.
  auto inputs = std::make_unique<RunInputs>();
  inputs->parameters.class_count = 2;
  inputs->parameters.grid_columns = 46340;
  inputs->parameters.grid_rows = 46340;
  // This is the line number that the message gives for PARAMETERS.TXT.
  inputs->grid_line = 2;
  std::istringstream in("2 1\n0 0\n0 1\n");
  try {
    parse_sample_file(in, "SAMPLES.TXT", *inputs);
    // Reached only if nothing was thrown; without it an accepted grid would pass the test
    // unnoticed.
    ADD_FAILURE() << "the grid was taken";
  } catch (const RunError& error) {
    const std::string grid_message = error.what();
    EXPECT_TRUE(grid_message.starts_with(
        "PARAMETERS.TXT line 2: the output grid of 46340 x 46340 cells makes this run need about " +
        memory_text(estimated_run_bytes({2, 1, 46340, 46340, 2, 0}, 1)) + " of memory, but only "))
        << grid_message;
    EXPECT_TRUE(grid_message.ends_with(" is available (the sample raster SAMPLES.TXT is 2 x 1)"))
        << grid_message;
  }
}

// Soft data takes a probability a cell and class: a run that would fit
// without it is refused from the sample's size line when it reads soft data.
TEST(SampleFile, SoftDataCountsInTheMemoryOfTheRun) {
  const auto available = available_memory_bytes();
  if (!available) GTEST_SKIP() << "the memory available is unknown here";
  // 98 classes: about 123 bytes a cell without soft data, 516 with it.
  const auto side = static_cast<std::int32_t>(std::sqrt(static_cast<double>(*available) / 250.0));
  RunSize size{side, side, side, side, 98, 0};
  // Both bounds are asserted, not just expected: if either failed, the refusal below would prove
  // nothing about soft data.
  ASSERT_LT(estimated_run_bytes(size, 1), *available);
  size.soft_data = true;
  ASSERT_GT(estimated_run_bytes(size, 1), *available);
  auto inputs = std::make_unique<RunInputs>();
  inputs->parameters.class_count = 98;
  inputs->parameters.grid_columns = side;
  inputs->parameters.grid_rows = side;
  inputs->reads_soft_data = true;
  // The text has no raster rows, so the refusal must come from the size line; a reader that went
  // on would report an early end of file instead.
  std::istringstream in(std::to_string(side) + " " + std::to_string(side) + "\n0 0\n");
  const std::string message =
      testing::error_of([&] { parse_sample_file(in, "SAMPLES.TXT", *inputs); });
  EXPECT_TRUE(message.starts_with("SAMPLES.TXT line 1: \"" + std::to_string(side) + "\" makes a " +
                                  std::to_string(side) + " x " + std::to_string(side) +
                                  " raster, for which this run with its soft data needs about "))
      << message;
}

TEST(SampleRaster, ChecksFormsAndSizeButNotCodes) {
  auto grid = std::make_unique<CategoryGrid>();
  // This cell lies outside the 2 x 2 raster read next, so the size checks below show that the
  // reader does not keep an earlier extent.
  grid->at(3, 3) = 5;
  std::int32_t columns = 0;
  std::int32_t rows = 0;
  std::istringstream in("2 2\n0 0\n7 -9999\n12 0\n");
  parse_sample_raster(in, "RASTER.TXT", columns, rows, *grid);
  EXPECT_EQ(columns, 2);
  EXPECT_EQ(rows, 2);
  // No class count is passed to this reader, so 7 and 12 are taken as they stand.
  EXPECT_EQ(grid->at(1, 1), 7);
  EXPECT_EQ(grid->at(1, 2), 12);
  EXPECT_EQ(grid->columns(), 2);  // sized to the raster
  EXPECT_EQ(grid->rows(), 2);

  const auto error_of_raster = [&](const std::string& text) {
    std::istringstream raster(text);
    return testing::error_of(
        [&] { parse_sample_raster(raster, "RASTER.TXT", columns, rows, *grid); });
  };
  EXPECT_EQ(error_of_raster("2 0\n"),
            "RASTER.TXT line 1: \"0\" is outside 1..2147483647 (sample_rows)");
  // The value would be 1, but the form is not that of an integer, and the form is still checked
  // here.
  EXPECT_EQ(error_of_raster("1 1\n0 0\n1e0\n"),
            "RASTER.TXT line 3: \"1e0\" is not an integer (row 1, column 1)");
  // A raster wholly outside the study area is accepted here, whereas parse_sample_file refuses it.
  EXPECT_EQ(error_of_raster("1 1\n0 0\n-9999\n"), testing::NO_ERROR_THROWN);
}

}  // namespace
}  // namespace catfield
