// The rows of a large SAMPLES.TXT read a block of lines at a time on several
// threads: for every form of row, good or bad, the raster read and the
// message given are those of the free-format reader alone, at every thread
// count. That reader alone reads a file whose first row is written with
// commas, which the fast path never takes: it is the reference.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/run_error.h"
#include "input/sample_file.h"
#include "support/test_support.h"

namespace catfield {
namespace {

constexpr std::int32_t CLASSES = 3;

// Codes of a cell: mostly unknown, some classes, some outside the study area.
std::int32_t code_of(std::int32_t column, std::int32_t row) {
  const std::int32_t mix = (row * 7 + column * 13) % 23;
  if (mix == 0) return -9999;
  if (mix < 4) return mix;
  return 0;
}

// Puts `head` before the line.
void prefix(std::string& line, std::string_view head) {
  std::string text;
  text.reserve(head.size() + line.size());
  text.append(head);
  text.append(line);
  line = std::move(text);
}

// One line a row, codes apart by one blank.
std::vector<std::string> plain_rows(std::int32_t columns, std::int32_t rows) {
  std::vector<std::string> lines;
  for (std::int32_t r = 1; r <= rows; ++r) {
    std::string line;
    for (std::int32_t c = 1; c <= columns; ++c) {
      if (c > 1) line += ' ';
      line += std::to_string(code_of(c, r));
    }
    lines.push_back(line);
  }
  return lines;
}

std::string file_of(std::int32_t columns, std::int32_t rows, const std::vector<std::string>& lines,
                    bool last_line_feed = true) {
  std::string text = std::to_string(columns) + " " + std::to_string(rows) + "\n0 0\n";
  for (std::size_t i = 0; i < lines.size(); ++i) {
    text += lines[i];
    if (i + 1 < lines.size() || last_line_feed) text += '\n';
  }
  return text;
}

// The grid read, or the message of the failure.
struct Outcome {
  std::string error;
  std::vector<std::int32_t> cells;
  bool operator==(const Outcome&) const = default;
};

Outcome read_raster(const std::string& text, std::int32_t threads, bool check_codes) {
  Outcome outcome;
  try {
    std::istringstream in(text);
    if (check_codes) {
      auto inputs = std::make_unique<RunInputs>();
      inputs->parameters.class_count = CLASSES;
      parse_sample_file(in, "SAMPLES.TXT", *inputs, threads);
      outcome.cells.assign(inputs->sample_grid.cells.begin(), inputs->sample_grid.cells.end());
    } else {
      std::int32_t columns = 0;
      std::int32_t rows = 0;
      auto grid = std::make_unique<CategoryGrid>();
      parse_sample_raster(in, "SAMPLES.TXT", columns, rows, *grid, threads);
      outcome.cells.assign(grid->cells.begin(), grid->cells.end());
    }
  } catch (const RunError& error) {
    outcome.error = error.what();
  }
  return outcome;
}

// The same raster with its first row written with commas.
std::vector<std::string> with_comma_first_row(std::vector<std::string> lines) {
  for (char& c : lines.front()) {
    if (c == ' ') c = ',';
  }
  return lines;
}

using RowChange = std::function<void(std::vector<std::string>& lines)>;

struct RowCase {
  RowCase(std::string label_, std::int32_t columns_, std::int32_t rows_, RowChange change_,
          bool last_line_feed_ = true, bool check_codes_ = true, std::string expected_error_ = {})
      : label(std::move(label_)),
        columns(columns_),
        rows(rows_),
        change(std::move(change_)),
        last_line_feed(last_line_feed_),
        check_codes(check_codes_),
        expected_error(std::move(expected_error_)) {}
  std::string label;
  std::int32_t columns;
  std::int32_t rows;
  RowChange change;
  bool last_line_feed;
  bool check_codes;
  std::string expected_error;  // checked when given
  friend void PrintTo(const RowCase& row_case, std::ostream* out) { *out << row_case.label; }
};

// 500 x 1500 makes about 1.6 MB of rows, split over several threads; 2000 x
// 2400 makes 9.6 MB, more than one block of lines.
const std::vector<RowCase> ROW_CASES = {
    {"Plain", 500, 1500, [](auto&) {}},
    {"CodeAboveTheClassesInRowTwo", 500, 1500,
     [](auto& l) {
       l[1] += " 4";
       l[1][0] = '4';
     },
     true, true,
     "SAMPLES.TXT line 4: \"4\" is not -9999, 0 or a class from 1 to 3 (row 2, column 1)"},
    {"LetterInAMiddleRow", 500, 1500, [](auto& l) { l[799].back() = 'x'; }, true, true,
     "SAMPLES.TXT line 802: \"x\" is not an integer (row 800, column 500)"},
    {"TwoBadRowsTheEarlierNamed", 500, 1500,
     [](auto& l) {
       prefix(l[1299], "7 ");
       prefix(l[400], "-5 ");
     },
     true, true,
     "SAMPLES.TXT line 403: \"-5\" is not -9999, 0 or a class from 1 to 3 (row 401, column 1)"},
    {"LastRowBad", 500, 1500, [](auto& l) { prefix(l.back(), "1.5 "); }},
    {"ValueBeyondFourBytes", 500, 1500, [](auto& l) { prefix(l[1000], "99999999999 "); }},
    {"RepeatCountOfZero", 500, 1500, [](auto& l) { prefix(l[600], "0*1 "); }},
    // "2*" looks like the code 2 at first, but its two empty values keep 0.
    {"RepeatedEmptyValuesAtARowStart", 500, 1500, [](auto& l) { prefix(l[700], "2* "); }},
    {"RepeatedEmptyValuesUnchecked", 500, 1500, [](auto& l) { prefix(l[300], "9999* "); }, true,
     false},
    {"FileEndsBeforeTheLastRows", 500, 1500, [](auto& l) { l.resize(1497); }},
    {"FileEndsInsideTheLastRow", 500, 1500, [](auto& l) { l.back().resize(300); }, false},
    {"LastRowWithoutLineFeed", 500, 1500, [](auto&) {}, false},
    {"EmptyLineBetweenRows", 500, 1500, [](auto& l) { prefix(l[900], "\n"); }},
    {"LoneCarriageReturnThenTooFewRows", 500, 1500,
     [](auto& l) {
       l[2] += "\r 1 2";
       l.resize(1400);
     }},
    {"CarriageReturnLineEnds", 500, 1500,
     [](auto& l) {
       for (auto& line : l) line += '\r';
     }},
    {"RowsOverTwoLinesCommasRepeatsAndSurplus", 500, 1500,
     [](auto& l) {
       l[300][l[300].find(' ', 400)] = '\n';
       for (char& c : l[700]) c = c == ' ' ? ',' : c;
       l[1100] = "500*2 and what follows";
       l[1101] += " 1 2 3, surplus / ignored";
       prefix(l[1102], "\t ");
       l[1102] += "/";
     }},
    {"AnyIntegerWhenCodesAreNotChecked", 500, 1500, [](auto& l) { prefix(l[5], "123456789 -7 "); },
     true, false},
    {"BadRowAcrossTheFirstBlock", 2000, 2400,
     [](auto& l) {
       // The row holding byte 8 MiB of the rows.
       std::size_t bytes = 0;
       std::size_t row = 0;
       while (bytes + l[row].size() + 1 <= (std::size_t{8} << 20)) bytes += l[row++].size() + 1;
       prefix(l[row], "+1 -0 x ");
     }},
    {"RowOverTwoLinesInTheSecondBlock", 2000, 2400,
     [](auto& l) { l[2300][l[2300].find(' ', 1000)] = '\n'; }},
    {"LargeFileEndsEarly", 2000, 2400, [](auto& l) { l.resize(2399); }},
};

class SampleRows : public ::testing::TestWithParam<RowCase> {};

TEST_P(SampleRows, SameRasterAndMessageAtEveryThreadCount) {
  const RowCase& test = GetParam();
  std::vector<std::string> lines = plain_rows(test.columns, test.rows);
  test.change(lines);
  const Outcome reference = read_raster(
      file_of(test.columns, test.rows, with_comma_first_row(lines), test.last_line_feed), 1,
      test.check_codes);
  if (!test.expected_error.empty()) {
    EXPECT_EQ(reference.error, test.expected_error);
  }
  const std::string text = file_of(test.columns, test.rows, lines, test.last_line_feed);
  for (const std::int32_t threads : {1, 2, 3, 8}) {
    EXPECT_EQ(read_raster(text, threads, test.check_codes), reference) << threads << " threads";
  }
}

INSTANTIATE_TEST_SUITE_P(Forms, SampleRows, ::testing::ValuesIn(ROW_CASES),
                         [](const auto& case_info) { return case_info.param.label; });

}  // namespace
}  // namespace catfield
