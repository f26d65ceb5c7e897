// Which cells of the working raster are informed (hold a code other than
// unknown or no-data), as one bitset per row and one per column, so that the
// neighbour search skips empty stretches of a ring a word at a time.
#pragma once

#include <array>
#include <cstdint>

#include "core/category_grid.h"
#include "core/limits.h"

namespace catfield {

inline constexpr std::int32_t OCCUPANCY_WORD_BITS = 64;
inline constexpr std::int32_t OCCUPANCY_WORDS =
    (MAX_GRID_DIM + OCCUPANCY_WORD_BITS - 1) / OCCUPANCY_WORD_BITS;

using OccupancyLine = std::array<std::uint64_t, OCCUPANCY_WORDS>;

// Bit column-1 of row_lines[row-1] and bit row-1 of column_lines[column-1]
// are both set exactly when cell (column, row) is informed.
struct OccupancyMap {
  std::array<OccupancyLine, MAX_GRID_DIM> row_lines;
  std::array<OccupancyLine, MAX_GRID_DIM> column_lines;
};

// True for every code but UNKNOWN_VALUE and NODATA_VALUE: sample classes,
// drawn classes and the failure code all condition later cells.
constexpr bool is_informed(std::int32_t code) {
  return code != UNKNOWN_VALUE && code != NODATA_VALUE;
}

// Rebuilds the map from columns 1..columns and rows 1..rows of the grid;
// every cell beyond that region is marked not informed.
void build_occupancy(OccupancyMap& occupancy, const CategoryGrid& grid, std::int32_t columns,
                     std::int32_t rows);

// Records the code just written into cell (column, row).
void update_occupancy(OccupancyMap& occupancy, std::int32_t column, std::int32_t row,
                      std::int32_t code);

// Lowest bit index in first..last (0-based, inclusive) set in the line, or -1.
std::int32_t find_first_set(const OccupancyLine& line, std::int32_t first, std::int32_t last);

// Highest bit index in first..last (0-based, inclusive) set in the line, or -1.
std::int32_t find_last_set(const OccupancyLine& line, std::int32_t first, std::int32_t last);

}  // namespace catfield
