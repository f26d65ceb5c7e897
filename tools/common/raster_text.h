// Reader of the raster text files that catfield writes (REALIZnn.TXT,
// PROBABnn.TXT, OPCON.TXT, maxprob.TXT): the six-line header, then rows of
// fixed-width fields without separators, parsed by their widths.
#pragma once

#include <cstdint>
#include <filesystem>
#include <istream>
#include <optional>
#include <string>
#include <vector>

namespace catfield::tools {

struct RasterHeader {
  std::int32_t columns = 0;
  std::int32_t rows = 0;
  double x_lower_left = 0.0;
  double y_lower_left = 0.0;
  double cell_size = 0.0;
  std::int32_t nodata_value = 0;
};

// A class raster: 2-character integer fields after two leading blanks; a
// "**" field is a cell outside the study area (std::nullopt).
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

// The kind of raster a file name of a run stands for: REALIZnn.TXT and
// OPCON.TXT hold classes, PROBABnn.TXT and maxprob.TXT probabilities; names
// are matched exactly as the simulator writes them. std::nullopt for any
// other name.
enum class RasterKind { integer, real };
std::optional<RasterKind> raster_kind_of(const std::filesystem::path& path);

}  // namespace catfield::tools
