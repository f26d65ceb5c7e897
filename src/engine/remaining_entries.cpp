// Order-statistic selection over the unknown-cell list: a bitset of remaining
// entries with a Fenwick tree of per-word counts, selected by binary lifting.
#include "engine/remaining_entries.h"

#include <array>
#include <bit>
#include <cassert>
#include <cstddef>

namespace catfield {
namespace {

constexpr std::size_t index_of(std::int32_t i) {
  return static_cast<std::size_t>(i);
}

// Set bits of every byte value; the build targets no particular processor, so
// a table lookup stands in for a population-count instruction.
constexpr std::array<std::uint8_t, 256> BYTE_BIT_COUNTS = [] {
  std::array<std::uint8_t, 256> counts{};
  for (std::size_t b = 0; b < counts.size(); ++b) {
    counts[b] = static_cast<std::uint8_t>(std::popcount(static_cast<unsigned>(b)));
  }
  return counts;
}();

// Position (0..63) of the rank-th set bit (rank from 1) of a word holding at
// least rank set bits.
std::int32_t select_bit_in_word(std::uint64_t word, std::int32_t rank) {
  std::int32_t base = 0;
  for (;;) {
    const std::int32_t byte_count = BYTE_BIT_COUNTS[static_cast<std::size_t>(word & 0xFFU)];
    if (byte_count >= rank) break;
    rank -= byte_count;
    word >>= 8U;
    base += 8;
  }
  for (std::int32_t skipped = 1; skipped < rank; ++skipped) word &= word - 1;
  return base + static_cast<std::int32_t>(std::countr_zero(word));
}

}  // namespace

void clear_remaining_entries(RemainingEntries& remaining, std::int32_t position_total) {
  assert(position_total >= 0 && "position out of range");
  remaining.word_total = static_cast<std::int32_t>(
      (static_cast<std::int64_t>(position_total) + ENTRY_WORD_BITS - 1) / ENTRY_WORD_BITS);
  remaining.words.assign(index_of(remaining.word_total), 0);
  remaining.word_count_tree.assign(index_of(remaining.word_total) + 1, 0);
}

void mark_remaining_entry(RemainingEntries& remaining, std::int32_t position) {
  const std::int32_t word = (position - 1) / ENTRY_WORD_BITS;
  assert(position >= 1 && word < remaining.word_total && "position out of range");
  remaining.words[index_of(word)] |= std::uint64_t{1}
                                     << static_cast<unsigned>((position - 1) % ENTRY_WORD_BITS);
}

void finish_remaining_entries(RemainingEntries& remaining) {
  const std::int32_t word_total = remaining.word_total;
  // Linear Fenwick build: each node passes its sum on to its parent.
  for (std::int32_t i = 1; i <= word_total; ++i) {
    remaining.word_count_tree[index_of(i)] =
        static_cast<std::int32_t>(std::popcount(remaining.words[index_of(i - 1)]));
  }
  for (std::int32_t i = 1; i <= word_total; ++i) {
    const std::int32_t parent = i + (i & -i);
    if (parent <= word_total) {
      remaining.word_count_tree[index_of(parent)] += remaining.word_count_tree[index_of(i)];
    }
  }
  remaining.highest_step =
      word_total == 0
          ? 0
          : static_cast<std::int32_t>(std::bit_floor(static_cast<std::uint32_t>(word_total)));
}

void reset_remaining_entries(RemainingEntries& remaining, std::int32_t position_total) {
  clear_remaining_entries(remaining, position_total);
  for (std::int32_t w = 0; w < remaining.word_total; ++w) {
    const std::int32_t bits = position_total - w * ENTRY_WORD_BITS;
    remaining.words[index_of(w)] = bits >= ENTRY_WORD_BITS
                                       ? ~std::uint64_t{0}
                                       : (std::uint64_t{1} << static_cast<unsigned>(bits)) - 1U;
  }
  finish_remaining_entries(remaining);
}

std::int32_t select_remaining_entry(const RemainingEntries& remaining, std::int32_t rank) {
  assert(rank >= 1 && "rank out of range");
  // Binary lifting: the largest word prefix holding fewer than rank entries.
  std::int32_t position = 0;
  for (std::int32_t step = remaining.highest_step; step != 0; step >>= 1) {
    const std::int32_t next = position + step;
    if (next <= remaining.word_total && remaining.word_count_tree[index_of(next)] < rank) {
      position = next;
      rank -= remaining.word_count_tree[index_of(next)];
    }
  }
  assert(position < remaining.word_total && "rank beyond the remaining entries");
  return position * ENTRY_WORD_BITS +
         select_bit_in_word(remaining.words[index_of(position)], rank) + 1;
}

void remove_remaining_entry(RemainingEntries& remaining, std::int32_t position) {
  const std::int32_t word = (position - 1) / ENTRY_WORD_BITS;
  const auto bit = static_cast<unsigned>((position - 1) % ENTRY_WORD_BITS);
  assert((remaining.words[index_of(word)] >> bit & 1U) != 0 && "position already removed");
  remaining.words[index_of(word)] &= ~(std::uint64_t{1} << bit);
  for (std::int32_t i = word + 1; i <= remaining.word_total; i += i & -i) {
    --remaining.word_count_tree[index_of(i)];
  }
}

}  // namespace catfield
