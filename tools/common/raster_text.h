// Reader of the raster text files that catfield writes (REALIZnn.TXT,
// PROBABnn.TXT, OPCON.TXT, maxprob.TXT): the six-line header, then rows of
// fixed-width fields without separators, parsed by their widths.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <istream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace catfield::tools {

struct RasterHeader {
  std::int32_t columns = 0;
  std::int32_t rows = 0;
  double x_lower_left = 0.0;
  double y_lower_left = 0.0;
  double cell_size = 0.0;
  std::int32_t nodata_value = 0;
  friend bool operator==(const RasterHeader&, const RasterHeader&) = default;
};

// A class raster: 2-character integer fields after two leading blanks; a
// "**" field is a cell outside the study area (std::nullopt). A field holds
// the codes from -9 to 99.
inline constexpr std::int32_t SMALLEST_FIELD_CODE = -9;
inline constexpr std::int32_t LARGEST_FIELD_CODE = 99;
inline constexpr std::size_t FIELD_CODE_COUNT =
    std::size_t{LARGEST_FIELD_CODE - SMALLEST_FIELD_CODE + 1};

struct IntegerRaster {
  RasterHeader header;
  std::vector<std::optional<std::int32_t>> cells;  // row by row from the top
  std::optional<std::int32_t> at(std::int32_t column, std::int32_t row) const {
    return cells[static_cast<std::size_t>(row - 1) * static_cast<std::size_t>(header.columns) +
                 static_cast<std::size_t>(column - 1)];
  }
};

// A probability raster: 8-character fixed-point fields.
struct RealRaster {
  RasterHeader header;
  std::vector<double> cells;  // row by row from the top
  double at(std::int32_t column, std::int32_t row) const {
    return cells[static_cast<std::size_t>(row - 1) * static_cast<std::size_t>(header.columns) +
                 static_cast<std::size_t>(column - 1)];
  }
};

class RasterLineReader;  // the lines of a raster file, private to the readers

// Reads a raster text a row at a time, the header at once and each row on
// demand, so that a raster of any height is read holding one row of text.
// Every check and message is that of the whole-raster readers below, each
// made as its line is reached; reading the last row also checks that no text
// follows it. A count of 10000 or more, which the header's four characters
// show as asterisks, is told by the rows: the columns by the first row, the
// rows by their number at the end of the file; until then it is 0 in
// header(). Throws catfield::RunError.
class RasterRowReader {
 public:
  // Reads and checks the header; file_name is used in messages only.
  RasterRowReader(std::istream& in, std::string file_name);
  ~RasterRowReader();
  RasterRowReader(const RasterRowReader&) = delete;
  RasterRowReader& operator=(const RasterRowReader&) = delete;

  const RasterHeader& header() const { return header_; }
  // Rows read so far.
  std::int32_t rows_read() const { return rows_read_; }
  // True once every row is read.
  bool at_end();

  // The next row of a class raster ("**" as std::nullopt) or of a
  // probability raster, header().columns cells from the left. Throws
  // std::logic_error when every row is read already.
  void read_integer_row(std::vector<std::optional<std::int32_t>>& cells);
  void read_real_row(std::vector<double>& cells);

 private:
  // The checked line of the next row: `lead` characters, then a field of
  // `field_width` characters per column.
  std::string_view next_row(std::size_t lead, std::size_t field_width);

  std::unique_ptr<RasterLineReader> lines_;
  RasterHeader header_;
  std::int32_t rows_read_ = 0;
};

// Opens `path` through the one opener of input files (which refuses a
// directory or anything else that is not a regular file, naming it) and
// hands its row reader to `read`; the file is closed when `read` returns or
// throws.
void read_raster_rows(const std::filesystem::path& path,
                      const std::function<void(RasterRowReader&)>& read);

// Both throw catfield::RunError naming the file, line and offending text for
// a missing file, a malformed header, a truncated or over-long row or a field
// that is not a number.
IntegerRaster read_integer_raster(const std::filesystem::path& path);
RealRaster read_real_raster(const std::filesystem::path& path);

// The same from an open stream; file_name is used in messages only. Lines end
// in CR LF or LF; every line, the last one included, must end. A real field
// of asterisks (a value too wide for its field) is an error: no probability
// is ever written that way.
IntegerRaster parse_integer_raster(std::istream& in, const std::string& file_name);
RealRaster parse_real_raster(std::istream& in, const std::string& file_name);

// The kind of raster a file name of a run stands for: REALIZnn.TXT,
// OPCON.TXT and KRIGED.TXT hold classes, PROBABnn.TXT, maxprob.TXT,
// KRIGEDPnn.TXT and KRIGEDMAX.TXT probabilities; names
// are matched exactly as the simulator writes them. std::nullopt for any
// other name.
enum class RasterKind { integer, real };
std::optional<RasterKind> raster_kind_of(const std::filesystem::path& path);

}  // namespace catfield::tools
