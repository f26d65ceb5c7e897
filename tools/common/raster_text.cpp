// Strict reader of the simulator's raster text files: every header line and
// every row is checked against the exact widths the simulator writes, so a
// shifted field, a cut-off row or a missing row is reported, never guessed.
#include "common/raster_text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <utility>

#include "core/file_names.h"
#include "core/limits.h"
#include "core/run_error.h"
#include "input/input_file.h"

namespace catfield::tools {
namespace {

constexpr std::size_t INTEGER_FIELD_WIDTH = 2;
constexpr std::size_t INTEGER_ROW_LEAD = 2;
constexpr std::size_t REAL_FIELD_WIDTH = 8;
constexpr std::size_t REAL_DECIMALS = 4;
constexpr std::size_t HEADER_FIELD_WIDTH = 4;
constexpr std::size_t NODATA_FIELD_WIDTH = 8;
// The least count a header field of asterisks stands for: one more digit
// than its four characters hold.
constexpr std::int32_t LEAST_TOO_WIDE_COUNT = 10000;
// Longest text of a line quoted whole in a message; longer lines are shown
// by their start.
constexpr std::size_t QUOTED_TEXT_LIMIT = 60;

// Text quoted in a message, with control characters made visible.
std::string quote(std::string_view text) {
  std::string quoted = "\"";
  const bool cut = text.size() > QUOTED_TEXT_LIMIT;
  if (cut) text = text.substr(0, QUOTED_TEXT_LIMIT);
  for (const char c : text) {
    if (c == '\r') {
      quoted += "\\r";
    } else if (c == '\t') {
      quoted += "\\t";
    } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      constexpr char hex[] = "0123456789abcdef";
      quoted += "\\x";
      quoted += hex[(static_cast<unsigned char>(c) >> 4) & 0xf];
      quoted += hex[static_cast<unsigned char>(c) & 0xf];
    } else {
      quoted += c;
    }
  }
  quoted += '"';
  if (cut) quoted += "...";
  return quoted;
}

}  // namespace

// Reads the lines of one raster file, keeping the line number for messages.
class RasterLineReader {
 public:
  RasterLineReader(std::istream& in, std::string file_name)
      : in_(in), file_name_(std::move(file_name)) {}

  // The next line without its CR LF or LF, or std::nullopt at the end of the
  // input; the view lasts until the next call. Reading stops once a line has
  // more than `limit` characters, so a file that is not a raster cannot
  // exhaust memory; such a line comes back cut at `limit` + 1 characters,
  // which tells the caller it is too long.
  std::optional<std::string_view> next(std::size_t limit) {
    std::string& line = line_;
    line.clear();
    bool any = false;
    while (fill()) {
      any = true;
      const char* start = chunk_.data() + position_;
      const auto length = static_cast<std::size_t>(end_ - position_);
      const auto* newline = static_cast<const char*>(std::memchr(start, '\n', length));
      const std::size_t taken =
          newline != nullptr ? static_cast<std::size_t>(newline - start) : length;
      line.append(start, taken);
      position_ += static_cast<std::streamsize>(taken) + (newline != nullptr ? 1 : 0);
      if (newline != nullptr) {
        ++number_;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() > limit) line.resize(limit + 1);
        return std::string_view(line);
      }
      // One more than the limit for a CR before the LF, one more to show the excess.
      if (line.size() > limit + 2) {
        ++number_;
        line.resize(limit + 1);
        return std::string_view(line);
      }
    }
    if (!any) return std::nullopt;
    ++number_;
    fail("the last line has no line end (the file may be cut off): " + quote(line));
  }

  int number() const { return number_; }

  bool at_input_end() { return !fill(); }

  [[noreturn]] void fail(const std::string& reason) const {
    throw RunError(file_name_ + ": line " + std::to_string(number_) + ": " + reason);
  }
  [[noreturn]] void fail_file(const std::string& reason) const {
    throw RunError(file_name_ + ": " + reason);
  }

 private:
  // True when text is left in the chunk, read from the stream when it is
  // used up; false at the end of the input.
  bool fill() {
    if (position_ < end_) return true;
    position_ = 0;
    end_ = in_.rdbuf()->sgetn(chunk_.data(), static_cast<std::streamsize>(chunk_.size()));
    return end_ > 0;
  }

  std::istream& in_;
  std::string file_name_;
  std::string line_;
  // The file is read a chunk at a time and its lines looked for in the chunk.
  std::array<char, std::size_t{1} << 16> chunk_{};
  std::streamsize position_ = 0;
  std::streamsize end_ = 0;
  int number_ = 0;
};

namespace {

// A right-aligned decimal integer as the simulator writes it: leading blanks,
// an optional minus sign, digits without a leading zero. std::nullopt when
// the text is anything else.
std::optional<std::int32_t> parse_integer_text(std::string_view field) {
  const std::size_t start = field.find_first_not_of(' ');
  if (start == std::string_view::npos) return std::nullopt;
  std::string_view text = field.substr(start);
  const bool negative = text.front() == '-';
  std::string_view digits = negative ? text.substr(1) : text;
  if (digits.empty()) return std::nullopt;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  if (digits.size() > 1 && digits.front() == '0') return std::nullopt;
  if (negative && digits == "0") return std::nullopt;
  std::int32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// A fixed-point field as the simulator writes it: leading blanks, an
// optional minus sign, the integer digits (none for a zero integer part),
// a decimal point and exactly four decimals.
std::optional<double> parse_fixed_text(std::string_view field) {
  const std::size_t start = field.find_first_not_of(' ');
  if (start == std::string_view::npos) return std::nullopt;
  const std::string_view text = field.substr(start);
  std::string_view body = text.front() == '-' ? text.substr(1) : text;
  const std::size_t point = body.find('.');
  if (point == std::string_view::npos || body.size() - point - 1 != REAL_DECIMALS) {
    return std::nullopt;
  }
  for (std::size_t i = 0; i < body.size(); ++i) {
    if (i != point && (body[i] < '0' || body[i] > '9')) return std::nullopt;
  }
  if (point > 0 && body.front() == '0') return std::nullopt;
  // The digits as a whole number of ten-thousandths, exact in a double; one
  // division rounds the quotient correctly, to the double nearest the
  // decimal text, as a decimal parser would.
  std::int64_t ten_thousandths = 0;
  for (std::size_t i = 0; i < body.size(); ++i) {
    if (i != point) ten_thousandths = ten_thousandths * 10 + (body[i] - '0');
  }
  const double value = static_cast<double>(ten_thousandths) / 10000.0;
  return text.front() == '-' ? -value : value;
}

// One header line: the keyword, then its value right-aligned in `width`
// characters, nothing more. With `may_be_too_wide`, a field of asterisks (a
// value too large for its field) comes back as std::nullopt.
std::optional<std::int32_t> read_header_field(RasterLineReader& lines, std::string_view keyword,
                                              std::size_t width, bool may_be_too_wide) {
  std::string expected = "\"";
  expected.append(keyword).append("\" followed by its value in ");
  expected.append(std::to_string(width)).append(" characters");
  const auto line = lines.next(keyword.size() + width);
  if (!line) lines.fail_file("ends before the header line " + expected);
  const std::string_view text = *line;
  if (text.size() != keyword.size() + width || text.substr(0, keyword.size()) != keyword) {
    lines.fail("expected " + expected + ", found " + quote(text));
  }
  const std::string_view field = text.substr(keyword.size());
  if (may_be_too_wide && field.find_first_not_of('*') == std::string_view::npos) {
    return std::nullopt;
  }
  const auto value = parse_integer_text(field);
  if (!value) {
    std::string reason = "the value of \"";
    reason.append(keyword).append("\" is not an integer: ").append(quote(text));
    lines.fail(reason);
  }
  return *value;
}

std::int32_t read_header_value(RasterLineReader& lines, std::string_view keyword,
                               std::size_t width) {
  return *read_header_field(lines, keyword, width, false);
}

RasterHeader read_header(RasterLineReader& lines) {
  RasterHeader header;
  // The simulator writes a count of 10000 or more as asterisks: the rows
  // tell it then.
  const auto columns = read_header_field(lines, "ncols", HEADER_FIELD_WIDTH, true);
  if (columns && *columns < 1) lines.fail("the number of columns must be at least 1");
  header.columns = columns.value_or(0);
  const auto rows = read_header_field(lines, "nrows", HEADER_FIELD_WIDTH, true);
  if (rows && *rows < 1) lines.fail("the number of rows must be at least 1");
  header.rows = rows.value_or(0);
  header.x_lower_left = read_header_value(lines, "xllcorner", HEADER_FIELD_WIDTH);
  header.y_lower_left = read_header_value(lines, "yllcorner", HEADER_FIELD_WIDTH);
  header.cell_size = read_header_value(lines, "cellsize", HEADER_FIELD_WIDTH);
  if (header.cell_size <= 0.0) lines.fail("the cell size must be positive");
  header.nodata_value = read_header_value(lines, "NODATA_value", NODATA_FIELD_WIDTH);
  return header;
}

// Rejects any line after the last of the rows the header announces.
void reject_surplus_text(RasterLineReader& lines, const RasterHeader& header,
                         std::size_t row_length) {
  if (const auto extra = lines.next(row_length)) {
    lines.fail("text after the last of the " + std::to_string(header.rows) +
               " rows the header announces: " + quote(*extra));
  }
}

// The start of a message about one field of a row (`column` from 0).
std::string where_in(std::int32_t row, std::size_t column) {
  return "row " + std::to_string(row) + ", column " + std::to_string(column + 1) + ": the field ";
}

std::size_t cell_count(const RasterHeader& header) {
  return static_cast<std::size_t>(header.columns) * static_cast<std::size_t>(header.rows);
}

// Room reserved in advance only up to the classic largest grid, so that a
// header announcing a huge raster allocates only as its rows arrive.
std::size_t reserve_count(const RasterHeader& header) {
  const auto classic =
      static_cast<std::size_t>(CLASSIC_GRID_DIM) * static_cast<std::size_t>(CLASSIC_GRID_DIM);
  return std::min(cell_count(header), classic);
}

// Reads through the one opener of input files, which refuses a directory or
// any other entry that is not a regular file with a message naming it.
template <typename Raster, typename Parse>
Raster read_file(const std::filesystem::path& path, Parse parse) {
  Raster raster;
  read_input_file(path.string(), [&](std::istream& in) { raster = parse(in, path.string()); });
  return raster;
}

}  // namespace

RasterRowReader::RasterRowReader(std::istream& in, std::string file_name)
    : lines_(std::make_unique<RasterLineReader>(in, std::move(file_name))),
      header_(read_header(*lines_)) {}

RasterRowReader::~RasterRowReader() = default;

bool RasterRowReader::at_end() {
  if (header_.rows > 0) return rows_read_ == header_.rows;
  if (!lines_->at_input_end()) return false;
  // Every row is read: their count is the height the header could not show.
  if (rows_read_ < LEAST_TOO_WIDE_COUNT) {
    lines_->fail_file("ends after line " + std::to_string(lines_->number()) +
                      ": \"nrows****\" announces " + std::to_string(LEAST_TOO_WIDE_COUNT) +
                      " rows or more, found " + std::to_string(rows_read_));
  }
  header_.rows = rows_read_;
  return true;
}

std::string_view RasterRowReader::next_row(std::size_t lead, std::size_t field_width) {
  if (at_end()) throw std::logic_error("every row of the raster is read");
  RasterLineReader& lines = *lines_;
  if (rows_read_ == INT32_MAX) lines.fail_file("has more rows than a raster can have");
  const std::int32_t row = rows_read_ + 1;
  const bool columns_known = header_.columns > 0;
  std::size_t row_length =
      lead + field_width * static_cast<std::size_t>(columns_known ? header_.columns : INT32_MAX);
  const auto line = lines.next(row_length);
  if (!line) {
    lines.fail_file("ends after line " + std::to_string(lines.number()) + ": the header " +
                    "announces " + std::to_string(header_.rows) + " rows, found " +
                    std::to_string(row - 1));
  }
  if (!columns_known) {
    // The first row tells the width the header could not show.
    const std::size_t fields = line->size() >= lead ? (line->size() - lead) / field_width : 0;
    if (line->size() < lead || (line->size() - lead) % field_width != 0 ||
        fields < static_cast<std::size_t>(LEAST_TOO_WIDE_COUNT) ||
        fields > static_cast<std::size_t>(INT32_MAX)) {
      lines.fail("row 1 has " + std::to_string(line->size()) + " characters, not " +
                 (lead > 0 ? "two blanks and " : "") + std::to_string(LEAST_TOO_WIDE_COUNT) +
                 " or more fields of " + std::to_string(field_width) +
                 " characters as \"ncols****\" announces: " + quote(*line));
    }
    header_.columns = static_cast<std::int32_t>(fields);
    row_length = line->size();
  }
  if (line->size() > row_length) {
    lines.fail("row " + std::to_string(row) + " is longer than the " + std::to_string(row_length) +
               " characters of " + std::to_string(header_.columns) + " columns: " + quote(*line));
  }
  if (line->size() < row_length) {
    lines.fail("row " + std::to_string(row) + " has " + std::to_string(line->size()) +
               " characters, expected " + std::to_string(row_length) + " for " +
               std::to_string(header_.columns) + " columns: " + quote(*line));
  }
  rows_read_ = row;
  return *line;
}

// The line of a row is checked before the line after the last row is read:
// that read would overwrite it, so the surplus text is looked for once the
// row's fields are taken.
void RasterRowReader::read_integer_row(std::vector<std::optional<std::int32_t>>& cells) {
  const std::string_view line = next_row(INTEGER_ROW_LEAD, INTEGER_FIELD_WIDTH);
  const auto columns = static_cast<std::size_t>(header_.columns);
  const std::int32_t row = rows_read_;
  RasterLineReader& lines = *lines_;
  if (line.substr(0, INTEGER_ROW_LEAD) != "  ") {
    lines.fail("row " + std::to_string(row) + " does not start with two blanks: " + quote(line));
  }
  cells.resize(columns);
  for (std::size_t column = 0; column < columns; ++column) {
    const std::string_view field =
        line.substr(INTEGER_ROW_LEAD + INTEGER_FIELD_WIDTH * column, INTEGER_FIELD_WIDTH);
    if (field == "**") {
      cells[column] = std::nullopt;
      continue;
    }
    const auto value = parse_integer_text(field);
    if (!value) {
      lines.fail("row " + std::to_string(row) + ", column " + std::to_string(column + 1) +
                 ": the field " + quote(field) + " is not a class code");
    }
    cells[column] = *value;
  }
  if (row == header_.rows) reject_surplus_text(lines, header_, line.size());
}

void RasterRowReader::read_real_row(std::vector<double>& cells) {
  const std::string_view line = next_row(0, REAL_FIELD_WIDTH);
  const auto columns = static_cast<std::size_t>(header_.columns);
  const std::int32_t row = rows_read_;
  RasterLineReader& lines = *lines_;
  cells.resize(columns);
  for (std::size_t column = 0; column < columns; ++column) {
    const std::string_view field = line.substr(REAL_FIELD_WIDTH * column, REAL_FIELD_WIDTH);
    if (field.find_first_not_of('*') == std::string_view::npos) {
      lines.fail(where_in(row, column) + quote(field) + " holds a value too wide for its field");
    }
    const auto value = parse_fixed_text(field);
    if (!value) lines.fail(where_in(row, column) + quote(field) + " is not a fixed-point number");
    cells[column] = *value;
  }
  if (row == header_.rows) reject_surplus_text(lines, header_, line.size());
}

void read_raster_rows(const std::filesystem::path& path,
                      const std::function<void(RasterRowReader&)>& read) {
  read_input_file(path.string(), [&](std::istream& in) {
    RasterRowReader rows(in, path.string());
    read(rows);
  });
}

IntegerRaster parse_integer_raster(std::istream& in, const std::string& file_name) {
  RasterRowReader reader(in, file_name);
  IntegerRaster raster;
  raster.header = reader.header();
  raster.cells.reserve(reserve_count(raster.header));
  std::vector<std::optional<std::int32_t>> row;
  while (!reader.at_end()) {
    reader.read_integer_row(row);
    raster.cells.insert(raster.cells.end(), row.begin(), row.end());
  }
  raster.header = reader.header();
  return raster;
}

RealRaster parse_real_raster(std::istream& in, const std::string& file_name) {
  RasterRowReader reader(in, file_name);
  RealRaster raster;
  raster.header = reader.header();
  raster.cells.reserve(reserve_count(raster.header));
  std::vector<double> row;
  while (!reader.at_end()) {
    reader.read_real_row(row);
    raster.cells.insert(raster.cells.end(), row.begin(), row.end());
  }
  raster.header = reader.header();
  return raster;
}

IntegerRaster read_integer_raster(const std::filesystem::path& path) {
  return read_file<IntegerRaster>(path, parse_integer_raster);
}

RealRaster read_real_raster(const std::filesystem::path& path) {
  return read_file<RealRaster>(path, parse_real_raster);
}

std::optional<RasterKind> raster_kind_of(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  const auto numbered = [&](std::string_view base) {
    return numbered_file_number(name, base).has_value();
  };
  if (name == MOST_PROBABLE_FILE_NAME || numbered(REALIZATION_BASE) ||
      name == KRIGED_CLASS_FILE_NAME) {
    return RasterKind::integer;
  }
  if (name == MAX_PROBABILITY_FILE_NAME || numbered(PROBABILITY_BASE) ||
      name == KRIGED_MAX_FILE_NAME || numbered(KRIGED_PROBABILITY_BASE)) {
    return RasterKind::real;
  }
  return std::nullopt;
}

}  // namespace catfield::tools
