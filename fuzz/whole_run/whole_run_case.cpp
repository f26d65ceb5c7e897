// Whole-run cases: the writer of random valid input files, and an independent
// reading of the output files that recounts every probability and proportion
// from the realizations themselves.
#include "whole_run/whole_run_case.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <utility>

namespace catfield::whole_run {
namespace {

namespace fs = std::filesystem;

// The same value is written for cells outside the study area in the sample raster and returned by
// read_integer_raster for "**", so input and output codes can be compared directly.
constexpr std::int32_t NODATA = -9999;

// Texts after a group's last value, which the reader never examines.
const std::vector<std::string> COMMENTS = {"   classes, seed, realizations", " 7 8 9", "\t/ , * x",
                                           "  -9999 0 99", "   2.0 1.5e9999 abc"};

// Writes groups of values in the free-format layouts, chosen at random.
class GroupWriter {
 public:
  GroupWriter(const ChooseInteger& choose, std::string line_end)
      : choose_(choose), line_end_(std::move(line_end)) {}

  // Folds runs of equal texts, joins the items with random separators, then may add a trailing
  // text before the line end. Equality is of the text, not the number: "0" and ".0000" are never
  // folded together.
  void group(const std::vector<std::string>& values) {
    // Runs of equal values may become one n*value.
    std::vector<std::string> items;
    // The loop header has no increment because i moves on by the whole run at the bottom; run is
    // at least 1, so the loop ends. For {"0", "0", "0", ".5000"} the first pass covers three
    // values and yields either "3*0" or three separate items.
    for (std::size_t i = 0; i < values.size();) {
      std::size_t run = 1;
      while (i + run < values.size() && values[i + run] == values[i]) ++run;
      if (run > 1 && choose_(0, 2) == 0) {
        items.push_back(std::to_string(run) + "*" + values[i]);
      } else {
        for (std::size_t k = 0; k < run; ++k) items.push_back(values[i]);
      }
      i += run;
    }
    if (choose_(0, 5) == 0) text += "  ";
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (i > 0) text += separator();
      text += items[i];
    }
    // Each of the texts begins with a blank or a tab, which keeps it from merging with the last
    // value of the group. A new entry in COMMENTS must do the same.
    if (choose_(0, 3) == 0) {
      text += COMMENTS[static_cast<std::size_t>(
          choose_(0, static_cast<std::int32_t>(COMMENTS.size()) - 1))];
    }
    text += line_end_;
    if (choose_(0, 9) == 0) text += line_end_;  // empty lines are skipped
  }

  void line(const std::string& content) { text += content + line_end_; }

  // The last line may lack its line end.
  std::string finish() {
    // Takes off the whole line end, so a CR LF file does not finish with a lone CR. The size test
    // keeps the subtraction from wrapping on an empty text. If an empty line was written last,
    // only that line goes and the group keeps its own line end.
    if (choose_(0, 3) == 0 && text.size() >= line_end_.size()) {
      text.resize(text.size() - line_end_.size());
    }
    return text;
  }

  std::string text;

 private:
  std::string separator() {
    // Draws 5 and 6 both reach the default, which makes the single blank the most frequent
    // separator.
    switch (choose_(0, 6)) {
      case 0:
        return "  ";
      case 1:
        return "\t";
      case 2:
        return ",";
      case 3:
        return " , ";
      case 4:
        return line_end_;  // a group continues on the next line
      default:
        return " ";
    }
  }

  // Held by reference: the function passed to the constructor must outlive the writer.
  const ChooseInteger& choose_;
  std::string line_end_;
};

// Only values of 0 or more are decorated, since zeros or a plus sign before "-9999" would not give
// a number. 5 may come out as "+5", "005" or "5". Equal values may therefore differ in text, and
// GroupWriter::group then does not fold them.
std::string integer_text(const ChooseInteger& choose, std::int32_t value) {
  std::string text = std::to_string(value);
  if (value >= 0 && choose(0, 9) == 0) return "+" + text;
  if (value >= 0 && choose(0, 9) == 0) return "00" + text;
  return text;
}

// A probability of m / 10000 in one of the real forms the reader accepts.
std::string probability_text(const ChooseInteger& choose) {
  // The extra draw gives zero far more weight than its one place among the 10001 values of the
  // second draw, which is skipped when the first one is 0.
  const std::int32_t m = choose(0, 9) == 0 ? 0 : choose(0, 10000);
  const double value = m / 10000.0;
  char buffer[32];
  switch (choose(0, 5)) {
    // Three decimals in the mantissa lose nothing, because m below 10000 has at most four
    // significant digits: m = 1234 prints as 1.234E-01, and 10000 as 1.000E+00.
    case 0:
      std::snprintf(buffer, sizeof buffer, "%.3E", value);
      return buffer;
    // Swaps the exponent letter for the D form: m = 1234 prints as 1.2340e-01 and becomes
    // 1.2340D-01. The value is finite, so the letter is always found.
    case 1: {
      std::snprintf(buffer, sizeof buffer, "%.4e", value);
      std::string text = buffer;
      text[text.find('e')] = 'D';
      return text;
    }
    case 2:
      // True only for m = 0 and m = 10000, which give the bare integers "0" and "1"; other values
      // fall through to the form without a leading zero.
      if (m % 10000 == 0) return std::to_string(m / 10000);
      [[fallthrough]];
    case 3:
      // Dropping the first character is right only while it is a zero. For m = 10000 it would turn
      // "1.0000" into ".0000", so that value falls through to the full form.
      if (m < 10000) {
        std::snprintf(buffer, sizeof buffer, "%.4f", value);
        return std::string(buffer).substr(1);  // ".2500"
      }
      [[fallthrough]];
    default:
      std::snprintf(buffer, sizeof buffer, "%.4f", value);
      return buffer;
  }
}

// Writes the parameter file group by group and also draws the seed into run_case, which is why the
// case is passed as modifiable. Class count, realization count and grid size must already be set.
std::string parameter_text(const ChooseInteger& choose, RunCase& run_case,
                           std::int32_t search_radius) {
  const std::int32_t k_count = run_case.class_count;
  GroupWriter writer(choose, choose(0, 1) == 0 ? "\n" : "\r\n");
  run_case.seed = choose(0, 7) == 0 ? choose(-2147483647, 2147483647) : choose(0, 2091025);
  // A braced list is evaluated from left to right, so the draws inside it have a fixed order.
  // Passed as ordinary function arguments they would have none, and one input could give different
  // cases under different compilers.
  writer.group({integer_text(choose, k_count), integer_text(choose, run_case.seed),
                integer_text(choose, run_case.realization_count)});
  writer.group(
      {integer_text(choose, run_case.grid_columns), integer_text(choose, run_case.grid_rows)});

  // Lag blocks in a random order, some lags left out, now and then a lag given
  // twice (the later block stands).
  const std::int32_t highest_lag = std::max(search_radius, 1) + choose(0, 2);
  // Most tables are complete, so that most runs have valid realizations.
  const std::int32_t missing_mode = std::max(0, choose(-4, 3));
  // The draw of -4..3 is clamped at 0, so five of its eight values mean a complete table. Mode 1
  // drops a lag on one draw value in four, mode 2 on one in two, and mode 3 drops every lag and
  // leaves the list empty.
  std::vector<std::int32_t> lags;
  for (std::int32_t h = 1; h <= highest_lag; ++h) {
    const bool missing = missing_mode == 3 || (missing_mode == 1 && choose(0, 3) == 0) ||
                         (missing_mode == 2 && choose(0, 1) == 0);
    if (!missing) lags.push_back(h);
  }
  // Shuffles from the back: position i - 1 is swapped with one of 0..i - 1. With draws of 0
  // throughout, {1, 2, 3} becomes {3, 2, 1} and then {2, 3, 1}. The indices come from choose, so
  // the order replays with the case.
  for (std::size_t i = lags.size(); i > 1; --i) {
    std::swap(lags[i - 1],
              lags[static_cast<std::size_t>(choose(0, static_cast<std::int32_t>(i) - 1))]);
  }
  // Appended after the shuffle, so the repeat stands behind the first block of its lag. Its
  // probabilities are drawn afresh in the loop below. The test for an empty list comes first
  // because the index range would otherwise end at -1.
  if (!lags.empty() && choose(0, 5) == 0) {
    lags.push_back(
        lags[static_cast<std::size_t>(choose(0, static_cast<std::int32_t>(lags.size()) - 1))]);
  }
  // The count is taken after a repeat was added, so it is the number of blocks that follow, not of
  // distinct lags: lags 1, 2, 3 with 2 given again are announced as 4.
  writer.group({integer_text(choose, static_cast<std::int32_t>(lags.size())),
                integer_text(choose, search_radius)});

  std::vector<std::string> marginals;
  const bool zero_marginals = choose(0, 15) == 0;
  for (std::int32_t k = 0; k < k_count; ++k) {
    marginals.push_back(zero_marginals ? "0" : probability_text(choose));
  }
  writer.group(marginals);

  // A block is a single group of the lag number and k_count rows of k_count values, 10 values for
  // 3 classes. Entries are drawn one by one, so a row is not made to sum to 1.
  for (const std::int32_t lag : lags) {
    std::vector<std::string> block{integer_text(choose, lag)};
    for (std::int32_t from = 1; from <= k_count; ++from) {
      const bool zero_row = choose(0, 15) == 0;
      for (std::int32_t to = 1; to <= k_count; ++to) {
        block.push_back(zero_row ? "0" : probability_text(choose));
      }
    }
    writer.group(block);
  }
  if (choose(0, 3) == 0) writer.line("anything after the last block is never read 1.0.0 ,,/");
  return writer.finish();
}

// Writes the size, two further integers and the codes, one group per raster row. A row can thus be
// spread over several lines or shortened with repeat factors, such as 4*0 for four unknown cells.
std::string sample_text(const ChooseInteger& choose, const RunCase& run_case) {
  GroupWriter writer(choose, choose(0, 1) == 0 ? "\n" : "\r\n");
  writer.group(
      {integer_text(choose, run_case.sample_columns), integer_text(choose, run_case.sample_rows)});
  // These two numbers are not kept in the case, so nothing in the output checks depends on them.
  writer.group({integer_text(choose, choose(-5, 300)), integer_text(choose, choose(-5, 300))});
  for (std::int32_t r = 1; r <= run_case.sample_rows; ++r) {
    std::vector<std::string> row;
    for (std::int32_t c = 1; c <= run_case.sample_columns; ++c) {
      row.push_back(integer_text(choose, run_case.sample_code(c, r)));
    }
    writer.group(row);
  }
  if (choose(0, 3) == 0) writer.line("0 0 0 0 rows after the last one are never read");
  return writer.finish();
}

// Output checking.

std::string read_whole(const fs::path& path) {
  // Binary mode keeps CR LF as it is on disk, which lines_of relies on. A file that cannot be
  // opened gives an empty string, not an error.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A number wider than the field is returned whole, never cut; the test also keeps the padding
// length from wrapping below zero. 12 in width 4 gives two blanks and "12".
std::string right_aligned(std::int32_t value, std::size_t width) {
  std::string text = std::to_string(value);
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

// Reads output files strictly by their layout and collects what is wrong as text. A reader returns
// nullopt when its values cannot be used, after recording the reason, so a caller can stop without
// adding a message of its own.
class Checker {
 public:
  Checker(const RunCase& run_case, const fs::path& directory)
      : case_(run_case), directory_(directory) {}

  void problem(const std::string& text) { problems.push_back(text); }

  // The lines of a file that must end every line with CR LF; nullopt (and a
  // problem) when it is missing or malformed.
  std::optional<std::vector<std::string>> lines_of(const std::string& name) {
    const fs::path path = directory_ / name;
    std::error_code error;
    // symlink_status does not follow links, so a link in place of the output file is reported too.
    // With the error argument a missing file gives a status to test and not an exception.
    if (!fs::is_regular_file(fs::symlink_status(path, error))) {
      problem(name + ": missing or not a regular file");
      return std::nullopt;
    }
    const std::string text = read_whole(path);
    std::vector<std::string> lines;
    std::size_t start = 0;
    // An empty file passes through here with no lines and no problem; the callers catch it by
    // their line counts.
    while (start < text.size()) {
      const std::size_t end = text.find("\r\n", start);
      if (end == std::string::npos) {
        problem(name + ": the last line does not end with CR LF");
        return std::nullopt;
      }
      const std::string line = text.substr(start, end - start);
      // The text up to the next CR LF may still hold a lone CR or LF: "a\nb\r\n" is cut as "a\nb"
      // and rejected here.
      if (line.find_first_of("\r\n") != std::string::npos) {
        problem(name + ": a line end other than CR LF");
        return std::nullopt;
      }
      lines.push_back(line);
      start = end + 2;
    }
    return lines;
  }

  // The header lines of a raster of the grid size, then rows of row_length.
  bool check_raster_layout(const std::string& name, const std::vector<std::string>& lines,
                           std::size_t row_length) {
    // Numbers are padded to width 4, so 12 columns give "ncols  12". The raster readers start at
    // line index 6, the length of this list; a change here must be made there as well.
    const std::vector<std::string> header = {"ncols" + right_aligned(case_.grid_columns, 4),
                                             "nrows" + right_aligned(case_.grid_rows, 4),
                                             "xllcorner   0",
                                             "yllcorner   0",
                                             "cellsize  50",
                                             "NODATA_value   -9999"};
    // The exact line count comes first, so the indexing below and in the readers stays within the
    // lines, and extra lines at the end are refused.
    if (lines.size() != header.size() + static_cast<std::size_t>(case_.grid_rows)) {
      problem(name + ": " + std::to_string(lines.size()) + " lines");
      return false;
    }
    for (std::size_t i = 0; i < header.size(); ++i) {
      if (lines[i] != header[i]) {
        problem(name + ": header line \"" + lines[i] + "\"");
        return false;
      }
    }
    for (std::size_t i = header.size(); i < lines.size(); ++i) {
      if (lines[i].size() != row_length) {
        problem(name + ": row line of " + std::to_string(lines[i].size()) + " characters");
        return false;
      }
    }
    return true;
  }

  // An integer raster: NODATA for "**"; nullopt on a malformed file.
  std::optional<std::vector<std::int32_t>> read_integer_raster(const std::string& name) {
    const auto lines = lines_of(name);
    const auto columns = static_cast<std::size_t>(case_.grid_columns);
    // A row is two blanks followed by two characters per cell, 26 characters for 12 columns. The
    // length was checked for each row, so the fields cut below are complete.
    if (!lines || !check_raster_layout(name, *lines, 2 + 2 * columns)) return std::nullopt;
    std::vector<std::int32_t> cells;
    for (std::size_t r = 6; r < lines->size(); ++r) {
      const std::string& line = (*lines)[r];
      // Recorded without stopping: the length is right, so the fields can still be found at their
      // places.
      if (line.substr(0, 2) != "  ") problem(name + ": row without its two leading blanks");
      for (std::size_t c = 0; c < columns; ++c) {
        const std::string field = line.substr(2 + 2 * c, 2);
        if (field == "**") {
          // The other accepted fields are right-aligned numbers such as " 7" and "11"; "05" and
          // "-1" are refused. Two characters suffice even for the failure code of a case with 10
          // classes, which is 11.
          cells.push_back(NODATA);
        } else if (field[1] >= '0' && field[1] <= '9' &&
                   (field[0] == ' ' || (field[0] >= '1' && field[0] <= '9'))) {
          cells.push_back(std::stoi(field));
        } else {
          problem(name + ": field \"" + field + "\"");
          return std::nullopt;
        }
      }
    }
    return cells;
  }

  // An 8-character fixed-point field with 4 decimals and no leading zero.
  std::optional<double> fixed_field(const std::string& name, const std::string& field) {
    // For "   .2500" the text starts at 3, its point is at 0 and 0 + 5 is its length, so 0.25 is
    // returned. "  0.2500" is refused for the zero before the point, while "  1.0000" passes.
    const std::size_t start = field.find_first_not_of(' ');
    bool ok = field.size() == 8 && start != std::string::npos;
    if (ok) {
      const std::string text = field.substr(start);
      const std::size_t point = text.find('.');
      const std::size_t digits_from = text[0] == '-' ? 1 : 0;
      ok = point != std::string::npos && point + 5 == text.size() &&
           (point == digits_from || text[digits_from] != '0') &&
           std::all_of(text.begin() + static_cast<std::ptrdiff_t>(digits_from), text.end(),
                       [](char ch) { return ch == '.' || (ch >= '0' && ch <= '9'); });
      if (ok) return std::stod(text);
    }
    problem(name + ": fixed-point field \"" + field + "\"");
    return std::nullopt;
  }

  // Cells come back row by row from the top, like those of read_integer_raster, so one index
  // addresses the same cell in both. Rows here have no leading blanks: 12 columns take 96
  // characters.
  std::optional<std::vector<double>> read_real_raster(const std::string& name) {
    const auto lines = lines_of(name);
    const auto columns = static_cast<std::size_t>(case_.grid_columns);
    if (!lines || !check_raster_layout(name, *lines, 8 * columns)) return std::nullopt;
    std::vector<double> cells;
    for (std::size_t r = 6; r < lines->size(); ++r) {
      for (std::size_t c = 0; c < columns; ++c) {
        const auto value = fixed_field(name, (*lines)[r].substr(8 * c, 8));
        if (!value) return std::nullopt;
        cells.push_back(*value);
      }
    }
    return cells;
  }

  std::vector<std::string> problems;

 private:
  const RunCase& case_;
  fs::path directory_;
};

// Pads to two digits: REALIZ and 7 give REALIZ07.TXT, PROBAB and 10 give PROBAB10.TXT.
std::string numbered(const std::string& base, std::int32_t number) {
  return base + (number < 10 ? "0" : "") + std::to_string(number) + ".TXT";
}

// A printed 4-decimal value against the exact one, allowing the rounding and
// the 4-byte float of the statistics.
bool agrees(double printed, double exact) {
  // Half a unit of the fourth decimal plus a small allowance. For 1/3 a printed .3333 is off by
  // about 0.000033 and passes; .3334 is off by about 0.000067 and fails.
  return std::fabs(printed - exact) <= 0.00005 + 1e-6;
}

}  // namespace

// Takes only as many bytes as the width of the range needs, then reduces them by the remainder.
// For 0..9 a byte of 23 gives 3; 0..10000 takes two bytes; a range of one value takes none. lowest
// must not exceed highest.
std::int32_t ByteChoices::choose(std::int32_t lowest, std::int32_t highest) {
  // Widened before subtracting, because the seed range -2147483647..2147483647 spans 4294967294,
  // more than 32 signed bits hold. In 64 bits range + 1 cannot wrap to zero either.
  const std::uint64_t range = static_cast<std::uint64_t>(static_cast<std::int64_t>(highest) -
                                                         static_cast<std::int64_t>(lowest));
  std::uint64_t result = 0;
  for (std::size_t offset = 0; offset < 32 && (range >> offset) > 0 && remaining_ != 0;
       offset += 8) {
    --remaining_;
    result = (result << 8U) | data_[remaining_];
  }
  result %= range + 1;
  return static_cast<std::int32_t>(static_cast<std::int64_t>(lowest) +
                                   static_cast<std::int64_t>(result));
}

// The order and ranges of the draws act as the format of a kept input: a draw added, removed or
// moved changes the meaning of the bytes after it. Sizes and class count come first because the
// codes and both texts are built from them.
RunCase make_run_case(const ChooseInteger& choose) {
  RunCase run_case;
  run_case.class_count = choose(1, 10);
  run_case.realization_count = choose(1, 6);
  run_case.sample_columns = choose(1, 12);
  run_case.sample_rows = choose(1, 12);
  // A draw of 0 gives the grid its own size, which may still happen to equal the sample size.
  const bool same_size = choose(0, 3) != 0;
  run_case.grid_columns = same_size ? run_case.sample_columns : choose(1, 12);
  run_case.grid_rows = same_size ? run_case.sample_rows : choose(1, 12);
  const std::int32_t search_radius = choose(-1, 15);

  // No-data, known and unknown cells in random shares; at least one cell is
  // inside the study area.
  const std::int32_t nodata_percent =
      std::vector<std::int32_t>{0, 20, 50, 90}[static_cast<std::size_t>(choose(0, 3))];
  const std::int32_t known_percent =
      std::vector<std::int32_t>{0, 10, 40}[static_cast<std::size_t>(choose(0, 2))];
  bool any_study_cell = false;
  for (std::int32_t i = 0; i < run_case.sample_columns * run_case.sample_rows; ++i) {
    // One roll decides the kind of cell. With shares 20 and 10, rolls 0..19 are no-data, 20..29
    // known and the rest unknown. With 90 and 40 the sum passes 100: rolls 90..99 are known and no
    // cell is unknown.
    const std::int32_t roll = choose(0, 99);
    std::int32_t code = 0;
    if (roll < nodata_percent) {
      code = NODATA;
    } else if (roll < nodata_percent + known_percent) {
      code = choose(1, run_case.class_count);
    }
    any_study_cell = any_study_cell || code != NODATA;
    run_case.sample_codes.push_back(code);
  }
  // Without this cell the study area could be empty, and check_run_outputs divides by its number
  // of cells.
  if (!any_study_cell) {
    run_case.sample_codes[static_cast<std::size_t>(
        choose(0, static_cast<std::int32_t>(run_case.sample_codes.size()) - 1))] = 0;
  }
  // parameter_text goes first and sets the seed in the case; both calls draw from the same source,
  // so swapping them would alter what a kept input replays.
  run_case.parameter_text = parameter_text(choose, run_case, search_radius);
  run_case.sample_text = sample_text(choose, run_case);
  return run_case;
}

void write_run_inputs(const RunCase& run_case, const fs::path& directory) {
  // Binary mode keeps the chosen line ends as they are. Each stream is a temporary, closed at the
  // end of its statement, so both files are flushed before the function returns.
  std::ofstream(directory / "PARAMETERS.TXT", std::ios::binary) << run_case.parameter_text;
  std::ofstream(directory / "SAMPLES.TXT", std::ios::binary) << run_case.sample_text;
}

namespace {

// Realization numbers counted from 1, as in the error text, with first below second.
struct RepeatedPair {
  std::int32_t first;
  std::int32_t second;
};

// The first two realizations (by the later one) that the congruential
// generator would start from the same state, found by stepping its recurrence
// x <- 1027 x mod 2^19 literally; none when every start differs, or when the
// sequence is constant (every realization is then the same draw, which the
// run only warns about). Each realization takes two values per unknown cell.
std::optional<RepeatedPair> repeated_realizations(const RunCase& run_case) {
  constexpr std::int64_t MODULUS = 524288;
  // The remainder of a negative seed is negative in C++, so the modulus is added and the remainder
  // taken again: -1 becomes 524287.
  std::int64_t state = ((run_case.seed % MODULUS) + MODULUS) % MODULUS;
  // Holds for the states 0 and 262144, which the step maps to themselves.
  if (state * 1027 % MODULUS == state) return std::nullopt;
  // Every unknown cell of the sample raster is visited, written or not.
  std::int64_t unknown_cells = 0;
  for (const std::int32_t code : run_case.sample_codes) unknown_cells += code == 0 ? 1 : 0;
  // Without unknown cells no values are taken and the state never moves, so the search below would
  // wrongly report realizations 1 and 2.
  if (unknown_cells == 0) return std::nullopt;
  std::vector<std::int64_t> starts;
  for (std::int32_t n = 1; n <= run_case.realization_count; ++n) {
    for (std::size_t i = 0; i < starts.size(); ++i) {
      if (starts[i] == state) return RepeatedPair{static_cast<std::int32_t>(i) + 1, n};
    }
    starts.push_back(state);
    // Moves on to the start of the next realization. Seed 65536 steps to 196608 and back to 65536,
    // so any even number of steps returns to it and realizations 1 and 2 form the pair.
    for (std::int64_t step = 0; step < 2 * unknown_cells; ++step) state = state * 1027 % MODULUS;
  }
  return std::nullopt;
}

}  // namespace

// Works in stages that build on each other: a refused run, the realizations, the files derived
// from them, and last the set of names. A file that cannot be read ends the check early, since
// later stages need its numbers.
std::vector<std::string> check_run_outputs(const RunCase& run_case, const fs::path& directory,
                                           bool completed, const std::string& error_message) {
  Checker check(run_case, directory);

  // Two realizations that would be the same map: the run refuses before it
  // writes anything, and names the first such pair.
  if (const auto repeated = repeated_realizations(run_case)) {
    const std::string expected = "realizations " + std::to_string(repeated->first) + " and " +
                                 std::to_string(repeated->second) + " would be the same map";
    if (completed) {
      check.problem("the run ended normally, but " + expected);
    } else if (error_message.find(expected) == std::string::npos) {
      check.problem("unexpected error (" + expected + "): " + error_message);
    }
    for (const auto& entry : fs::directory_iterator(directory)) {
      const std::string name = entry.path().filename().string();
      if (name != "PARAMETERS.TXT" && name != "SAMPLES.TXT") {
        check.problem("a refused run left " + name);
      }
    }
    return check.problems;
  }

  const std::int32_t k_count = run_case.class_count;
  const std::int32_t columns = run_case.grid_columns;
  const std::int32_t rows = run_case.grid_rows;
  const auto cell_count = static_cast<std::size_t>(columns * rows);
  // Must be asked before sample_code, which does not check its arguments; the grid may be larger
  // than the sample raster.
  const auto in_sample = [&](std::int32_t c, std::int32_t r) {
    return c <= run_case.sample_columns && r <= run_case.sample_rows;
  };
  // Counted over the whole sample raster, even where the grid is smaller. Kept as a double so that
  // the division for the proportions is not an integer one.
  double study_area_cells = 0.0;
  for (const std::int32_t code : run_case.sample_codes) study_area_cells += code != NODATA ? 1 : 0;

  // Every realization: the sample cells kept, unknown cells given a class or
  // the failure code, cells beyond the sample region 0.
  std::set<std::string> expected_names = {"PARAMETERS.TXT", "SAMPLES.TXT"};
  std::vector<bool> valid;
  std::vector<std::vector<std::int32_t>> class_cells;  // per valid realization: cells per class
  // One flat table: class k of cell i is at i * k_count + k - 1, so with 3 classes, class 2 of
  // cell 4 is at 13.
  std::vector<std::int32_t> counts(cell_count * static_cast<std::size_t>(k_count), 0);
  for (std::int32_t n = 1; n <= run_case.realization_count; ++n) {
    const std::string name = numbered("REALIZ", n);
    expected_names.insert(name);
    const auto cells = check.read_integer_raster(name);
    if (!cells) return check.problems;
    bool is_valid = true;
    std::vector<std::int32_t> per_class(static_cast<std::size_t>(k_count) + 1, 0);
    for (std::int32_t r = 1; r <= rows; ++r) {
      for (std::int32_t c = 1; c <= columns; ++c) {
        const std::int32_t code = (*cells)[static_cast<std::size_t>((r - 1) * columns + c - 1)];
        const std::int32_t sample = in_sample(c, r) ? run_case.sample_code(c, r) : 0;
        const std::string where =
            name + " cell (" + std::to_string(c) + "," + std::to_string(r) + ") ";
        if (!in_sample(c, r)) {
          if (code != 0) check.problem(where + "beyond the sample region is not 0");
        } else if (sample != 0) {
          if (code != sample) check.problem(where + "does not keep its sample code");
        } else if (code < 1 || code > k_count + 1) {
          check.problem(where + "holds " + std::to_string(code));
        }
        // A single cell with the failure code, one above the last class, makes the whole
        // realization invalid.
        if (code == k_count + 1) is_valid = false;
        if (code >= 1 && code <= k_count) ++per_class[static_cast<std::size_t>(code)];
      }
    }
    // Both lists get an entry for invalid realizations too, so index n - 1 belongs to realization
    // n when the lines of proportions.txt are checked. Only the counts per cell leave invalid ones
    // out.
    valid.push_back(is_valid);
    class_cells.push_back(per_class);
    if (!is_valid) continue;
    for (std::size_t i = 0; i < cell_count; ++i) {
      const std::int32_t code = (*cells)[i];
      if (code >= 1 && code <= k_count) {
        ++counts[i * static_cast<std::size_t>(k_count) + static_cast<std::size_t>(code - 1)];
      }
    }
  }
  const auto valid_count = static_cast<std::int32_t>(std::count(valid.begin(), valid.end(), true));

  // The run must then fail with this message. The names of the derived files are not added to
  // expected_names here, so any such file is reported as unexpected at the end.
  if (valid_count == 0) {
    if (completed) check.problem("the run ended normally without a valid realization");
    if (!completed && error_message.find("no realization was valid") == std::string::npos) {
      check.problem("unexpected error: " + error_message);
    }
  } else if (!completed) {
    check.problem("the run failed: " + error_message);
  } else {
    for (std::int32_t k = 1; k <= k_count; ++k) expected_names.insert(numbered("PROBAB", k));
    expected_names.insert({"OPCON.TXT", "maxprob.TXT", "proportions.txt"});

    // Probabilities: the share of valid realizations holding each class.
    std::vector<double> probability_sum(cell_count, 0.0);
    for (std::int32_t k = 1; k <= k_count; ++k) {
      const std::string name = numbered("PROBAB", k);
      const auto cells = check.read_real_raster(name);
      if (!cells) return check.problems;
      for (std::size_t i = 0; i < cell_count; ++i) {
        const double exact =
            counts[i * static_cast<std::size_t>(k_count) + static_cast<std::size_t>(k - 1)] /
            static_cast<double>(valid_count);
        const double printed = (*cells)[i];
        if (printed < 0.0 || printed > 1.0 || !agrees(printed, exact)) {
          check.problem(name + " cell " + std::to_string(i) + " holds " + std::to_string(printed) +
                        " for " + std::to_string(exact));
        }
        // The printed values are summed, not the exact ones, so each may bring its own rounding
        // into the sum.
        probability_sum[i] += printed;
      }
    }
    const auto opcon = check.read_integer_raster("OPCON.TXT");
    const auto maxprob = check.read_real_raster("maxprob.TXT");
    // If either raster was unreadable the loop is skipped; the reader has already recorded why.
    for (std::int32_t r = 1; r <= rows && opcon && maxprob; ++r) {
      for (std::int32_t c = 1; c <= columns; ++c) {
        const auto i = static_cast<std::size_t>((r - 1) * columns + c - 1);
        const bool study_cell = in_sample(c, r) && run_case.sample_code(c, r) != NODATA;
        // Half a unit of the fourth decimal for each class. Three classes of 1/3 print as .3333
        // and sum to .9999, within the 0.000151 allowed. Cells outside the study area have no
        // counts and must sum to exactly 0.
        const double tolerance = k_count * 0.00005 + 1e-6;
        const std::string where = "cell (" + std::to_string(c) + "," + std::to_string(r) + ")";
        if (study_cell ? std::fabs(probability_sum[i] - 1.0) > tolerance
                       : probability_sum[i] != 0.0) {
          check.problem(where + ": class probabilities sum to " +
                        std::to_string(probability_sum[i]));
        }
        // The most probable class: the lowest of the most frequent, 1 if none.
        std::int32_t best = 1;
        std::int32_t best_count = 0;
        for (std::int32_t k = 1; k <= k_count; ++k) {
          const std::int32_t n =
              counts[i * static_cast<std::size_t>(k_count) + static_cast<std::size_t>(k - 1)];
          // The strict comparison keeps the lower class on a tie: counts 2, 3, 3 give class 2.
          // With no counts at all, best stays 1 and the largest probability is 0.
          if (n > best_count) {
            best = k;
            best_count = n;
          }
        }
        if ((*opcon)[i] != best)
          check.problem("OPCON.TXT " + where + " is not class " + std::to_string(best));
        if (!agrees((*maxprob)[i], best_count / static_cast<double>(valid_count))) {
          check.problem("maxprob.TXT " + where + " holds " + std::to_string((*maxprob)[i]));
        }
      }
    }

    // Proportions: the class cells of the grid region over the study-area
    // cells, 0 for an invalid realization; a line sums to 1 when the grid and
    // sample regions are the same.
    const bool same_regions = columns == run_case.sample_columns && rows == run_case.sample_rows;
    if (const auto lines = check.lines_of("proportions.txt")) {
      const auto realizations = static_cast<std::size_t>(run_case.realization_count);
      // One line per realization, then the means, then the number of valid ones. The indexing
      // below depends on this count.
      if (lines->size() != realizations + 2) {
        check.problem("proportions.txt: " + std::to_string(lines->size()) + " lines");
        return check.problems;
      }
      std::vector<double> mean(static_cast<std::size_t>(k_count), 0.0);
      for (std::size_t n = 0; n < realizations; ++n) {
        const std::string& line = (*lines)[n];
        if (line.size() != 4 + 8 * static_cast<std::size_t>(k_count) ||
            line.substr(0, 4) != right_aligned(static_cast<std::int32_t>(n + 1), 4)) {
          check.problem("proportions.txt line \"" + line + "\"");
          continue;
        }
        double sum = 0.0;
        for (std::int32_t k = 1; k <= k_count; ++k) {
          const auto value = check.fixed_field(
              "proportions.txt", line.substr(4 + 8 * static_cast<std::size_t>(k - 1), 8));
          if (!value) break;
          // For example, 4 cells of a class in a study area of 8 give .5000. When the grid is
          // smaller than the sample raster, study cells outside it are missing from the line,
          // which may then sum to less than 1.
          const double exact =
              valid[n] ? class_cells[n][static_cast<std::size_t>(k)] / study_area_cells : 0.0;
          if (!agrees(*value, exact)) {
            check.problem("proportions.txt line " + std::to_string(n + 1) + " class " +
                          std::to_string(k) + " holds " + std::to_string(*value));
          }
          sum += *value;
          // The mean is built from exact shares of valid realizations only, so printed rounding
          // does not add up in it.
          if (valid[n]) mean[static_cast<std::size_t>(k - 1)] += exact / valid_count;
        }
        if (valid[n] && same_regions && std::fabs(sum - 1.0) > k_count * 0.00005 + 1e-6) {
          check.problem("proportions.txt line " + std::to_string(n + 1) + " sums to " +
                        std::to_string(sum));
        }
      }
      const std::string& means = (*lines)[realizations];
      if (means.size() != 2 + 8 * static_cast<std::size_t>(k_count) || means.substr(0, 2) != "TT") {
        check.problem("proportions.txt means line \"" + means + "\"");
      } else {
        for (std::int32_t k = 1; k <= k_count; ++k) {
          const auto value = check.fixed_field(
              "proportions.txt", means.substr(2 + 8 * static_cast<std::size_t>(k - 1), 8));
          if (value && std::fabs(*value - mean[static_cast<std::size_t>(k - 1)]) > 0.0001) {
            check.problem("proportions.txt mean of class " + std::to_string(k) + " is " +
                          std::to_string(*value));
          }
        }
      }
      // The count is right-aligned in 11 characters, so 3 is preceded by ten blanks after the
      // label's own.
      if ((*lines)[realizations + 1] != " Valid: " + right_aligned(valid_count, 11)) {
        check.problem("proportions.txt last line \"" + (*lines)[realizations + 1] + "\"");
      }
    }
  }

  // Nothing else: no temporary file, no file of another kind.
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) {
    names.insert(entry.path().filename().string());
  }
  // Compared in both directions: the first loop finds files that should not exist, the second
  // those that were never written.
  for (const auto& name : names) {
    if (!expected_names.count(name)) check.problem("unexpected file " + name);
  }
  for (const auto& name : expected_names) {
    if (!names.count(name)) check.problem("missing file " + name);
  }
  return check.problems;
}

std::vector<std::string> compare_directories(const fs::path& first, const fs::path& second) {
  // Sorted maps make the order of the reported differences independent of the order in which the
  // directories list their entries.
  std::map<std::string, std::string> files[2];
  const fs::path directories[2] = {first, second};
  for (int i = 0; i < 2; ++i) {
    for (const auto& entry : fs::directory_iterator(directories[i])) {
      files[i][entry.path().filename().string()] = read_whole(entry.path());
    }
  }
  std::vector<std::string> differences;
  for (const auto& [name, bytes] : files[0]) {
    const auto other = files[1].find(name);
    if (other == files[1].end()) {
      differences.push_back(name + " only in the first run");
    } else if (other->second != bytes) {
      differences.push_back(name + " differs");
    }
  }
  // Contents of shared names were compared above, so only names missing from the first directory
  // remain to be found.
  for (const auto& [name, bytes] : files[1]) {
    if (!files[0].count(name)) differences.push_back(name + " only in the second run");
  }
  return differences;
}

}  // namespace catfield::whole_run
