// The random path of a realization: which unknown cell each visit simulates.
#pragma once

#include <bit>
#include <cassert>
#include <cstdint>

#include "engine/pcg64_generator.h"
#include "engine/realization_work.h"
#include "engine/remaining_entries.h"
#include "engine/uniform_generator.h"

namespace catfield {

// The cell chosen by one visit.
struct PathPick {
  std::int32_t pick_index;  // rank among the cells not yet visited, 1..unknown_count
  std::int32_t position;    // scan position in the sample region, (row - 1) * columns + column
  std::int32_t visit_column;
  std::int32_t visit_row;
};

// The cell at a scan position of the sample region, (row - 1) * columns + column.
struct PathCell {
  std::int32_t column;
  std::int32_t row;
};
inline PathCell cell_at_position(std::int32_t position, std::int32_t sample_columns) {
  return {(position - 1) % sample_columns + 1, (position - 1) / sample_columns + 1};
}

// cell_at_position for one raster width, the division by the width done as
// a multiplication and a shift that give exactly the same quotient for every
// position from 1 to 2^31 - 1 (the multiplier rounds 2^shift / columns up,
// with shift = 31 + the bits of columns - 1; its error stays below what
// would move any of those quotients), so the division is not on the way from
// a pick to its search.
class CellOfPosition {
 public:
  explicit CellOfPosition(std::int32_t sample_columns)
      : columns_(sample_columns),
        shift_(31U + static_cast<unsigned>(
                         std::bit_width(static_cast<std::uint32_t>(sample_columns - 1)))),
        multiplier_(
            ((std::uint64_t{1} << shift_) + static_cast<std::uint64_t>(sample_columns) - 1U) /
            static_cast<std::uint64_t>(sample_columns)) {
    assert(sample_columns >= 1 && "a raster has a column");
  }
  PathCell operator()(std::int32_t position) const {
    assert(position >= 1 && "scan positions start at 1");
    const auto before = static_cast<std::uint64_t>(position - 1);
    const auto row_before = static_cast<std::int32_t>((before * multiplier_) >> shift_);
    return {position - row_before * columns_, row_before + 1};
  }

 private:
  std::int32_t columns_;
  unsigned shift_;
  std::uint64_t multiplier_;
};

// floor(unknown_count * path_uniform) + 1, computed as the truncation of
// unknown_count * u + 1 in double; 1..unknown_count for 0 <= u < 1.
inline std::int32_t path_pick_index(std::int32_t unknown_count, float path_uniform) {
  // Exact in double: a count below 2^31 times a 19-bit fraction.
  return static_cast<std::int32_t>(
      static_cast<double>(unknown_count) * static_cast<double>(path_uniform) + 1.0);
}

// The rank that the next path value picks among `count` remaining cells:
// with the congruential generator, path_pick_index of its value narrowed to
// float; with PCG64, floor(count x u) + 1 of one 53-bit value, exact. Takes
// one generator value.
inline std::int32_t next_path_rank(UniformGenerator& generator, std::int32_t count) {
  return path_pick_index(count, static_cast<float>(next_uniform(generator, GENERATOR_BITS)));
}
inline std::int32_t next_path_rank(Pcg64Generator& generator, std::int32_t count) {
  return pick_index_of_bits(count, next_53_bits(generator));
}

// The class draw's uniform: the next generator value, as a double.
inline double next_draw_uniform(UniformGenerator& generator) {
  return next_uniform(generator, GENERATOR_BITS);
}
inline double next_draw_uniform(Pcg64Generator& generator) {
  return next_uniform(generator);
}

// Starts the path over entries 1..unknown_total of the list, which holds cells
// of the sample region in scan order (as the realization start builds it).
void start_random_path(RemainingEntries& remaining, const UnknownCellList& unknown_cells,
                       std::int32_t unknown_total, std::int32_t sample_columns,
                       std::int32_t sample_rows);

// Takes the next_path_rank-th remaining entry of the list: the cell that the
// list, shifted down over every earlier removal, holds at that position.
PathPick pick_cell(UniformGenerator& generator, const RemainingEntries& remaining,
                   std::int32_t unknown_count, std::int32_t sample_columns);
PathPick pick_cell(Pcg64Generator& generator, const RemainingEntries& remaining,
                   std::int32_t unknown_count, std::int32_t sample_columns);

// Takes the picked entry out of the remaining ones, keeping the order of the
// others, and decreases unknown_count by 1.
void remove_picked(RemainingEntries& remaining, std::int32_t& unknown_count, const PathPick& pick);

}  // namespace catfield
