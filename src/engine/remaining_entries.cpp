// Order-statistic selection over the unknown-cell list: a bitset of remaining
// entries under a shallow tree of 16-way count nodes. The descent and the
// select inside the last word take the same steps whatever the rank, so a
// pick costs a few dependent loads and no mispredicted branch.
#include "engine/remaining_entries.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cassert>
#include <cstddef>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define CATFIELD_BIT_DEPOSIT 1
#endif

#include "engine/memory_request.h"

namespace catfield {
namespace {

constexpr std::size_t index_of(std::int32_t i) {
  return static_cast<std::size_t>(i);
}

constexpr std::uint64_t ONES_STEP_8 = 0x0101010101010101U;
constexpr std::uint64_t HIGH_BITS_STEP_8 = 0x8080808080808080U;

// Bit index of the (r + 1)-th set bit of byte b at [r * 256 + b], r = 0..7;
// 8 where the byte has fewer set bits (never read).
constexpr std::array<std::uint8_t, std::size_t{8}* 256> SELECT_IN_BYTE = [] {
  std::array<std::uint8_t, std::size_t{8} * 256> table{};
  for (std::size_t b = 0; b < 256; ++b) {
    std::size_t seen = 0;
    for (std::size_t rank = 0; rank < 8; ++rank) table[rank * 256 + b] = 8;
    for (std::uint8_t bit = 0; bit < 8; ++bit) {
      if ((b >> bit & 1U) != 0) table[seen++ * 256 + b] = bit;
    }
  }
  return table;
}();

void set_count_before(EntryCountNode& counts, std::int32_t child, std::int32_t before) {
  const auto i = static_cast<std::uint32_t>(child);
  counts.running[i / ENTRY_LANES][i % ENTRY_LANES] = before;
}

// The entries under the children before `child`: one load at the child,
// with no case for the first child, whose count is 0.
std::int32_t count_before(const EntryCountNode& counts, std::int32_t child) {
  std::int32_t before = 0;
  std::memcpy(&before,
              reinterpret_cast<const char*>(counts.running.data()) +
                  static_cast<std::size_t>(child) * sizeof before,
              sizeof before);
  return before;
}

// The child whose entries hold the rank-th of the node, from the children
// whose counts before them reach rank: all those after it. The counts never
// decrease from one child to the next, so those children are the last
// ones; with SSE2 the comparisons are packed into one bit each and the
// child is found as the lowest bit set, less one (the first child's count
// is 0, below every rank, so its bit is never set); elsewhere the lanes are
// summed.
std::int32_t child_of_rank(const EntryCountNode& counts, std::int32_t rank) {
#if defined(__SSE2__)
  const __m128i below_rank = _mm_set1_epi32(rank - 1);
  const auto after = [&](std::size_t v) {
    return _mm_cmpgt_epi32(std::bit_cast<__m128i>(counts.running[v]), below_rank);
  };
  const __m128i halves =
      _mm_packs_epi16(_mm_packs_epi32(after(0), after(1)), _mm_packs_epi32(after(2), after(3)));
  // Bit 16 is set, so the mask is never 0.
  const auto after_child =
      static_cast<std::uint32_t>(_mm_movemask_epi8(halves)) | (1U << ENTRY_NODE_FANOUT);
  return static_cast<std::int32_t>(__builtin_ctz(after_child)) - 1;
#else
  const EntryCountLanes ranks = EntryCountLanes{} + rank;
  EntryCountLanes below{};
  for (const EntryCountLanes& lanes : counts.running) below += lanes < ranks;  // -1 where below
  return -(below[0] + below[1] + below[2] + below[3]) - 1;
#endif
}

// Lowers the counts before the children after `child` by one. Whole
// vectors are written, as child_of_rank reads them, so that the next
// selection takes its values straight from these writes.
// For each child, -1 in the lane of every later one, 0 up to its own.
constexpr std::array<EntryCountNode, ENTRY_NODE_FANOUT> DROP_FROM = [] {
  std::array<EntryCountNode, ENTRY_NODE_FANOUT> drops{};
  for (std::size_t child = 0; child < drops.size(); ++child) {
    for (std::size_t v = 0; v < drops[child].running.size(); ++v) {
      const auto lane = [&](std::size_t l) { return v * ENTRY_LANES + l > child ? -1 : 0; };
      drops[child].running[v] = EntryCountLanes{lane(0), lane(1), lane(2), lane(3)};
    }
  }
  return drops;
}();

void drop_from(EntryCountNode& counts, std::int32_t child) {
  const EntryCountNode& drop = DROP_FROM[static_cast<std::uint32_t>(child) % ENTRY_NODE_FANOUT];
  for (std::size_t v = 0; v < counts.running.size(); ++v) counts.running[v] += drop.running[v];
}

// The child of a node that the entry of `rank` lies under, with rank made
// relative to that child and the entry taken out of the node's counts. The
// children after that one are those whose count before them is at least
// rank, so the comparisons that find the child also give the drop of their
// counts: the next entry's counts wait on a comparison and an add only, not
// on the child found.
[[gnu::always_inline]] inline std::int32_t take_child(EntryCountNode& counts, std::int32_t& rank) {
  const EntryCountLanes below_rank = EntryCountLanes{} + (rank - 1);
  std::array<EntryCountLanes, ENTRY_NODE_FANOUT / ENTRY_LANES> after{};  // -1 after the child
  for (std::size_t v = 0; v < after.size(); ++v) after[v] = counts.running[v] > below_rank;
#if defined(__SSE2__)
  const auto vector = [&](std::size_t v) { return std::bit_cast<__m128i>(after[v]); };
  const __m128i halves =
      _mm_packs_epi16(_mm_packs_epi32(vector(0), vector(1)), _mm_packs_epi32(vector(2), vector(3)));
  // Bit 16 is set, so the mask is never 0; bit 0 never is.
  const auto after_child =
      static_cast<std::uint32_t>(_mm_movemask_epi8(halves)) | (1U << ENTRY_NODE_FANOUT);
  const auto child = static_cast<std::int32_t>(__builtin_ctz(after_child)) - 1;
#else
  EntryCountLanes later{};
  for (const EntryCountLanes& lanes : after) later += lanes;
  const std::int32_t child = ENTRY_NODE_FANOUT - 1 + later[0] + later[1] + later[2] + later[3];
#endif
  rank -= count_before(counts, child);
  for (std::size_t v = 0; v < after.size(); ++v) counts.running[v] += after[v];
  return child;
}

static_assert(ENTRY_MAX_LEVELS == 7, "a selection and a removal for each depth");

// select_remaining_entry for a tree of LEVELS levels, the descent unrolled.
template <std::int32_t LEVELS>
std::int32_t select_in_levels(const RemainingEntries& remaining, std::int32_t rank) {
  std::int32_t node = 0;
  [&]<std::size_t... DEPTH>(std::index_sequence<DEPTH...>) {
    (
        [&] {
          constexpr std::size_t LEVEL = index_of(LEVELS - 1) - DEPTH;
          const EntryCountNode& counts =
              remaining.nodes[index_of(remaining.level_start[LEVEL] + node)];
          const std::int32_t child = child_of_rank(counts, rank);
          rank -= count_before(counts, child);
          node = node * ENTRY_NODE_FANOUT + child;
        }(),
        ...);
  }
  (std::make_index_sequence<index_of(LEVELS)>{});
  assert(node < remaining.word_total && "rank beyond the remaining entries");
  return node * ENTRY_WORD_BITS + select_bit_in_word(remaining.words[index_of(node)], rank) + 1;
}

// remove_remaining_entry's count updates for a tree of LEVELS levels.
template <std::int32_t LEVELS>
void drop_in_levels(RemainingEntries& remaining, std::int32_t word) {
  auto below = static_cast<std::uint32_t>(word);
  [&]<std::size_t... LEVEL>(std::index_sequence<LEVEL...>) {
    (
        [&] {
          const auto child = static_cast<std::int32_t>(below % ENTRY_NODE_FANOUT);
          below /= ENTRY_NODE_FANOUT;
          drop_from(remaining.nodes[index_of(remaining.level_start[LEVEL]) + below], child);
        }(),
        ...);
  }
  (std::make_index_sequence<index_of(LEVELS)>{});
}

}  // namespace

std::int32_t select_bit_in_word(std::uint64_t word, std::int32_t rank) {
  assert(rank >= 1 && rank <= std::popcount(word) && "rank beyond the word's set bits");
  const auto skip = static_cast<std::uint64_t>(rank - 1);
  // The set bits of each byte, then their running sums: byte i holds the
  // count of bytes 0..i (at most 64, so no byte overflows into the next).
  std::uint64_t counts = word - ((word >> 1U) & 0x5555555555555555U);
  counts = (counts & 0x3333333333333333U) + ((counts >> 2U) & 0x3333333333333333U);
  counts = (counts + (counts >> 4U)) & 0x0F0F0F0F0F0F0F0FU;
  const std::uint64_t sums = counts * ONES_STEP_8;
  // High bit of byte i where sums[i] <= skip: the bytes wholly before the
  // wanted bit. (skip | 0x80) - sums[i] never borrows from the next byte.
  const std::uint64_t before = ((skip * ONES_STEP_8 | HIGH_BITS_STEP_8) - sums) & HIGH_BITS_STEP_8;
  // Their number, times 8, is the bit index where the wanted byte starts.
  const auto place = static_cast<unsigned>((((before >> 7U) * ONES_STEP_8) >> 53U) & ~0x7U);
  const std::uint64_t skipped_before = ((sums << 8U) >> place) & 0xFFU;
  const std::uint64_t byte = (word >> place) & 0xFFU;
  return static_cast<std::int32_t>(place) +
         SELECT_IN_BYTE[static_cast<std::size_t>((skip - skipped_before) * 256U + byte)];
}

void clear_remaining_entries(RemainingEntries& remaining, std::int32_t position_total) {
  assert(position_total >= 0 && "position out of range");
  remaining.word_total = static_cast<std::int32_t>(
      (static_cast<std::int64_t>(position_total) + ENTRY_WORD_BITS - 1) / ENTRY_WORD_BITS);
  remaining.words.assign(index_of(remaining.word_total), 0);
}

void mark_remaining_entry(RemainingEntries& remaining, std::int32_t position) {
  const std::int32_t word = (position - 1) / ENTRY_WORD_BITS;
  assert(position >= 1 && word < remaining.word_total && "position out of range");
  remaining.words[index_of(word)] |= std::uint64_t{1}
                                     << static_cast<unsigned>((position - 1) % ENTRY_WORD_BITS);
}

void finish_remaining_entries(RemainingEntries& remaining) {
  const std::int32_t word_total = remaining.word_total;
  remaining.level_count = entry_levels_for(word_total);
  // Every node is written below, so the nodes of an earlier realization need
  // no clearing.
  std::int32_t node_total = 0;
  for (std::int32_t level = 0, below = word_total; level < remaining.level_count; ++level) {
    below = (below + ENTRY_NODE_FANOUT - 1) / ENTRY_NODE_FANOUT;
    node_total += below;
  }
  remaining.nodes.resize(index_of(node_total));
  // Level 0 counts the words; every level above counts the totals of the
  // level below. Children past the last one in use count nothing, so the
  // counts before them stay at the node's total and a selection never
  // enters them.
  std::array<std::int32_t, ENTRY_MAX_LEVELS + 1> units{};  // children in use below each level
  units[0] = word_total;
  // The entries under child `child` of level `level`'s nodes: a word's set
  // bits, or a node's count before its last child and that child's entries.
  const auto entries_under = [&](std::int32_t level, std::int32_t child) {
    std::int32_t total = 0;
    for (; level > 0 && child < units[index_of(level)]; --level) {
      const EntryCountNode& counts =
          remaining.nodes[index_of(remaining.level_start[index_of(level - 1)] + child)];
      total += count_before(counts, ENTRY_NODE_FANOUT - 1);
      child = child * ENTRY_NODE_FANOUT + ENTRY_NODE_FANOUT - 1;
    }
    if (level == 0 && child < word_total) {
      total += static_cast<std::int32_t>(std::popcount(remaining.words[index_of(child)]));
    }
    return total;
  };
  std::int32_t start = 0;
  for (std::int32_t level = 0; level < remaining.level_count; ++level) {
    const std::int32_t node_count =
        (units[index_of(level)] + ENTRY_NODE_FANOUT - 1) / ENTRY_NODE_FANOUT;
    remaining.level_start[index_of(level)] = start;
    for (std::int32_t node = 0; node < node_count; ++node) {
      EntryCountNode& counts = remaining.nodes[index_of(start + node)];
      std::int32_t before = 0;
      for (std::int32_t i = 0; i < ENTRY_NODE_FANOUT; ++i) {
        set_count_before(counts, i, before);
        before += entries_under(level, node * ENTRY_NODE_FANOUT + i);
      }
    }
    start += node_count;
    units[index_of(level) + 1] = node_count;
  }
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
  // From the single top node down: the child to enter is the first whose
  // running count reaches rank, that is the number of running counts below
  // it, counted without a branch; the entries before that child are skipped.
  // The depth is the same for every pick of a run, so the switch costs no
  // misprediction, and each depth has its descent unrolled.
  switch (remaining.level_count) {
    case 1:
      return select_in_levels<1>(remaining, rank);
    case 2:
      return select_in_levels<2>(remaining, rank);
    case 3:
      return select_in_levels<3>(remaining, rank);
    case 4:
      return select_in_levels<4>(remaining, rank);
    case 5:
      return select_in_levels<5>(remaining, rank);
    case 6:
      return select_in_levels<6>(remaining, rank);
    default:
      return select_in_levels<7>(remaining, rank);
  }
}

namespace {

// How many entries ahead a node or word is requested: enough for its line
// to arrive from main memory while the entries before it are taken.
constexpr std::int32_t REQUEST_AHEAD = 32;
// Up to this many words (512 KB, with the nodes above them a sixteenth
// more) the tree stays in a core's nearest caches from one batch to the
// next, the out-of-order core overlaps the independent loads of a level by
// itself, and the requests are only instructions: without them the take of
// path_take_500 goes from 6.45 to 6.05 ns a pick, and on 2000 x 2000 from
// 9.1 to 8.9; on 5000 x 5000 (390,625 words) they save 11.1 against 12.2.
constexpr std::int32_t CACHED_TREE_WORDS = std::int32_t{1} << 16;

// The entries entry_of(0), entry_of(1), ... entry_of(count - 1) walk the
// levels from `from_level` down to `down_to`: positions[i] holds entry i's
// node at the level, counted from the level's first node, and becomes its
// node at the level below (below level 0, its word). Each level is walked
// in entry order, so that each entry sees the counts that every entry
// before it left, as when they are taken one by one. The first entries'
// nodes are requested together before the walk.
template <bool REQUEST, typename EntryOf>
void walk_levels(RemainingEntries& remaining, std::int32_t* ranks, std::int32_t* positions,
                 std::int32_t count, std::int32_t from_level, std::int32_t down_to,
                 EntryOf entry_of) {
  for (std::int32_t level = from_level; level >= down_to; --level) {
    EntryCountNode* level_nodes = remaining.nodes.data() + remaining.level_start[index_of(level)];
    for (std::int32_t n = 0; REQUEST && n < std::min(count, REQUEST_AHEAD); ++n) {
      request_line(level_nodes + positions[entry_of(n)]);
    }
    for (std::int32_t n = 0; n < count; ++n) {
      if (REQUEST && n + REQUEST_AHEAD < count) {
        request_line(level_nodes + positions[entry_of(n + REQUEST_AHEAD)]);
      }
      const std::int32_t i = entry_of(n);
      positions[i] =
          positions[i] * ENTRY_NODE_FANOUT + take_child(level_nodes[positions[i]], ranks[i]);
    }
  }
}

#if defined(CATFIELD_BIT_DEPOSIT)
// walk_words where the processor deposits bits quickly: the entry's bit is
// the lowest set bit of the bit deposit of 1 << (rank - 1) into the word
// (the rank-th set bit), one instruction in place of select_bit_in_word's
// two dozen; the same bit, so the same position. The loop repeats
// walk_words' own: the deposit can only be inlined into a function compiled
// for it, and a template's instances cannot be given a target of their own.
template <bool REQUEST, typename EntryOf>
[[gnu::target("bmi2")]] void walk_words_deposit(RemainingEntries& remaining,
                                                const std::int32_t* ranks, std::int32_t* positions,
                                                std::int32_t count, EntryOf entry_of) {
  for (std::int32_t n = 0; REQUEST && n < std::min(count, REQUEST_AHEAD); ++n) {
    request_line(remaining.words.data() + positions[entry_of(n)]);
  }
  for (std::int32_t n = 0; n < count; ++n) {
    if (REQUEST && n + REQUEST_AHEAD < count) {
      request_line(remaining.words.data() + positions[entry_of(n + REQUEST_AHEAD)]);
    }
    const std::int32_t i = entry_of(n);
    const std::int32_t word = positions[i];
    assert(word < remaining.word_total && "rank beyond the remaining entries");
    std::uint64_t& bits = remaining.words[index_of(word)];
    assert(ranks[i] >= 1 && ranks[i] <= std::popcount(bits) && "rank beyond the word's set bits");
    const std::uint64_t taken =
        _pdep_u64(std::uint64_t{1} << static_cast<unsigned>(ranks[i] - 1), bits);
    bits &= ~taken;
    positions[i] = word * ENTRY_WORD_BITS + __builtin_ctzll(taken) + 1;
  }
}

#endif

// The walk that the takes use, the fastest the processor has unless a test
// chose a slower one.
std::atomic<EntryWalk>& entry_walk_setting() {
  static std::atomic<EntryWalk> walk{fastest_entry_walk()};
  return walk;
}

#if defined(CATFIELD_BIT_DEPOSIT)
bool deposits_bits_fast() {
  return entry_walk_setting().load(std::memory_order_relaxed) != EntryWalk::counting;
}
#endif

// Then from the word to the position, the entry's bit taken out of it.
template <bool REQUEST, typename EntryOf>
void walk_words(RemainingEntries& remaining, const std::int32_t* ranks, std::int32_t* positions,
                std::int32_t count, EntryOf entry_of) {
#if defined(CATFIELD_BIT_DEPOSIT)
  if (deposits_bits_fast()) {
    walk_words_deposit<REQUEST>(remaining, ranks, positions, count, entry_of);
    return;
  }
#endif
  for (std::int32_t n = 0; REQUEST && n < std::min(count, REQUEST_AHEAD); ++n) {
    request_line(remaining.words.data() + positions[entry_of(n)]);
  }
  for (std::int32_t n = 0; n < count; ++n) {
    if (REQUEST && n + REQUEST_AHEAD < count) {
      request_line(remaining.words.data() + positions[entry_of(n + REQUEST_AHEAD)]);
    }
    const std::int32_t i = entry_of(n);
    const std::int32_t word = positions[i];
    assert(word < remaining.word_total && "rank beyond the remaining entries");
    std::uint64_t& bits = remaining.words[index_of(word)];
    const std::int32_t bit = select_bit_in_word(bits, ranks[i]);
    bits &= ~(std::uint64_t{1} << static_cast<unsigned>(bit));
    positions[i] = word * ENTRY_WORD_BITS + bit + 1;
  }
}

// Every entry passes the single top node, whose counts stay in registers
// for the whole batch instead of going through memory from one entry to the
// next; positions[i] becomes entry i's node at the level below the top.
void walk_top_node(RemainingEntries& remaining, std::int32_t* ranks, std::int32_t* positions,
                   std::int32_t count) {
  const std::int32_t top = remaining.level_count - 1;
  EntryCountNode& top_node = remaining.nodes[index_of(remaining.level_start[index_of(top)])];
  EntryCountNode top_counts = top_node;
  for (std::int32_t i = 0; i < count; ++i) positions[i] = take_child(top_counts, ranks[i]);
  top_node = top_counts;
}

constexpr std::int32_t same_entry(std::int32_t n) {
  return n;
}

#if defined(CATFIELD_BIT_DEPOSIT)
// take_child with 8-lane vectors: a node's counts are two of them.
[[gnu::target("avx2,bmi,bmi2"), gnu::always_inline]] inline std::int32_t take_child_wide(
    EntryCountNode& counts, std::int32_t& rank) {
  auto* lanes = reinterpret_cast<__m256i*>(counts.running.data());
  const __m256i below_rank = _mm256_set1_epi32(rank - 1);
  const __m256i low = _mm256_load_si256(lanes);
  const __m256i high = _mm256_load_si256(lanes + 1);
  const __m256i after_low = _mm256_cmpgt_epi32(low, below_rank);
  const __m256i after_high = _mm256_cmpgt_epi32(high, below_rank);
  const auto after_child =
      static_cast<std::uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(after_low))) |
      static_cast<std::uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(after_high))) << 8U |
      (1U << ENTRY_NODE_FANOUT);
  const auto child = static_cast<std::int32_t>(_tzcnt_u32(after_child)) - 1;
  rank -= count_before(counts, child);
  _mm256_store_si256(lanes, _mm256_add_epi32(low, after_low));
  _mm256_store_si256(lanes + 1, _mm256_add_epi32(high, after_high));
  return child;
}

// take_remaining_entries for trees in the nearest caches where the
// processor has 8-lane integer vectors and deposits bits fast: the same
// walk, a node compared in two instructions instead of four and their
// packing, with no register copies (measured on path_take_500: 6.3 -> 5.2
// ns a pick; typical_500 41.0 -> 38.9 ns a visit). The word's bit is
// deposited here, not in walk_words, as this function has the instruction.
[[gnu::target("avx2,bmi,bmi2")]] void take_entries_wide(RemainingEntries& remaining,
                                                        std::int32_t* ranks,
                                                        std::int32_t* positions,
                                                        std::int32_t count) {
  // Each loop below takes four entries a turn, so the loop's own count and
  // branch come a quarter as often (path_take_500: 5.2 -> 4.8 ns a pick).
  const std::int32_t top = remaining.level_count - 1;
  EntryCountNode& top_node = remaining.nodes[index_of(remaining.level_start[index_of(top)])];
  EntryCountNode top_counts = top_node;
#pragma GCC unroll 4
  for (std::int32_t i = 0; i < count; ++i) positions[i] = take_child_wide(top_counts, ranks[i]);
  top_node = top_counts;
  for (std::int32_t level = top - 1; level >= 0; --level) {
    EntryCountNode* level_nodes = remaining.nodes.data() + remaining.level_start[index_of(level)];
#pragma GCC unroll 4
    for (std::int32_t i = 0; i < count; ++i) {
      positions[i] =
          positions[i] * ENTRY_NODE_FANOUT + take_child_wide(level_nodes[positions[i]], ranks[i]);
    }
  }
  std::uint64_t* words = remaining.words.data();
#pragma GCC unroll 4
  for (std::int32_t i = 0; i < count; ++i) {
    const std::int32_t word = positions[i];
    assert(word < remaining.word_total && "rank beyond the remaining entries");
    std::uint64_t& bits = words[word];
    assert(ranks[i] >= 1 && ranks[i] <= std::popcount(bits) && "rank beyond the word's set bits");
    const std::uint64_t taken =
        _pdep_u64(std::uint64_t{1} << static_cast<unsigned>(ranks[i] - 1), bits);
    bits &= ~taken;
    positions[i] = word * ENTRY_WORD_BITS + static_cast<std::int32_t>(_tzcnt_u64(taken)) + 1;
  }
}
#endif

}  // namespace

void take_remaining_entries(RemainingEntries& remaining, std::int32_t* ranks,
                            std::int32_t* positions, std::int32_t count) {
#if defined(CATFIELD_BIT_DEPOSIT)
  if (remaining.word_total <= CACHED_TREE_WORDS &&
      entry_walk_setting().load(std::memory_order_relaxed) == EntryWalk::wide_vectors) {
    take_entries_wide(remaining, ranks, positions, count);
    return;
  }
#endif
  walk_top_node(remaining, ranks, positions, count);
  if (remaining.word_total <= CACHED_TREE_WORDS) {
    walk_levels<false>(remaining, ranks, positions, count, remaining.level_count - 2, 0,
                       same_entry);
    walk_words<false>(remaining, ranks, positions, count, same_entry);
    return;
  }
  walk_levels<true>(remaining, ranks, positions, count, remaining.level_count - 2, 0, same_entry);
  walk_words<true>(remaining, ranks, positions, count, same_entry);
}

EntryWalk fastest_entry_walk() {
#if defined(CATFIELD_BIT_DEPOSIT)
  __builtin_cpu_init();
  // The AMD families before the one of Zen 3 have the bit deposit but run it
  // as a long microcode sequence, slower than counting bits.
  const bool deposits_fast = __builtin_cpu_supports("bmi2") != 0 &&
                             (__builtin_cpu_is("amd") == 0 || (__builtin_cpu_is("amdfam15h") == 0 &&
                                                               __builtin_cpu_is("amdfam17h") == 0));
  if (!deposits_fast) return EntryWalk::counting;
  if (__builtin_cpu_supports("avx2") != 0 && __builtin_cpu_supports("bmi") != 0) {
    return EntryWalk::wide_vectors;
  }
  return EntryWalk::bit_deposit;
#else
  return EntryWalk::counting;
#endif
}

void use_entry_walk(EntryWalk walk) {
  entry_walk_setting().store(std::min(walk, fastest_entry_walk()), std::memory_order_relaxed);
}

EntryWalk entry_walk_in_use() {
  return entry_walk_setting().load(std::memory_order_relaxed);
}

std::int32_t entry_level_nodes(const RemainingEntries& remaining, std::int32_t level) {
  assert(level >= 0 && level < remaining.level_count && "no such level");
  const std::int32_t end = level + 1 < remaining.level_count
                               ? remaining.level_start[index_of(level + 1)]
                               : remaining.level_start[index_of(level)] + 1;
  return end - remaining.level_start[index_of(level)];
}

void take_entries_to_level(RemainingEntries& remaining, std::int32_t* ranks,
                           std::int32_t* positions, std::int32_t count, std::int32_t level) {
  const std::int32_t top = remaining.level_count - 1;
  assert(level >= 0 && level <= top && "no such level");
  if (level == top) {
    for (std::int32_t i = 0; i < count; ++i) positions[i] = 0;
    return;
  }
  walk_top_node(remaining, ranks, positions, count);
  walk_levels<true>(remaining, ranks, positions, count, top - 1, level + 1, same_entry);
}

void take_entries_from_level(RemainingEntries& remaining, std::int32_t* ranks,
                             std::int32_t* positions, std::int32_t count, std::int32_t level) {
  walk_levels<true>(remaining, ranks, positions, count, level, 0, same_entry);
  walk_words<true>(remaining, ranks, positions, count, same_entry);
}

std::int32_t next_remaining_entry(const RemainingEntries& remaining, std::int32_t position,
                                  std::int32_t word_reach) {
  // Bit position % 64 of its word stands for position + 1.
  std::int32_t word = position / ENTRY_WORD_BITS;
  if (word >= remaining.word_total) return 0;
  const auto bit = static_cast<unsigned>(position % ENTRY_WORD_BITS);
  std::uint64_t bits = remaining.words[index_of(word)] & ~((std::uint64_t{1} << bit) - 1U);
  for (std::int32_t reached = 0; bits == 0; ++reached) {
    if (reached == word_reach || ++word >= remaining.word_total) return 0;
    bits = remaining.words[index_of(word)];
  }
  return word * ENTRY_WORD_BITS + static_cast<std::int32_t>(std::countr_zero(bits)) + 1;
}

void remove_remaining_entry(RemainingEntries& remaining, std::int32_t position) {
  assert(position >= 1 && "position out of range");
  const auto slot = static_cast<std::uint32_t>(position - 1);
  const auto word = static_cast<std::int32_t>(slot / ENTRY_WORD_BITS);
  const unsigned bit = slot % ENTRY_WORD_BITS;
  assert((remaining.words[index_of(word)] >> bit & 1U) != 0 && "position already removed");
  remaining.words[index_of(word)] &= ~(std::uint64_t{1} << bit);
  // One node per level counts the entry: the running counts from its child on drop by one.
  switch (remaining.level_count) {
    case 1:
      drop_in_levels<1>(remaining, word);
      break;
    case 2:
      drop_in_levels<2>(remaining, word);
      break;
    case 3:
      drop_in_levels<3>(remaining, word);
      break;
    case 4:
      drop_in_levels<4>(remaining, word);
      break;
    case 5:
      drop_in_levels<5>(remaining, word);
      break;
    case 6:
      drop_in_levels<6>(remaining, word);
      break;
    default:
      drop_in_levels<7>(remaining, word);
      break;
  }
}

}  // namespace catfield
