// Which entries of a realization's unknown-cell list are still to be visited,
// kept so that the i-th remaining entry in scan order is found in O(log N).
#pragma once

#include <array>
#include <cstdint>

#include "driver/limits.h"

namespace catfield {

inline constexpr std::int32_t ENTRY_WORD_BITS = 64;
inline constexpr std::int32_t ENTRY_WORD_COUNT =
    (MAX_UNKNOWN_CELLS + ENTRY_WORD_BITS - 1) / ENTRY_WORD_BITS;

// One bit per list entry (set while the entry remains), and a Fenwick tree over
// the bit count of each 64-entry word. Both stay small enough to live in cache.
struct RemainingEntries {
  std::array<std::uint64_t, ENTRY_WORD_COUNT> words;
  std::array<std::int32_t, ENTRY_WORD_COUNT + 1> word_count_tree;  // 1-based
  std::int32_t word_total;
  std::int32_t highest_step;  // largest power of two <= word_total (0 when empty)
};

// Marks entries 1..entry_total as remaining (0 <= entry_total <= MAX_UNKNOWN_CELLS).
void reset_remaining_entries(RemainingEntries& remaining, std::int32_t entry_total);

// The list entry (1-based, in scan order) that is the rank-th remaining one;
// rank must lie in 1..(number of remaining entries).
std::int32_t select_remaining_entry(const RemainingEntries& remaining, std::int32_t rank);

// Removes a remaining entry; the others keep their relative order.
void remove_remaining_entry(RemainingEntries& remaining, std::int32_t entry);

}  // namespace catfield
