// Which cells of the working raster are informed (hold a code other than
// unknown or no-data): as one bitset per row and one per column, so that the
// neighbour search skips empty stretches of a ring a word at a time, and as a
// byte per cell with a border of empty cells, so that the first rings around
// a cell are read with no test against the raster's edges.
#pragma once

#include <bit>
#include <cassert>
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

// The rings around a cell that the byte map can be read in without a bounds
// test: its border of empty cells is this wide on every side. Four rings
// make a row of the square around a cell 9 bytes, read as one 16-byte load,
// and find a neighbour of most sectors without the walk beyond them.
inline constexpr std::int32_t NEAR_RINGS = 4;
// The load of the last row reads up to 7 bytes past the bordered region.
inline constexpr std::size_t CODE_MAP_SLACK = 16;

// The byte of an informed code in the byte map: the code itself for the
// classes and the failure code (1 to MAX_CATEGORIES + 1), OTHER_CODE for any
// other informed code, which has no transition probabilities.
inline constexpr std::int32_t OTHER_CODE = MAX_CATEGORIES + 2;
static_assert(OTHER_CODE < 0x80, "map bytes must leave their high bit clear");

// How the byte map is laid out. In rows, cell (column, row) follows its
// western neighbour, and the square of the first rings around a cell spans
// 9 rows, each in a cache line of its own. In tiles, each 64-byte cache line
// holds a square of 8 x 8 cells, tiles in rows of tiles, so that square
// lies in 4 lines: on a raster far larger than the caches, where every line
// of a visit comes from main memory, that saves more than the second tile
// read of a row costs. Both layouts hold the same bytes for the same cells.
enum class CodeMapLayout : std::uint8_t { rows, tiles };
inline constexpr std::int32_t CODE_TILE_SIDE = 8;
inline constexpr std::int32_t CODE_TILE_BYTES = CODE_TILE_SIDE * CODE_TILE_SIDE;
// The tiled map's border of empty cells on every side: one tile, more than
// NEAR_RINGS, so that the first rings and the second tile of any of their
// rows lie inside the map.
inline constexpr std::int32_t CODE_TILE_BORDER = CODE_TILE_SIDE;
static_assert(CODE_TILE_BORDER >= NEAR_RINGS + 1);

// Bit column-1 of row_line(row) and bit row-1 of column_line(column) are both
// set exactly when cell (column, row) is informed. map_codes holds the byte of
// each informed cell and 0 for every other cell, the border included; cell
// (column, row) is at code_index_in: row_code_index in rows,
// tiled_code_index in tiles. Sized to the region the map was last built for.
struct OccupancyMap {
  std::int32_t columns = 0;
  std::int32_t rows = 0;
  std::size_t row_words = 0;     // words of one row line
  std::size_t column_words = 0;  // words of one column line
  LargeVector<std::uint64_t> row_bits;
  LargeVector<std::uint64_t> column_bits;
  LargeVector<std::int8_t> map_codes;
  std::int32_t code_stride = 0;  // columns + 2 * NEAR_RINGS
  CodeMapLayout layout = CodeMapLayout::rows;
  std::int32_t tile_columns = 0;  // tiles in a row of tiles, border included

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

// The map byte of a code: 0 when it is not informed.
constexpr std::int8_t map_code_of(std::int32_t code) {
  if (!is_informed(code)) return 0;
  return static_cast<std::int8_t>(code >= 1 && code <= MAX_CATEGORIES + 1 ? code : OTHER_CODE);
}

// Index of cell (column, row) in map_codes; cells up to NEAR_RINGS beyond the
// raster on any side have an index too, and hold 0.
inline std::ptrdiff_t row_code_index(const OccupancyMap& occupancy, std::int32_t column,
                                     std::int32_t row) {
  return static_cast<std::ptrdiff_t>(row - 1 + NEAR_RINGS) * occupancy.code_stride +
         (column - 1 + NEAR_RINGS);
}

// Index of cell (column, row) in map_codes laid out in tiles; cells up to
// CODE_TILE_BORDER beyond the raster on any side have an index too, and hold 0.
inline std::ptrdiff_t tiled_code_index(const OccupancyMap& occupancy, std::int32_t column,
                                       std::int32_t row) {
  const std::int32_t x = column - 1 + CODE_TILE_BORDER;
  const std::int32_t y = row - 1 + CODE_TILE_BORDER;
  const std::ptrdiff_t tile =
      static_cast<std::ptrdiff_t>(y / CODE_TILE_SIDE) * occupancy.tile_columns + x / CODE_TILE_SIDE;
  const std::int32_t in_tile = (y % CODE_TILE_SIDE) * CODE_TILE_SIDE + x % CODE_TILE_SIDE;
  return tile * CODE_TILE_BYTES + in_tile;
}

// Index of cell (column, row) in map_codes laid out as LAYOUT; the layout is
// fixed for a realization, so its visits choose it once, not per cell.
template <CodeMapLayout LAYOUT>
inline std::ptrdiff_t code_index_in(const OccupancyMap& occupancy, std::int32_t column,
                                    std::int32_t row) {
  if constexpr (LAYOUT == CodeMapLayout::tiles) {
    return tiled_code_index(occupancy, column, row);
  } else {
    return row_code_index(occupancy, column, row);
  }
}

// Sizes the map to columns x rows with its byte map in the given layout, and
// builds it from that region of the grid, on up to `threads` threads (the
// same map for any number).
void build_occupancy(OccupancyMap& occupancy, const CategoryGrid& grid, std::int32_t columns,
                     std::int32_t rows, CodeMapLayout layout = CodeMapLayout::rows,
                     std::int32_t threads = 1);

// Records the code just written into cell (column, row), in a map laid out
// as LAYOUT.
template <CodeMapLayout LAYOUT>
inline void update_occupancy_in(OccupancyMap& occupancy, std::int32_t column, std::int32_t row,
                                std::int32_t code) {
  assert(column >= 1 && column <= occupancy.columns && row >= 1 && row <= occupancy.rows &&
         "occupancy cell out of range");
  assert(occupancy.layout == LAYOUT && "map of another layout");
  // Column and row are 1 or more: the word and bit of index - 1 by shift and mask.
  const auto word_of = [](std::int32_t index) {
    return static_cast<std::size_t>(static_cast<std::uint32_t>(index) / OCCUPANCY_WORD_BITS);
  };
  const auto bit_of = [](std::int32_t index) {
    return std::uint64_t{1} << (static_cast<std::uint32_t>(index) % OCCUPANCY_WORD_BITS);
  };
  std::uint64_t& in_row =
      occupancy
          .row_bits[static_cast<std::size_t>(row - 1) * occupancy.row_words + word_of(column - 1)];
  std::uint64_t& in_column =
      occupancy.column_bits[static_cast<std::size_t>(column - 1) * occupancy.column_words +
                            word_of(row - 1)];
  if (is_informed(code)) {
    in_row |= bit_of(column - 1);
    in_column |= bit_of(row - 1);
  } else {
    in_row &= ~bit_of(column - 1);
    in_column &= ~bit_of(row - 1);
  }
  occupancy.map_codes[static_cast<std::size_t>(code_index_in<LAYOUT>(occupancy, column, row))] =
      map_code_of(code);
}

// The same in the map's own layout.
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
inline std::int32_t find_first_set(OccupancyLine line, std::int32_t first, std::int32_t last) {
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
inline std::int32_t find_last_set(OccupancyLine line, std::int32_t first, std::int32_t last) {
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
