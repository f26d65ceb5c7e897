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

// floor(unknown_count * path_uniform) + 1, computed as the truncation of
// unknown_count * u + 1 in double; 1..unknown_count for 0 <= u < 1.
std::int32_t path_pick_index(std::int32_t unknown_count, float path_uniform);

// Starts the path over entries 1..unknown_total of the list, which holds cells
// of the sample region in scan order (as the realization start builds it).
void start_random_path(RemainingEntries& remaining, const UnknownCellList& unknown_cells,
                       std::int32_t unknown_total, std::int32_t sample_columns,
                       std::int32_t sample_rows);

// Draws path_uniform (one generator value, narrowed to float) and takes the
// pick_index-th remaining entry of the list: the cell that the list, shifted
// down over every earlier removal, holds at position pick_index.
PathPick pick_cell(UniformGenerator& generator, const RemainingEntries& remaining,
                   std::int32_t unknown_count, std::int32_t sample_columns);

// The same with one PCG64 value: entry floor(unknown_count x u) + 1, exact.
PathPick pick_cell(Pcg64Generator& generator, const RemainingEntries& remaining,
                   std::int32_t unknown_count, std::int32_t sample_columns);

// Takes the picked entry out of the remaining ones, keeping the order of the
// others, and decreases unknown_count by 1.
void remove_picked(RemainingEntries& remaining, std::int32_t& unknown_count, const PathPick& pick);

}  // namespace catfield
