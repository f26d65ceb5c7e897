// Strict reader of the simulator's raster text files: every header line and
// every row is checked against the exact widths the simulator writes, so a
// shifted field, a cut-off row or a missing row is reported, never guessed.
#include "common/raster_text.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <fstream>
#include <string_view>
#include <system_error>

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

// Reads the lines of one raster file, keeping the line number for messages.
class LineReader {
 public:
  LineReader(std::istream& in, const std::string& file_name) : in_(in), file_name_(file_name) {}

  // The next line without its CR LF or LF, or std::nullopt at the end of the
  // input. Reading stops once a line has more than `limit` characters, so a
  // file that is not a raster cannot exhaust memory; such a line comes back
  // cut at `limit` + 1 characters, which tells the caller it is too long.
  std::optional<std::string> next(std::size_t limit) {
    std::string line;
    std::streambuf* buffer = in_.rdbuf();
    bool any = false;
    for (;;) {
      const auto c = buffer->sbumpc();
      if (c == std::char_traits<char>::eof()) break;
      any = true;
      const char ch = std::char_traits<char>::to_char_type(c);
      if (ch == '\n') {
        ++number_;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() > limit) line.resize(limit + 1);
        return line;
      }
      line.push_back(ch);
      // One more than the limit for a CR before the LF, one more to show the excess.
      if (line.size() > limit + 2) {
        ++number_;
        line.resize(limit + 1);
        return line;
      }
    }
    if (!any) return std::nullopt;
    ++number_;
    fail("the last line has no line end (the file may be cut off): " + quote(line));
  }

  int number() const { return number_; }

  [[noreturn]] void fail(const std::string& reason) const {
    throw RunError(file_name_ + ": line " + std::to_string(number_) + ": " + reason);
  }
  [[noreturn]] void fail_file(const std::string& reason) const {
    throw RunError(file_name_ + ": " + reason);
  }

 private:
  std::istream& in_;
  const std::string& file_name_;
  int number_ = 0;
};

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
  double value = 0.0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// One header line: the keyword, then its value right-aligned in `width`
// characters, nothing more.
std::int32_t read_header_value(LineReader& lines, std::string_view keyword, std::size_t width) {
  std::string expected = "\"";
  expected.append(keyword).append("\" followed by its value in ");
  expected.append(std::to_string(width)).append(" characters");
  const auto line = lines.next(keyword.size() + width);
  if (!line) lines.fail_file("ends before the header line " + expected);
  const std::string_view text = *line;
  if (text.size() != keyword.size() + width || text.substr(0, keyword.size()) != keyword) {
    lines.fail("expected " + expected + ", found " + quote(text));
  }
  const auto value = parse_integer_text(text.substr(keyword.size()));
  if (!value) {
    std::string reason = "the value of \"";
    reason.append(keyword).append("\" is not an integer: ").append(quote(text));
    lines.fail(reason);
  }
  return *value;
}

RasterHeader read_header(LineReader& lines) {
  RasterHeader header;
  header.columns = read_header_value(lines, "ncols", HEADER_FIELD_WIDTH);
  if (header.columns < 1) lines.fail("the number of columns must be at least 1");
  header.rows = read_header_value(lines, "nrows", HEADER_FIELD_WIDTH);
  if (header.rows < 1) lines.fail("the number of rows must be at least 1");
  header.x_lower_left = read_header_value(lines, "xllcorner", HEADER_FIELD_WIDTH);
  header.y_lower_left = read_header_value(lines, "yllcorner", HEADER_FIELD_WIDTH);
  header.cell_size = read_header_value(lines, "cellsize", HEADER_FIELD_WIDTH);
  if (header.cell_size <= 0.0) lines.fail("the cell size must be positive");
  header.nodata_value = read_header_value(lines, "NODATA_value", NODATA_FIELD_WIDTH);
  return header;
}

// Reads the rows after the header, handing each line to `parse_row` once its
// length is checked, and rejects missing and surplus rows.
template <typename ParseRow>
void read_rows(LineReader& lines, const RasterHeader& header, std::size_t row_length,
               ParseRow parse_row) {
  for (std::int32_t row = 1; row <= header.rows; ++row) {
    const auto line = lines.next(row_length);
    if (!line) {
      lines.fail_file("ends after line " + std::to_string(lines.number()) + ": the header " +
                      "announces " + std::to_string(header.rows) + " rows, found " +
                      std::to_string(row - 1));
    }
    if (line->size() > row_length) {
      lines.fail("row " + std::to_string(row) + " is longer than the " +
                 std::to_string(row_length) + " characters of " + std::to_string(header.columns) +
                 " columns: " + quote(*line));
    }
    if (line->size() < row_length) {
      lines.fail("row " + std::to_string(row) + " has " + std::to_string(line->size()) +
                 " characters, expected " + std::to_string(row_length) + " for " +
                 std::to_string(header.columns) + " columns: " + quote(*line));
    }
    parse_row(row, std::string_view(*line));
  }
  if (const auto extra = lines.next(row_length)) {
    lines.fail("text after the last of the " + std::to_string(header.rows) +
               " rows the header announces: " + quote(*extra));
  }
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

IntegerRaster parse_integer_raster(std::istream& in, const std::string& file_name) {
  LineReader lines(in, file_name);
  IntegerRaster raster;
  raster.header = read_header(lines);
  raster.cells.reserve(reserve_count(raster.header));
  const auto columns = static_cast<std::size_t>(raster.header.columns);
  const std::size_t row_length = INTEGER_ROW_LEAD + INTEGER_FIELD_WIDTH * columns;
  read_rows(lines, raster.header, row_length, [&](std::int32_t row, std::string_view line) {
    if (line.substr(0, INTEGER_ROW_LEAD) != "  ") {
      lines.fail("row " + std::to_string(row) + " does not start with two blanks: " + quote(line));
    }
    for (std::size_t column = 0; column < columns; ++column) {
      const std::string_view field =
          line.substr(INTEGER_ROW_LEAD + INTEGER_FIELD_WIDTH * column, INTEGER_FIELD_WIDTH);
      if (field == "**") {
        raster.cells.emplace_back(std::nullopt);
        continue;
      }
      const auto value = parse_integer_text(field);
      if (!value) {
        lines.fail("row " + std::to_string(row) + ", column " + std::to_string(column + 1) +
                   ": the field " + quote(field) + " is not a class code");
      }
      raster.cells.emplace_back(*value);
    }
  });
  return raster;
}

RealRaster parse_real_raster(std::istream& in, const std::string& file_name) {
  LineReader lines(in, file_name);
  RealRaster raster;
  raster.header = read_header(lines);
  raster.cells.reserve(reserve_count(raster.header));
  const auto columns = static_cast<std::size_t>(raster.header.columns);
  const std::size_t row_length = REAL_FIELD_WIDTH * columns;
  read_rows(lines, raster.header, row_length, [&](std::int32_t row, std::string_view line) {
    for (std::size_t column = 0; column < columns; ++column) {
      const std::string_view field = line.substr(REAL_FIELD_WIDTH * column, REAL_FIELD_WIDTH);
      const std::string where =
          "row " + std::to_string(row) + ", column " + std::to_string(column + 1) + ": the field ";
      if (field.find_first_not_of('*') == std::string_view::npos) {
        lines.fail(where + quote(field) + " holds a value too wide for its field");
      }
      const auto value = parse_fixed_text(field);
      if (!value) lines.fail(where + quote(field) + " is not a fixed-point number");
      raster.cells.push_back(*value);
    }
  });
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
  if (name == MOST_PROBABLE_FILE_NAME || numbered(REALIZATION_BASE)) return RasterKind::integer;
  if (name == MAX_PROBABILITY_FILE_NAME || numbered(PROBABILITY_BASE)) return RasterKind::real;
  return std::nullopt;
}

}  // namespace catfield::tools
