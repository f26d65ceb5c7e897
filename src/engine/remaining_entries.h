// Which unknown cells of a realization are still to be visited, by scan
// position in the sample region, kept so that the i-th remaining one in scan
// order is found in O(log N).
#pragma once

#include <array>
#include <cstdint>

#include "core/limits.h"

namespace catfield {

inline constexpr std::int32_t ENTRY_WORD_BITS = 64;
inline constexpr std::int32_t ENTRY_WORD_COUNT =
    (MAX_UNKNOWN_CELLS + ENTRY_WORD_BITS - 1) / ENTRY_WORD_BITS;

// One bit per scan position (set while its cell remains to be visited), and a
// Fenwick tree over the bit count of each 64-position word. Both stay small
// enough to live in cache.
struct RemainingEntries {
  std::array<std::uint64_t, ENTRY_WORD_COUNT> words;
  std::array<std::int32_t, ENTRY_WORD_COUNT + 1> word_count_tree;  // 1-based
  std::int32_t word_total;
  std::int32_t highest_step;  // largest power of two <= word_total (0 when empty)
};

// Marks positions 1..position_total (at most MAX_UNKNOWN_CELLS) as absent;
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
