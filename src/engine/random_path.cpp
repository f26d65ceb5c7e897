// Pick and removal of the random path over the remaining unknown cells.
#include "engine/random_path.h"

#include <cassert>
#include <cstddef>

#include "driver/limits.h"

namespace catfield {

std::int32_t path_pick_index(std::int32_t unknown_count, float path_uniform) {
  // Exact in double: a count below 2^31 times a 19-bit fraction.
  return static_cast<std::int32_t>(
      static_cast<double>(unknown_count) * static_cast<double>(path_uniform) + 1.0);
}

PathPick pick_cell(UniformGenerator& generator, const UnknownCellList& unknown_cells,
                   const RemainingEntries& remaining, std::int32_t unknown_count) {
  const auto path_uniform = static_cast<float>(next_uniform(generator, GENERATOR_BITS));
  PathPick pick{};
  pick.pick_index = path_pick_index(unknown_count, path_uniform);
  assert(pick.pick_index >= 1 && pick.pick_index <= unknown_count && "pick outside the list");
  pick.entry = select_remaining_entry(remaining, pick.pick_index);
  const auto slot = static_cast<std::size_t>(pick.entry - 1);
  pick.visit_column = unknown_cells.columns[slot];
  pick.visit_row = unknown_cells.rows[slot];
  return pick;
}

void remove_picked(RemainingEntries& remaining, std::int32_t& unknown_count, const PathPick& pick) {
  remove_remaining_entry(remaining, pick.entry);
  --unknown_count;
}

}  // namespace catfield
