// Which cells of the working raster are informed (hold a code other than
// unknown or no-data), as one bitset per row and one per column, so that the
// neighbour search skips empty stretches of a ring a word at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/category_grid.h"
#include "core/large_buffer.h"
#include "core/limits.h"

namespace catfield {

inline constexpr std::int32_t OCCUPANCY_WORD_BITS = 64;

// The words of one row or one column of the map, bit i standing for cell i + 1.
using OccupancyLine = const std::uint64_t*;

// Bit column-1 of row_line(row) and bit row-1 of column_line(column) are both
// set exactly when cell (column, row) is informed. Sized to the region the
// map was last built for.
struct OccupancyMap {
  std::int32_t columns = 0;
  std::int32_t rows = 0;
  std::size_t row_words = 0;     // words of one row line
  std::size_t column_words = 0;  // words of one column line
  LargeVector<std::uint64_t> row_bits;
  LargeVector<std::uint64_t> column_bits;

  OccupancyLine row_line(std::int32_t row) const {
    return row_bits.data() + static_cast<std::size_t>(row - 1) * row_words;
  }
  OccupancyLine column_line(std::int32_t column) const {
    return column_bits.data() + static_cast<std::size_t>(column - 1) * column_words;
  }
};

// True for every code but UNKNOWN_VALUE and NODATA_VALUE: sample classes,
// drawn classes and the failure code all condition later cells.
constexpr bool is_informed(std::int32_t code) {
  return code != UNKNOWN_VALUE && code != NODATA_VALUE;
}

// Sizes the map to columns x rows and builds it from that region of the grid.
void build_occupancy(OccupancyMap& occupancy, const CategoryGrid& grid, std::int32_t columns,
                     std::int32_t rows);

// Records the code just written into cell (column, row).
void update_occupancy(OccupancyMap& occupancy, std::int32_t column, std::int32_t row,
                      std::int32_t code);

// Lowest bit index in first..last (0-based, inclusive) set in the line, or -1.
std::int32_t find_first_set(OccupancyLine line, std::int32_t first, std::int32_t last);

// Highest bit index in first..last (0-based, inclusive) set in the line, or -1.
std::int32_t find_last_set(OccupancyLine line, std::int32_t first, std::int32_t last);

}  // namespace catfield
