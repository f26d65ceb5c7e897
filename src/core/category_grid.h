// The raster of class codes, addressed (column, row) from 1, row 1 being the
// top line of a raster file, and a raster of 4-byte floats alike. Both are
// sized to the raster they hold.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/large_buffer.h"
#include "core/limits.h"

namespace catfield {

// Cells of a columns x rows raster; 0 for an empty or negative size.
constexpr std::size_t cell_count(std::int32_t columns, std::int32_t rows) {
  return columns > 0 && rows > 0
             ? static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows)
             : 0;
}

// Row by row, the column varying fastest. Both indexes are checked in debug
// builds: an index past the end of a row still lands inside the flat array,
// where no sanitizer would notice it.
template <typename T>
class RasterOf {
 public:
  // The classic capacity of 500 x 500, for rasters of fixed small size.
  RasterOf() : RasterOf(CLASSIC_GRID_DIM, CLASSIC_GRID_DIM) {}
  RasterOf(std::int32_t columns, std::int32_t rows) { resize(columns, rows); }

  // Every cell becomes 0.
  void resize(std::int32_t columns, std::int32_t rows) {
    columns_ = columns > 0 ? columns : 0;
    rows_ = rows > 0 ? rows : 0;
    cells.assign(cell_count(columns_, rows_), T{});
  }

  std::int32_t columns() const { return columns_; }
  std::int32_t rows() const { return rows_; }

  std::size_t offset(std::int32_t column, std::int32_t row) const {
    assert(column >= 1 && column <= columns_ && "grid column out of range");
    assert(row >= 1 && row <= rows_ && "grid row out of range");
    return static_cast<std::size_t>(row - 1) * static_cast<std::size_t>(columns_) +
           static_cast<std::size_t>(column - 1);
  }
  T& at(std::int32_t column, std::int32_t row) { return cells[offset(column, row)]; }
  T at(std::int32_t column, std::int32_t row) const { return cells[offset(column, row)]; }

  LargeVector<T> cells;

 private:
  std::int32_t columns_ = 0;
  std::int32_t rows_ = 0;
};

// Codes NODATA_VALUE, UNKNOWN_VALUE, classes 1..class_count and, in a working
// grid, the failure code class_count + 1.
using CategoryGrid = RasterOf<std::int32_t>;

// Probabilities.
using FloatGrid = RasterOf<float>;

}  // namespace catfield
