// Which cells of the working raster are informed (hold a code other than
// unknown or no-data): as one bitset per row and one per column, so that the
// neighbour search skips empty stretches of a ring a word at a time, and as a
// byte per cell with a border of empty cells, so that the first rings around
// a cell are read with no test against the raster's edges.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "driver/category_grid.h"
#include "driver/limits.h"

namespace catfield {

inline constexpr std::int32_t OCCUPANCY_WORD_BITS = 64;
inline constexpr std::int32_t OCCUPANCY_WORDS =
    (MAX_GRID_DIM + OCCUPANCY_WORD_BITS - 1) / OCCUPANCY_WORD_BITS;

using OccupancyLine = std::array<std::uint64_t, OCCUPANCY_WORDS>;

// The rings around a cell that the byte map can be read in without a bounds
// test: its border of empty cells is this wide on every side. Three rings
// make a row of the square around a cell 7 bytes, read as one 8-byte word.
inline constexpr std::int32_t NEAR_RINGS = 3;
inline constexpr std::int32_t CODE_MAP_MAX_STRIDE = MAX_GRID_DIM + 2 * NEAR_RINGS;
// The word of the last row reads one byte past the bordered region.
inline constexpr std::size_t CODE_MAP_SLACK = 8;
inline constexpr std::size_t CODE_MAP_CELLS =
    static_cast<std::size_t>(CODE_MAP_MAX_STRIDE) * static_cast<std::size_t>(CODE_MAP_MAX_STRIDE) +
    CODE_MAP_SLACK;

// The transition-table slot of an informed code: the class itself for 1 to
// MAX_CATEGORIES, and NO_TABLE_CODE for any other informed code (the failure
// code 11 with ten classes), whose transition probabilities are all 0.0.
inline constexpr std::int32_t NO_TABLE_CODE = MAX_CATEGORIES + 1;

// Bit column-1 of row_lines[row-1] and bit row-1 of column_lines[column-1]
// are both set exactly when cell (column, row) is informed. table_codes holds
// the table slot of each informed cell and 0 for every other cell, the border
// included; cell (column, row) is at code_map_index.
struct OccupancyMap {
  std::array<OccupancyLine, MAX_GRID_DIM> row_lines;
  std::array<OccupancyLine, MAX_GRID_DIM> column_lines;
  std::array<std::int8_t, CODE_MAP_CELLS> table_codes;
  std::int32_t code_stride;  // columns + 2 * NEAR_RINGS
};

// True for every code but UNKNOWN_VALUE and NODATA_VALUE: sample classes,
// drawn classes and the failure code all condition later cells.
constexpr bool is_informed(std::int32_t code) {
  return code != UNKNOWN_VALUE && code != NODATA_VALUE;
}

// 0 for a cell that is not informed, else the code's transition-table slot.
constexpr std::int8_t table_code_of(std::int32_t code) {
  if (!is_informed(code)) return 0;
  return static_cast<std::int8_t>(code >= 1 && code <= MAX_CATEGORIES ? code : NO_TABLE_CODE);
}

// Index of cell (column, row) in table_codes; cells up to NEAR_RINGS beyond
// the raster on any side have an index too, and hold 0.
inline std::ptrdiff_t code_map_index(const OccupancyMap& occupancy, std::int32_t column,
                                     std::int32_t row) {
  return static_cast<std::ptrdiff_t>(row - 1 + NEAR_RINGS) * occupancy.code_stride +
         (column - 1 + NEAR_RINGS);
}

// Rebuilds the map from columns 1..columns and rows 1..rows of the grid;
// every cell beyond that region is marked not informed.
void build_occupancy(OccupancyMap& occupancy, const CategoryGrid& grid, std::int32_t columns,
                     std::int32_t rows);

// Records the code just written into cell (column, row).
void update_occupancy(OccupancyMap& occupancy, std::int32_t column, std::int32_t row,
                      std::int32_t code);

// Bits first..last of a word (0..63, first <= last).
constexpr std::uint64_t occupancy_word_mask(std::int32_t first, std::int32_t last) {
  const std::uint64_t upto_last = last == OCCUPANCY_WORD_BITS - 1
                                      ? ~std::uint64_t{0}
                                      : (std::uint64_t{1} << static_cast<unsigned>(last + 1)) - 1U;
  return upto_last & ~((std::uint64_t{1} << static_cast<unsigned>(first)) - 1U);
}

// Lowest bit index in first..last (0-based, inclusive) set in the line, or -1.
inline std::int32_t find_first_set(const OccupancyLine& line, std::int32_t first,
                                   std::int32_t last) {
  if (first > last) return -1;
  const std::int32_t first_word = first / OCCUPANCY_WORD_BITS;
  const std::int32_t last_word = last / OCCUPANCY_WORD_BITS;
  for (std::int32_t w = first_word; w <= last_word; ++w) {
    const std::int32_t low = w == first_word ? first % OCCUPANCY_WORD_BITS : 0;
    const std::int32_t high = w == last_word ? last % OCCUPANCY_WORD_BITS : OCCUPANCY_WORD_BITS - 1;
    const std::uint64_t bits = line[static_cast<std::size_t>(w)] & occupancy_word_mask(low, high);
    if (bits != 0) {
      return w * OCCUPANCY_WORD_BITS + static_cast<std::int32_t>(std::countr_zero(bits));
    }
  }
  return -1;
}

// Highest bit index in first..last (0-based, inclusive) set in the line, or -1.
inline std::int32_t find_last_set(const OccupancyLine& line, std::int32_t first,
                                  std::int32_t last) {
  if (first > last) return -1;
  const std::int32_t first_word = first / OCCUPANCY_WORD_BITS;
  const std::int32_t last_word = last / OCCUPANCY_WORD_BITS;
  for (std::int32_t w = last_word; w >= first_word; --w) {
    const std::int32_t low = w == first_word ? first % OCCUPANCY_WORD_BITS : 0;
    const std::int32_t high = w == last_word ? last % OCCUPANCY_WORD_BITS : OCCUPANCY_WORD_BITS - 1;
    const std::uint64_t bits = line[static_cast<std::size_t>(w)] & occupancy_word_mask(low, high);
    if (bits != 0) {
      return w * OCCUPANCY_WORD_BITS + OCCUPANCY_WORD_BITS - 1 -
             static_cast<std::int32_t>(std::countl_zero(bits));
    }
  }
  return -1;
}

}  // namespace catfield
