// Which unknown cells of a realization are still to be visited, by scan
// position in the sample region, kept so that the i-th remaining one in scan
// order is found in a few steps.
#pragma once

#include <array>
#include <cstdint>

#include "core/large_buffer.h"

namespace catfield {

inline constexpr std::int32_t ENTRY_WORD_BITS = 64;

// Children per count node: 16 four-byte counts fill one 64-byte cache line.
inline constexpr std::int32_t ENTRY_NODE_FANOUT = 16;

// The node levels that word_total words need: one node at the top.
constexpr std::int32_t entry_levels_for(std::int32_t word_total) {
  std::int32_t levels = 1;
  for (std::int64_t span = ENTRY_NODE_FANOUT; span < word_total; span *= ENTRY_NODE_FANOUT) {
    ++levels;
  }
  return levels;
}
// Enough levels for every position a 4-byte signed integer can number.
inline constexpr std::int32_t ENTRY_MAX_LEVELS =
    entry_levels_for(static_cast<std::int32_t>((std::int64_t{1} << 31) / ENTRY_WORD_BITS));

// Four 4-byte counts that GCC and clang keep in one vector register where
// the processor has them (SSE2 on x86-64), and in plain registers elsewhere.
using EntryCountLanes = std::int32_t __attribute__((vector_size(16)));
inline constexpr std::int32_t ENTRY_LANES = 4;

// The running counts of a node's children: lane i % 4 of running[i / 4] is
// the number of remaining entries under children 0..i - 1, the entries
// before child i (0 for the first). Counting before a child, not up to it,
// makes the entries to skip when entering a child a single load at the
// child's own index.
struct alignas(64) EntryCountNode {
  std::array<EntryCountLanes, ENTRY_NODE_FANOUT / ENTRY_LANES> running;
};
// The run-sized buffers are aligned to a cache line, as the nodes must be.
static_assert(alignof(EntryCountNode) <= 64);

// One bit per scan position (set while its cell remains to be visited), and
// above the words a tree of count nodes sized to the positions of the run:
// the nodes of level 0 count the entries of 16 words each, those of level 1
// the entries under 16 nodes of level 0, and so on up to a single node. A
// selection reads one node per level and one word, a removal updates one
// node per level; in all about a bit and a quarter a position.
struct RemainingEntries {
  LargeVector<std::uint64_t> words;
  LargeVector<EntryCountNode> nodes;
  std::array<std::int32_t, ENTRY_MAX_LEVELS> level_start;  // first node of each level
  std::int32_t level_count;
  std::int32_t word_total;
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

// Takes count entries one after the other, as select_remaining_entry of
// ranks[i] followed by remove_remaining_entry of the position found would
// for i = 0, 1, ..., and gives the positions taken in positions[0..count-1].
// The tree is walked a level at a time for all of them: the nodes of one
// level are then read as independent loads (requested a few entries ahead
// where the tree outgrows the nearest caches), instead of one chain of
// dependent loads per entry. ranks is overwritten.
void take_remaining_entries(RemainingEntries& remaining, std::int32_t* ranks,
                            std::int32_t* positions, std::int32_t count);

// The instructions that take_remaining_entries walks with, each taking the
// same entries: counting the set bits of the last word (the base
// instruction set), the bit deposit where the processor runs it fast, and
// with that 8-lane integer vectors for the nodes of trees in the nearest
// caches. The fastest the processor has is used unless use_entry_walk
// chose another; tests choose each in turn so that all run on any machine
// that has them.
enum class EntryWalk : std::uint8_t { counting, bit_deposit, wide_vectors };
EntryWalk fastest_entry_walk();
// One the processor lacks gives the fastest it has.
void use_entry_walk(EntryWalk walk);
EntryWalk entry_walk_in_use();

// The count nodes of a level, 0 to level_count - 1 (the top).
std::int32_t entry_level_nodes(const RemainingEntries& remaining, std::int32_t level);
// take_remaining_entries in two parts, for threads that share the taking of
// one batch. take_entries_to_level walks every entry from the top node down
// to its node at `level`, which positions[i] then holds (counted from the
// level's first node); take_entries_from_level walks entries on from there
// to their positions, given their ranks and nodes as the first part left
// them. Entries under different nodes of that level share no node below it
// and no word, so threads may walk the entries of different nodes at the
// same time. With the entries of each node walked in their order, the two
// parts take exactly as take_remaining_entries.
void take_entries_to_level(RemainingEntries& remaining, std::int32_t* ranks,
                           std::int32_t* positions, std::int32_t count, std::int32_t level);
void take_entries_from_level(RemainingEntries& remaining, std::int32_t* ranks,
                             std::int32_t* positions, std::int32_t count, std::int32_t level);
// The lowest remaining position above `position` found within the next
// `word_reach` words, or 0 when there is none there.
std::int32_t next_remaining_entry(const RemainingEntries& remaining, std::int32_t position,
                                  std::int32_t word_reach);

// Removes a remaining position; the others keep their relative order.
void remove_remaining_entry(RemainingEntries& remaining, std::int32_t position);

// Bit index (0..63) of the rank-th set bit, rank from 1, of a word holding at
// least rank set bits; in constant time with the base instruction set.
std::int32_t select_bit_in_word(std::uint64_t word, std::int32_t rank);

}  // namespace catfield
