// Row and column occupancy bitsets and the bordered byte map of the working
// raster.
#include "engine/occupancy_map.h"

#include <algorithm>
#include <cstddef>

#include "core/block_threads.h"

namespace catfield {
namespace {

// Keeps three views of one raster in step: a bitset per row, a bitset per column and a byte per
// cell. build_occupancy sizes and zeroes all three, then enters the informed cells of the grid;
// update_occupancy changes a single cell afterwards. Both write through set_cell, so the views
// agree after each call. A build has to come first, because its sizes and layout decide where
// set_cell writes.
constexpr std::size_t index_of(std::int32_t i) {
  return static_cast<std::size_t>(i);
}

}  // namespace

namespace {

// Every element of the vector 0, the pieces shared by the threads.
template <typename T>
void clear_in_blocks(LargeVector<T>& values, std::size_t size, std::int32_t threads) {
  if (values.size() != size) {
    values.assign(size, T{});
    return;
  }
  constexpr std::int64_t BLOCK_BYTES = std::int64_t{1} << 21;
  for_each_block(static_cast<std::int64_t>(size),
                 BLOCK_BYTES / static_cast<std::int64_t>(sizeof(T)), threads,
                 [&](std::int64_t first, std::int64_t last) {
                   std::fill(values.begin() + first, values.begin() + last, T{});
                 });
}

// The informed cells of rows first + 1 .. last of the grid into the map.
template <CodeMapLayout LAYOUT>
void mark_rows(OccupancyMap& occupancy, const CategoryGrid& grid, std::int64_t first,
               std::int64_t last) {
  for (auto r = static_cast<std::int32_t>(first + 1); r <= last; ++r) {
    const std::int32_t* codes = &grid.cells[grid.offset(1, r)];
    for (std::int32_t c = 1; c <= occupancy.columns; ++c) {
      const std::int32_t code = codes[c - 1];
      if (is_informed(code)) update_occupancy_in<LAYOUT>(occupancy, c, r, code);
    }
  }
}

}  // namespace

void build_occupancy(OccupancyMap& occupancy, const CategoryGrid& grid, std::int32_t columns,
                     std::int32_t rows, CodeMapLayout layout, std::int32_t threads) {
  occupancy.columns = columns > 0 ? columns : 0;
  occupancy.rows = rows > 0 ? rows : 0;
  occupancy.row_words =
      index_of((occupancy.columns + OCCUPANCY_WORD_BITS - 1) / OCCUPANCY_WORD_BITS);
  occupancy.column_words =
      index_of((occupancy.rows + OCCUPANCY_WORD_BITS - 1) / OCCUPANCY_WORD_BITS);
  clear_in_blocks(occupancy.row_bits, index_of(occupancy.rows) * occupancy.row_words, threads);
  clear_in_blocks(occupancy.column_bits, index_of(occupancy.columns) * occupancy.column_words,
                  threads);
  occupancy.code_stride = occupancy.columns + 2 * NEAR_RINGS;
  occupancy.layout = layout;
  if (layout == CodeMapLayout::tiles) {
    // The border on both sides, rounded up to whole tiles.
    const auto tiles_for = [](std::int32_t cells) {
      return (cells + 2 * CODE_TILE_BORDER + CODE_TILE_SIDE - 1) / CODE_TILE_SIDE;
    };
    occupancy.tile_columns = tiles_for(occupancy.columns);
    clear_in_blocks(occupancy.map_codes,
                    index_of(tiles_for(occupancy.rows)) * index_of(occupancy.tile_columns) *
                        index_of(CODE_TILE_BYTES),
                    threads);
  } else {
    occupancy.tile_columns = 0;
    clear_in_blocks(occupancy.map_codes,
                    index_of(occupancy.rows + 2 * NEAR_RINGS) * index_of(occupancy.code_stride) +
                        CODE_MAP_SLACK,
                    threads);
  }
  if (occupancy.columns == 0) return;
  // Blocks of whole words of the column lines (and so of whole tiles): no
  // two blocks write the same word or byte.
  const std::int64_t block_rows =
      rows_per_block(occupancy.columns, BLOCK_CELLS, OCCUPANCY_WORD_BITS);
  for_each_block(occupancy.rows, block_rows, threads, [&](std::int64_t first, std::int64_t last) {
    if (layout == CodeMapLayout::tiles) {
      mark_rows<CodeMapLayout::tiles>(occupancy, grid, first, last);
    } else {
      mark_rows<CodeMapLayout::rows>(occupancy, grid, first, last);
    }
  });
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
