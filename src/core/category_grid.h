// The raster of class codes: MAX_GRID_DIM x MAX_GRID_DIM cells addressed
// (column, row) from 1, row 1 being the top line of a raster file.
#pragma once

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>

#include "core/limits.h"

namespace catfield {

// Flat offset of cell (column, row), column varying fastest. Both indexes are
// checked in debug builds: an index past the end of a row still lands inside
// the flat array, where no sanitizer would notice it.
constexpr std::size_t grid_offset(std::int32_t column, std::int32_t row) {
  assert(column >= 1 && column <= MAX_GRID_DIM && "grid column out of range");
  assert(row >= 1 && row <= MAX_GRID_DIM && "grid row out of range");
  return static_cast<std::size_t>(row - 1) * static_cast<std::size_t>(MAX_GRID_DIM) +
         static_cast<std::size_t>(column - 1);
}

inline constexpr std::size_t GRID_CELLS =
    static_cast<std::size_t>(MAX_GRID_DIM) * static_cast<std::size_t>(MAX_GRID_DIM);

struct CategoryGrid {
  std::array<std::int32_t, GRID_CELLS> cells;

  std::int32_t& at(std::int32_t column, std::int32_t row) {
    return cells[grid_offset(column, row)];
  }
  std::int32_t at(std::int32_t column, std::int32_t row) const {
    return cells[grid_offset(column, row)];
  }
};

// A raster of 4-byte floats with the same addressing (probabilities).
struct FloatGrid {
  std::array<float, GRID_CELLS> cells;

  float& at(std::int32_t column, std::int32_t row) { return cells[grid_offset(column, row)]; }
  float at(std::int32_t column, std::int32_t row) const { return cells[grid_offset(column, row)]; }
};

}  // namespace catfield
