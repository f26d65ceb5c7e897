// Row and column occupancy bitsets and the bordered byte map of the working
// raster.
#include "engine/occupancy_map.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstddef>

namespace catfield {
namespace {

constexpr std::size_t index_of(std::int32_t i) {
  return static_cast<std::size_t>(i);
}

constexpr std::uint64_t bit_of(std::int32_t index) {
  return std::uint64_t{1} << static_cast<unsigned>(index % OCCUPANCY_WORD_BITS);
}

void set_cell(OccupancyMap& occupancy, std::int32_t column, std::int32_t row, bool informed) {
  std::uint64_t& in_row = occupancy.row_lines[index_of(row - 1)][index_of((column - 1) / 64)];
  std::uint64_t& in_column = occupancy.column_lines[index_of(column - 1)][index_of((row - 1) / 64)];
  if (informed) {
    in_row |= bit_of(column - 1);
    in_column |= bit_of(row - 1);
  } else {
    in_row &= ~bit_of(column - 1);
    in_column &= ~bit_of(row - 1);
  }
}

}  // namespace

void build_occupancy(OccupancyMap& occupancy, const CategoryGrid& grid, std::int32_t columns,
                     std::int32_t rows) {
  assert(columns >= 0 && columns <= MAX_GRID_DIM && rows >= 0 && rows <= MAX_GRID_DIM &&
         "occupancy region out of range");
  for (OccupancyLine& line : occupancy.row_lines) line.fill(0);
  for (OccupancyLine& line : occupancy.column_lines) line.fill(0);
  occupancy.code_stride = columns + 2 * NEAR_RINGS;
  // Only the bordered region in use is cleared: the rest is never read.
  const auto used_cells = static_cast<std::size_t>(rows + 2 * NEAR_RINGS) *
                              static_cast<std::size_t>(occupancy.code_stride) +
                          CODE_MAP_SLACK;
  std::fill_n(occupancy.table_codes.begin(), used_cells, std::int8_t{0});
  for (std::int32_t r = 1; r <= rows; ++r) {
    for (std::int32_t c = 1; c <= columns; ++c) {
      const std::int32_t code = grid.at(c, r);
      if (!is_informed(code)) continue;
      set_cell(occupancy, c, r, true);
      occupancy.table_codes[static_cast<std::size_t>(code_map_index(occupancy, c, r))] =
          table_code_of(code);
    }
  }
}

void update_occupancy(OccupancyMap& occupancy, std::int32_t column, std::int32_t row,
                      std::int32_t code) {
  assert(column >= 1 && column <= occupancy.code_stride - 2 * NEAR_RINGS && row >= 1 &&
         row <= MAX_GRID_DIM && "occupancy cell out of range");
  set_cell(occupancy, column, row, is_informed(code));
  occupancy.table_codes[static_cast<std::size_t>(code_map_index(occupancy, column, row))] =
      table_code_of(code);
}

}  // namespace catfield
