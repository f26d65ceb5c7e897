// Row and column occupancy bitsets of the working raster.
#include "engine/occupancy_map.h"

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

// Bits first..last of a word (0..63, first <= last).
constexpr std::uint64_t word_mask(std::int32_t first, std::int32_t last) {
  const std::uint64_t upto_last = last == OCCUPANCY_WORD_BITS - 1
                                      ? ~std::uint64_t{0}
                                      : (std::uint64_t{1} << static_cast<unsigned>(last + 1)) - 1U;
  return upto_last & ~((std::uint64_t{1} << static_cast<unsigned>(first)) - 1U);
}

void set_cell(OccupancyMap& occupancy, std::int32_t column, std::int32_t row, bool informed) {
  std::uint64_t& in_row =
      occupancy.row_bits[index_of(row - 1) * occupancy.row_words + index_of((column - 1) / 64)];
  std::uint64_t& in_column =
      occupancy
          .column_bits[index_of(column - 1) * occupancy.column_words + index_of((row - 1) / 64)];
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
  occupancy.columns = columns > 0 ? columns : 0;
  occupancy.rows = rows > 0 ? rows : 0;
  occupancy.row_words =
      index_of((occupancy.columns + OCCUPANCY_WORD_BITS - 1) / OCCUPANCY_WORD_BITS);
  occupancy.column_words =
      index_of((occupancy.rows + OCCUPANCY_WORD_BITS - 1) / OCCUPANCY_WORD_BITS);
  occupancy.row_bits.assign(index_of(occupancy.rows) * occupancy.row_words, 0);
  occupancy.column_bits.assign(index_of(occupancy.columns) * occupancy.column_words, 0);
  for (std::int32_t r = 1; r <= rows; ++r) {
    for (std::int32_t c = 1; c <= columns; ++c) {
      if (is_informed(grid.at(c, r))) set_cell(occupancy, c, r, true);
    }
  }
}

void update_occupancy(OccupancyMap& occupancy, std::int32_t column, std::int32_t row,
                      std::int32_t code) {
  assert(column >= 1 && column <= occupancy.columns && row >= 1 && row <= occupancy.rows &&
         "occupancy cell out of range");
  set_cell(occupancy, column, row, is_informed(code));
}

std::int32_t find_first_set(OccupancyLine line, std::int32_t first, std::int32_t last) {
  if (first > last) return -1;
  const std::int32_t first_word = first / OCCUPANCY_WORD_BITS;
  const std::int32_t last_word = last / OCCUPANCY_WORD_BITS;
  for (std::int32_t w = first_word; w <= last_word; ++w) {
    const std::int32_t low = w == first_word ? first % OCCUPANCY_WORD_BITS : 0;
    const std::int32_t high = w == last_word ? last % OCCUPANCY_WORD_BITS : OCCUPANCY_WORD_BITS - 1;
    const std::uint64_t bits = line[index_of(w)] & word_mask(low, high);
    if (bits != 0) {
      return w * OCCUPANCY_WORD_BITS + static_cast<std::int32_t>(std::countr_zero(bits));
    }
  }
  return -1;
}

std::int32_t find_last_set(OccupancyLine line, std::int32_t first, std::int32_t last) {
  if (first > last) return -1;
  const std::int32_t first_word = first / OCCUPANCY_WORD_BITS;
  const std::int32_t last_word = last / OCCUPANCY_WORD_BITS;
  for (std::int32_t w = last_word; w >= first_word; --w) {
    const std::int32_t low = w == first_word ? first % OCCUPANCY_WORD_BITS : 0;
    const std::int32_t high = w == last_word ? last % OCCUPANCY_WORD_BITS : OCCUPANCY_WORD_BITS - 1;
    const std::uint64_t bits = line[index_of(w)] & word_mask(low, high);
    if (bits != 0) {
      return w * OCCUPANCY_WORD_BITS + OCCUPANCY_WORD_BITS - 1 -
             static_cast<std::int32_t>(std::countl_zero(bits));
    }
  }
  return -1;
}

}  // namespace catfield
