// How a run's realizations are shared among MPI ranks, and the line that
// reports the whole run's progress.
#include <gtest/gtest.h>

#include <vector>

#include "driver/mpi_run.h"
#include "driver/realization_progress.h"

namespace catfield {
namespace {

TEST(RankSplit, RangesFollowOneAnotherAndDifferByAtMostOne) {
  struct Case {
    std::int32_t realizations;
    std::int32_t ranks;
  };
  // The cases include more ranks than realizations and no realizations at all, where some ranks
  // must receive an empty range.
  for (const Case c :
       {Case{20, 1}, Case{20, 3}, Case{20, 4}, Case{2, 4}, Case{0, 3}, Case{1000, 7}, Case{5, 5}}) {
    SCOPED_TRACE(std::to_string(c.realizations) + " over " + std::to_string(c.ranks));
    // Tracks the first realization not yet assigned. Every range must start there, which rules out
    // gaps and overlaps, and after the last rank it must be one past the total.
    std::int32_t next = 1;
    std::int32_t smallest = c.realizations;
    std::int32_t largest = 0;
    for (std::int32_t rank = 0; rank < c.ranks; ++rank) {
      const RealizationRange range = realizations_of_rank(c.realizations, rank, c.ranks);
      EXPECT_EQ(range.first, next);
      EXPECT_GE(range.size(), 0);
      next += range.size();
      smallest = std::min(smallest, range.size());
      largest = std::max(largest, range.size());
    }
    EXPECT_EQ(next, c.realizations + 1);
    EXPECT_LE(largest - smallest, 1);
  }
  // The larger ranges come first.
  EXPECT_EQ(realizations_of_rank(20, 0, 3).last, 7);
  // 20 over 3 ranks splits into 7, 7 and 6: realizations 1 to 7, 8 to 14 and 15 to 20.
  EXPECT_EQ(realizations_of_rank(20, 1, 3).first, 8);
  EXPECT_EQ(realizations_of_rank(20, 2, 3).first, 15);
  EXPECT_EQ(realizations_of_rank(2, 3, 4).size(), 0);
}

TEST(RankSplit, ProgressOfTheWholeRunGivesCountRateAndTimeLeft) {
  // 500 done in 50 s is 10 per second, so the remaining 500 need another 50 s.
  EXPECT_EQ(run_progress_text(500, 1000, 4, 50.0),
            "500 of 1000 realizations done on 4 ranks (50 %), 10.00 realizations/s, "
            "about 50 s left");
  // With nothing done the rate is zero and no time can be derived, hence the question mark.
  EXPECT_EQ(run_progress_text(0, 8, 3, 5.0),
            "0 of 8 realizations done on 3 ranks (0 %), 0.00 realizations/s, about ? s left");
}

}  // namespace
}  // namespace catfield
