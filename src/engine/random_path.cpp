// Pick and removal of the random path over the remaining unknown cells. The
// remaining cells are kept by scan position, so the rank-th one in scan order
// is the rank-th entry of the order-preserving list.
#include "engine/random_path.h"

#include <cassert>
#include <cstddef>

namespace catfield {

void start_random_path(RemainingEntries& remaining, const UnknownCellList& unknown_cells,
                       std::int32_t unknown_total, std::int32_t sample_columns,
                       std::int32_t sample_rows) {
  clear_remaining_entries(remaining, sample_columns * sample_rows);
  // The cells come in scan order, so the bits of one word are gathered in a
  // register and the word written once when the next cell lies beyond it.
  std::uint64_t* words = remaining.words.data();
  std::uint32_t word = 0;
  std::uint64_t bits = 0;
  std::int32_t previous = 0;
  for (std::int32_t entry = 0; entry < unknown_total; ++entry) {
    const auto slot = static_cast<std::size_t>(entry);
    const std::int32_t position =
        (unknown_cells.rows[slot] - 1) * sample_columns + unknown_cells.columns[slot];
    assert(position > previous && "unknown cells not in scan order");
    const auto index = static_cast<std::uint32_t>(position - 1);
    if (index / ENTRY_WORD_BITS != word) {
      words[word] = bits;
      word = index / ENTRY_WORD_BITS;
      bits = 0;
    }
    bits |= std::uint64_t{1} << (index % ENTRY_WORD_BITS);
    previous = position;
  }
  (void)previous;
  if (unknown_total > 0) words[word] = bits;
  finish_remaining_entries(remaining);
}

namespace {

PathPick take_entry(const RemainingEntries& remaining, std::int32_t pick_index,
                    std::int32_t unknown_count, std::int32_t sample_columns) {
  PathPick pick{};
  pick.pick_index = pick_index;
  (void)unknown_count;
  assert(pick.pick_index >= 1 && pick.pick_index <= unknown_count && "pick outside the list");
  pick.position = select_remaining_entry(remaining, pick.pick_index);
  const PathCell cell = cell_at_position(pick.position, sample_columns);
  pick.visit_column = cell.column;
  pick.visit_row = cell.row;
  return pick;
}

}  // namespace

PathPick pick_cell(UniformGenerator& generator, const RemainingEntries& remaining,
                   std::int32_t unknown_count, std::int32_t sample_columns) {
  return take_entry(remaining, next_path_rank(generator, unknown_count), unknown_count,
                    sample_columns);
}

PathPick pick_cell(Pcg64Generator& generator, const RemainingEntries& remaining,
                   std::int32_t unknown_count, std::int32_t sample_columns) {
  return take_entry(remaining, next_path_rank(generator, unknown_count), unknown_count,
                    sample_columns);
}

void remove_picked(RemainingEntries& remaining, std::int32_t& unknown_count, const PathPick& pick) {
  // Later ranks close up: once rank 3 is removed, the former rank 4 becomes rank 3.
  remove_remaining_entry(remaining, pick.position);
  --unknown_count;
}

}  // namespace catfield
