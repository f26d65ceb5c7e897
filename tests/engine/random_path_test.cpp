// The random path: the pick rule, the first picks of seed 1, and the
// order-statistic selection against the literal shifting list.
#include "engine/random_path.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "literal_engine.h"

namespace catfield {
namespace {

// A list of `count` entries in scan order over a raster `columns` wide.
void fill_scan_order(UnknownCellList& list, std::int32_t count, std::int32_t columns) {
  list.columns.resize(static_cast<std::size_t>(count));
  list.rows.resize(static_cast<std::size_t>(count));
  for (std::int32_t i = 0; i < count; ++i) {
    list.columns[static_cast<std::size_t>(i)] = i % columns + 1;
    list.rows[static_cast<std::size_t>(i)] = i / columns + 1;
  }
}

TEST(PathPickIndex, FloorOfCountTimesUniformPlusOne) {
  struct Case {
    std::int32_t count;
    float u;
    std::int32_t pick;
  };
  const Case cases[] = {
      {1000, 1027.0F / 524288.0F, 2},
      {999, 27675.0F / 524288.0F, 53},
      {998, 414963.0F / 524288.0F, 790},
      {1, 0.999998F, 1},
      {7, 0.0F, 1},
      {250000, 524287.0F / 524288.0F, 250000},
      {524288, 0.5F, 262145},
      {3, 1.0F / 3.0F, 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(path_pick_index(c.count, c.u), c.pick) << c.count << " x " << c.u;
  }
}

// The multiply-and-shift division against the plain one, for widths from 1
// to the largest, at the positions where a quotient changes and at the top.
TEST(CellOfPosition, SameCellAsTheDivision) {
  const std::int32_t widths[] = {1,     2,      3,       7,          64,        100,    500,
                                 641,   4097,   10000,   65535,      65536,     100003, 1 << 20,
                                 46341, 999999, 1 << 30, 2147483646, 2147483647};
  constexpr std::int32_t TOP = 2147483647;
  for (const std::int32_t columns : widths) {
    const CellOfPosition cell_of(columns);
    std::vector<std::int32_t> positions = {1, 2, TOP - 1, TOP};
    for (std::int64_t row = 1; row <= 3; ++row) {
      for (std::int64_t step = -1; step <= 1; ++step) {
        positions.push_back(static_cast<std::int32_t>(
            std::min<std::int64_t>(TOP, std::max<std::int64_t>(1, row * columns + step))));
      }
    }
    for (std::int64_t row : {std::int64_t{TOP} / columns - 1, std::int64_t{TOP} / columns}) {
      for (std::int64_t step = -1; step <= 1; ++step) {
        positions.push_back(static_cast<std::int32_t>(
            std::min<std::int64_t>(TOP, std::max<std::int64_t>(1, row * columns + step))));
      }
    }
    std::mt19937 random(static_cast<std::uint32_t>(columns));
    std::uniform_int_distribution<std::int32_t> any(1, TOP);
    for (int i = 0; i < 2000; ++i) positions.push_back(any(random));
    for (const std::int32_t position : positions) {
      const PathCell expected = cell_at_position(position, columns);
      const PathCell found = cell_of(position);
      ASSERT_EQ(found.column, expected.column) << columns << " columns, position " << position;
      ASSERT_EQ(found.row, expected.row) << columns << " columns, position " << position;
    }
  }
}

TEST(PickCell, SeedOneWithAThousandCells) {
  auto list = std::make_unique<UnknownCellList>();
  auto remaining = std::make_unique<RemainingEntries>();
  fill_scan_order(*list, 1000, 40);
  start_random_path(*remaining, *list, 1000, 40, 25);
  UniformGenerator generator{1};
  std::int32_t unknown_count = 1000;
  struct Expected {
    std::int32_t pick_index;
    std::int32_t entry;  // the list entry as built: earlier removals shift the rest down
    double draw_uniform;
  };
  const Expected expected[] = {
      {2, 2, 6153.0 / 524288.0}, {53, 54, 110673.0 / 524288.0}, {790, 792, 445145.0 / 524288.0}};
  for (const Expected& e : expected) {
    const PathPick pick = pick_cell(generator, *remaining, unknown_count, 40);
    EXPECT_EQ(pick.pick_index, e.pick_index);
    EXPECT_EQ(pick.position, e.entry);  // every cell of the raster is unknown
    EXPECT_EQ(pick.visit_column, (e.entry - 1) % 40 + 1);
    EXPECT_EQ(pick.visit_row, (e.entry - 1) / 40 + 1);
    EXPECT_EQ(next_uniform(generator, GENERATOR_BITS), e.draw_uniform);
    remove_picked(*remaining, unknown_count, pick);
  }
  EXPECT_EQ(unknown_count, 997);
}

TEST(PickCell, SeedZeroVisitsInScanOrder) {
  auto list = std::make_unique<UnknownCellList>();
  auto remaining = std::make_unique<RemainingEntries>();
  // 150 unknown cells in a 9 x 17 raster whose last three cells are known.
  fill_scan_order(*list, 150, 9);
  start_random_path(*remaining, *list, 150, 9, 17);
  UniformGenerator generator{0};
  std::int32_t unknown_count = 150;
  for (std::int32_t entry = 1; entry <= 150; ++entry) {
    const PathPick pick = pick_cell(generator, *remaining, unknown_count, 9);
    ASSERT_EQ(pick.pick_index, 1);
    ASSERT_EQ(pick.position, entry);
    remove_picked(*remaining, unknown_count, pick);
  }
  EXPECT_EQ(unknown_count, 0);
}

// Whatever the pick ranks, the selection returns the entry that the literal
// list holds at that position after the same removals.
TEST(RemainingEntries, SelectsLikeTheShiftingList) {
  std::mt19937 random(20261220);
  // Word edges, and the edges of the count levels: 16 words (1024 positions)
  // under a node of level 0, 256 words (16384 positions) under one of level 1.
  const std::int32_t totals[] = {1,    2,    63,   64,   65,    127,   128,   129,
                                 1000, 1024, 1025, 4097, 16384, 16385, 250000};
  auto literal = std::make_unique<UnknownCellList>();
  auto remaining = std::make_unique<RemainingEntries>();
  for (const std::int32_t total : totals) {
    fill_scan_order(*literal, total, 500);
    reset_remaining_entries(*remaining, total);
    std::int32_t literal_count = total;
    // Every removal for small lists; a few hundred for the full-capacity one.
    const std::int32_t removals = total > 5000 ? 300 : total;
    for (std::int32_t i = 0; i < removals; ++i) {
      std::int32_t rank = std::uniform_int_distribution<std::int32_t>(1, literal_count)(random);
      if (i % 7 == 0) rank = literal_count;
      if (i % 11 == 0) rank = 1;
      const std::int32_t entry = select_remaining_entry(*remaining, rank);
      const auto slot = static_cast<std::size_t>(rank - 1);
      const std::int32_t literal_entry = (literal->rows[slot] - 1) * 500 + literal->columns[slot];
      ASSERT_EQ(entry, literal_entry) << "total " << total << " removal " << i;
      remove_remaining_entry(*remaining, entry);
      literal::literal_remove_picked(*literal, literal_count, rank);
    }
  }
}

// Lists positions 1..total in both entry sets, but for those `absent` picks
// out (as known cells are), and gives the number listed.
template <typename Absent>
std::int32_t list_alike(RemainingEntries& first, RemainingEntries& second, std::int32_t total,
                        Absent absent) {
  clear_remaining_entries(first, total);
  clear_remaining_entries(second, total);
  std::int32_t count = 0;
  for (std::int32_t p = 1; p <= total; ++p) {
    if (absent(p)) continue;
    mark_remaining_entry(first, p);
    mark_remaining_entry(second, p);
    ++count;
  }
  finish_remaining_entries(first);
  finish_remaining_entries(second);
  return count;
}

// The ranks of `taken` entries taken one after the other from `count`
// remaining: random, with the last and the first remaining among them.
std::vector<std::int32_t> batch_ranks(std::mt19937& random, std::int32_t count,
                                      std::int32_t taken) {
  std::vector<std::int32_t> ranks(static_cast<std::size_t>(taken));
  for (std::int32_t i = 0; i < taken; ++i) {
    const std::int32_t left = count - i;
    std::int32_t rank = std::uniform_int_distribution<std::int32_t>(1, left)(random);
    if (i % 5 == 1) rank = left;
    if (i % 7 == 2) rank = 1;
    ranks[static_cast<std::size_t>(i)] = rank;
  }
  return ranks;
}

// Entries taken in batches, a level of the tree at a time, against the same
// ranks taken one by one: the same positions, and the same words and counts
// left for the next batch, on entry sets with gaps and trees of up to four
// levels, with batches of one entry to several thousand; and likewise with
// the batch taken in two parts, as threads share it.
TEST(RemainingEntries, TakenInBatchesLikeOneByOne) {
  std::mt19937 random(1811);
  struct Case {
    std::int32_t total;
    std::int32_t batch;
    double absent_share;  // positions never listed, as known cells are
  };
  const Case cases[] = {{1, 1, 0.0},         {65, 3, 0.0},       {1000, 1, 0.5},
                        {1025, 17, 0.2},     {16385, 64, 0.0},   {16385, 4096, 0.95},
                        {70000, 1000, 0.05}, {300000, 4096, 0.3}};
  auto batched = std::make_unique<RemainingEntries>();
  auto single = std::make_unique<RemainingEntries>();
  for (const Case& c : cases) {
    std::int32_t count = list_alike(*batched, *single, c.total, [&](std::int32_t p) {
      return p != 1 && std::uniform_real_distribution<double>(0.0, 1.0)(random) < c.absent_share;
    });
    std::vector<std::int32_t> ranks;
    std::vector<std::int32_t> positions;
    for (std::int32_t round = 0; count > 0; ++round) {
      const std::int32_t taken = std::min(c.batch, count);
      ranks = batch_ranks(random, count, taken);
      positions.resize(static_cast<std::size_t>(taken));
      const std::vector<std::int32_t> wanted = ranks;
      // Every other batch is taken in two parts, split at a level that
      // moves from batch to batch: the entries under each node of that
      // level walked on as a group of their own, the last node's first.
      const std::int32_t split_level = round / 2 % batched->level_count;
      if (round % 2 == 0) {
        take_remaining_entries(*batched, ranks.data(), positions.data(), taken);
      } else {
        take_entries_to_level(*batched, ranks.data(), positions.data(), taken, split_level);
        for (std::int32_t node = entry_level_nodes(*batched, split_level) - 1; node >= 0; --node) {
          std::vector<std::int32_t> group;
          std::vector<std::int32_t> group_ranks;
          std::vector<std::int32_t> group_positions;
          for (std::int32_t i = 0; i < taken; ++i) {
            if (positions[static_cast<std::size_t>(i)] != node) continue;
            group.push_back(i);
            group_ranks.push_back(ranks[static_cast<std::size_t>(i)]);
            group_positions.push_back(node);
          }
          take_entries_from_level(*batched, group_ranks.data(), group_positions.data(),
                                  static_cast<std::int32_t>(group.size()), split_level);
          for (std::size_t g = 0; g < group.size(); ++g) {
            positions[static_cast<std::size_t>(group[g])] = group_positions[g];
          }
        }
      }
      for (std::int32_t i = 0; i < taken; ++i) {
        const std::int32_t position =
            select_remaining_entry(*single, wanted[static_cast<std::size_t>(i)]);
        ASSERT_EQ(positions[static_cast<std::size_t>(i)], position)
            << "total " << c.total << " batch " << c.batch << " with " << count << " left, entry "
            << i << (round % 2 == 0 ? "" : " split at level " + std::to_string(split_level));
        remove_remaining_entry(*single, position);
      }
      count -= taken;
      ASSERT_EQ(batched->words, single->words) << "total " << c.total << " batch " << c.batch;
      for (std::size_t n = 0; n < single->nodes.size(); ++n) {
        for (std::size_t v = 0; v < single->nodes[n].running.size(); ++v) {
          for (std::int32_t lane = 0; lane < ENTRY_LANES; ++lane) {
            ASSERT_EQ(batched->nodes[n].running[v][lane], single->nodes[n].running[v][lane])
                << "total " << c.total << " batch " << c.batch << " node " << n;
          }
        }
      }
    }
  }
}

// Each walk of the batched take that the processor has (the counting one
// always) against the same ranks taken one by one, on trees that stay in
// the nearest caches and on one too large for them, whose walk requests
// its lines ahead.
TEST(RemainingEntries, EveryWalkTakesLikeOneByOne) {
  struct WalkRestore {
    EntryWalk walk = entry_walk_in_use();
    WalkRestore() = default;
    WalkRestore(const WalkRestore&) = delete;
    WalkRestore& operator=(const WalkRestore&) = delete;
    ~WalkRestore() { use_entry_walk(walk); }
  } restore;
  struct Case {
    std::int32_t total;
    std::int32_t batch;
    std::int32_t rounds;
  };
  const Case cases[] = {{1, 1, 1}, {1025, 7, 200}, {300000, 256, 30}, {5000000, 4096, 3}};
  std::mt19937 random(3803);
  auto batched = std::make_unique<RemainingEntries>();
  auto single = std::make_unique<RemainingEntries>();
  for (const EntryWalk walk :
       {EntryWalk::counting, EntryWalk::bit_deposit, EntryWalk::wide_vectors}) {
    use_entry_walk(walk);
    if (entry_walk_in_use() != walk) continue;  // not on this processor
    for (const Case& c : cases) {
      std::int32_t count = list_alike(*batched, *single, c.total,
                                      [&](std::int32_t p) { return p != 1 && random() % 4 == 0; });
      std::vector<std::int32_t> ranks;
      std::vector<std::int32_t> positions;
      for (std::int32_t round = 0; round < c.rounds && count > 0; ++round) {
        const std::int32_t taken = std::min(c.batch, count);
        ranks = batch_ranks(random, count, taken);
        positions.resize(static_cast<std::size_t>(taken));
        const std::vector<std::int32_t> wanted = ranks;
        take_remaining_entries(*batched, ranks.data(), positions.data(), taken);
        for (std::int32_t i = 0; i < taken; ++i) {
          const std::int32_t position =
              select_remaining_entry(*single, wanted[static_cast<std::size_t>(i)]);
          ASSERT_EQ(positions[static_cast<std::size_t>(i)], position)
              << "walk " << static_cast<int>(walk) << " total " << c.total << " entry " << i;
          remove_remaining_entry(*single, position);
        }
        count -= taken;
      }
      ASSERT_EQ(batched->words, single->words) << "walk " << static_cast<int>(walk);
    }
  }
}

// The next remaining position after any position, against a plain scan, on
// entries thinned out so that gaps span several words.
TEST(RemainingEntries, NextRemainingEntryWithinItsReach) {
  std::mt19937 random(7);
  auto remaining = std::make_unique<RemainingEntries>();
  constexpr std::int32_t TOTAL = 1000;
  reset_remaining_entries(*remaining, TOTAL);
  std::vector<bool> left(TOTAL + 1, true);
  for (std::int32_t p = 1; p <= TOTAL; ++p) {
    if (p % 300 > 40 && random() % 8 != 0) {
      remove_remaining_entry(*remaining, p);
      left[static_cast<std::size_t>(p)] = false;
    }
  }
  for (const std::int32_t reach : {0, 1, 2, 20}) {
    for (std::int32_t p = 0; p <= TOTAL; ++p) {
      std::int32_t next = p + 1;
      while (next <= TOTAL && !left[static_cast<std::size_t>(next)]) ++next;
      const bool within = next <= TOTAL && (next - 1) / 64 - p / 64 <= reach;
      EXPECT_EQ(next_remaining_entry(*remaining, p, reach), within ? next : 0)
          << "after " << p << " reach " << reach;
    }
  }
}

// The select inside a word against counting the set bits one by one, on
// words with the wanted bit in every byte and at both ends.
TEST(SelectBitInWord, FindsTheRankthSetBit) {
  std::mt19937_64 random(64);
  std::vector<std::uint64_t> words = {1,
                                      std::uint64_t{1} << 63,
                                      ~std::uint64_t{0},
                                      0x8000000000000001U,
                                      0x00FF00FF00FF00FFU,
                                      0xFF00000000000000U,
                                      0x0101010101010101U};
  for (int i = 0; i < 2000; ++i) {
    std::uint64_t word = random();
    if (i % 3 == 0) word &= random();  // sparser words
    if (i % 5 == 0) word &= random() & random();
    if (word != 0) words.push_back(word);
  }
  for (const std::uint64_t word : words) {
    std::int32_t rank = 0;
    for (std::int32_t bit = 0; bit < 64; ++bit) {
      if ((word >> bit & 1U) == 0) continue;
      ++rank;
      ASSERT_EQ(select_bit_in_word(word, rank), bit) << std::hex << word << " rank " << rank;
    }
  }
}

}  // namespace
}  // namespace catfield
