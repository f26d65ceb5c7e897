// Blocks of a whole-raster pass shared by threads: every index in exactly one
// block, for any thread count, and a failure in a block reaches the caller.
#include "core/block_threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

namespace catfield {
namespace {

// Tallies in one atomic counter per index how often for_each_block visits it, then throws from
// inside a block, then checks the row arithmetic of rows_per_block without running any blocks. The
// first callback may run on several threads at once, so it touches shared state only through
// atomics. The expectations on that state wait until the call has returned.
TEST(BlockThreads, EveryIndexIsInExactlyOneBlockOfTheGrain) {
  struct Case {
    std::int64_t count;
    std::int64_t grain;
    std::int32_t threads;
  };
  for (const Case c : {Case{0, 4, 3}, Case{1, 4, 3}, Case{10, 4, 1}, Case{10, 4, 3}, Case{12, 4, 8},
                       Case{1000, 7, 5}, Case{5, 0, 2}, Case{3, 100, 4}}) {
    SCOPED_TRACE(::testing::Message() << c.count << " by " << c.grain << " on " << c.threads);
    std::vector<std::atomic<int>> seen(static_cast<std::size_t>(c.count));
    std::atomic<bool> aligned{true};
    for_each_block(c.count, c.grain, c.threads, [&](std::int64_t first, std::int64_t last) {
      const std::int64_t grain = c.grain > 0 ? c.grain : 1;
      // A grain of 0 counts as 1 here. Only a block ending at the count may be short: 10 by 4
      // gives 0-4, 4-8 and 8-10.
      if (first % grain != 0 || (last - first != grain && last != c.count)) aligned = false;
      for (std::int64_t i = first; i < last; ++i) ++seen[static_cast<std::size_t>(i)];
    });
    EXPECT_TRUE(aligned);
    for (const std::atomic<int>& times : seen) EXPECT_EQ(times.load(), 1);
  }
}

TEST(BlockThreads, AFailureInABlockIsRethrownToTheCaller) {
  for (const std::int32_t threads : {1, 4}) {
    EXPECT_THROW(for_each_block(100, 10, threads,
                                [](std::int64_t first, std::int64_t) {
                                  // Blocks of 10 start at multiples of 10, so exactly one block
                                  // throws; a grain that does not divide 50 would leave the test
                                  // without a failure.
                                  if (first == 50) throw std::runtime_error("block 5");
                                }),
                 std::runtime_error)
        << threads;
  }
}

TEST(BlockThreads, RowsPerBlockRoundUpToTheMultiple) {
  EXPECT_EQ(rows_per_block(1000, 262144), 262);
  // 262144 / 1000 gives 262 whole rows, and the next multiple of 64 is 320.
  EXPECT_EQ(rows_per_block(1000, 262144, 64), 320);
  EXPECT_EQ(rows_per_block(10000, 262144, 64), 64);
  EXPECT_EQ(rows_per_block(1'000'000, 10), 1);  // never less than a row
  EXPECT_EQ(rows_per_block(0, 100), 100);
}

}  // namespace
}  // namespace catfield
