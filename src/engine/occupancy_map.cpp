// Row and column occupancy bitsets and the bordered byte map of the working
// raster.
#include "engine/occupancy_map.h"

#include <cstddef>

namespace catfield {
namespace {

constexpr std::size_t index_of(std::int32_t i) {
  return static_cast<std::size_t>(i);
}

}  // namespace

void build_occupancy(OccupancyMap& occupancy, const CategoryGrid& grid, std::int32_t columns,
                     std::int32_t rows, CodeMapLayout layout) {
  occupancy.columns = columns > 0 ? columns : 0;
  occupancy.rows = rows > 0 ? rows : 0;
  occupancy.row_words =
      index_of((occupancy.columns + OCCUPANCY_WORD_BITS - 1) / OCCUPANCY_WORD_BITS);
  occupancy.column_words =
      index_of((occupancy.rows + OCCUPANCY_WORD_BITS - 1) / OCCUPANCY_WORD_BITS);
  occupancy.row_bits.assign(index_of(occupancy.rows) * occupancy.row_words, 0);
  occupancy.column_bits.assign(index_of(occupancy.columns) * occupancy.column_words, 0);
  occupancy.code_stride = occupancy.columns + 2 * NEAR_RINGS;
  occupancy.layout = layout;
  if (layout == CodeMapLayout::tiles) {
    // The border on both sides, rounded up to whole tiles.
    const auto tiles_for = [](std::int32_t cells) {
      return (cells + 2 * CODE_TILE_BORDER + CODE_TILE_SIDE - 1) / CODE_TILE_SIDE;
    };
    occupancy.tile_columns = tiles_for(occupancy.columns);
    occupancy.map_codes.assign(index_of(tiles_for(occupancy.rows)) *
                                   index_of(occupancy.tile_columns) * index_of(CODE_TILE_BYTES),
                               0);
  } else {
    occupancy.tile_columns = 0;
    occupancy.map_codes.assign(
        index_of(occupancy.rows + 2 * NEAR_RINGS) * index_of(occupancy.code_stride) +
            CODE_MAP_SLACK,
        0);
  }
  for (std::int32_t r = 1; r <= occupancy.rows && occupancy.columns > 0; ++r) {
    const std::int32_t* codes = &grid.cells[grid.offset(1, r)];
    for (std::int32_t c = 1; c <= occupancy.columns; ++c) {
      const std::int32_t code = codes[c - 1];
      if (is_informed(code)) update_occupancy(occupancy, c, r, code);
    }
  }
}

void update_occupancy(OccupancyMap& occupancy, std::int32_t column, std::int32_t row,
                      std::int32_t code) {
  if (occupancy.layout == CodeMapLayout::tiles) {
    update_occupancy_in<CodeMapLayout::tiles>(occupancy, column, row, code);
  } else {
    update_occupancy_in<CodeMapLayout::rows>(occupancy, column, row, code);
  }
}

}  // namespace catfield
