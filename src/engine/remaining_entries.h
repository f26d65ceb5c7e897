// Which unknown cells of a realization are still to be visited, by scan
// position in the sample region, kept so that the i-th remaining one in scan
// order is found in O(log N).
#pragma once

#include <cstdint>
#include <vector>

#include "core/large_buffer.h"

namespace catfield {

inline constexpr std::int32_t ENTRY_WORD_BITS = 64;

// One bit per scan position (set while its cell remains to be visited), and a
// Fenwick tree over the bit count of each 64-position word, both sized to the
// positions of the run: a bit and half a byte a position.
struct RemainingEntries {
  LargeVector<std::uint64_t> words;
  LargeVector<std::int32_t> word_count_tree;  // 1-based
  std::int32_t word_total;
  std::int32_t highest_step;  // largest power of two <= word_total (0 when empty)
};

// Sizes the entries to positions 1..position_total, all absent;
// mark_remaining_entry then adds positions and finish_remaining_entries makes
// the selection ready.
void clear_remaining_entries(RemainingEntries& remaining, std::int32_t position_total);
void mark_remaining_entry(RemainingEntries& remaining, std::int32_t position);
void finish_remaining_entries(RemainingEntries& remaining);

// Marks positions 1..position_total as remaining and makes the selection ready.
void reset_remaining_entries(RemainingEntries& remaining, std::int32_t position_total);

// The position (1-based, in scan order) of the rank-th remaining one; rank must
// lie in 1..(number remaining).
std::int32_t select_remaining_entry(const RemainingEntries& remaining, std::int32_t rank);

// Removes a remaining position; the others keep their relative order.
void remove_remaining_entry(RemainingEntries& remaining, std::int32_t position);

}  // namespace catfield
