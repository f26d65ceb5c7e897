// The random path of a realization: which unknown cell each visit simulates.
#pragma once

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

// floor(unknown_count * path_uniform) + 1, computed as the truncation of
// unknown_count * u + 1 in double; 1..unknown_count for 0 <= u < 1.
std::int32_t path_pick_index(std::int32_t unknown_count, float path_uniform);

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
