// Work over several threads: pieces handed on in order whatever thread made
// them, and the failure reported that a loop in order would have met first.
#include "input/parallel_work.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/run_error.h"
#include "support/test_support.h"

namespace catfield {
namespace {

// Drives make_pieces_in_order and run_tasks with one and with several threads and expects the same
// outcome from both. The first calls one function to fill the text of a piece and a second to use
// it in piece order; the second works on plain variables here, so its calls must not overlap.
// Failures thrown in either function must come out of the call.
TEST(ParallelWork, PiecesHandedOnInOrder) {
  for (const std::int32_t threads : {1, 2, 3, 8}) {
    std::string expected;
    std::string got;
    for (std::int64_t piece = 0; piece < 2000; ++piece) {
      expected += std::to_string(piece);
      expected += ',';
    }
    make_pieces_in_order(
        2000, threads,
        [](std::int64_t piece, std::string& text) {
          text += std::to_string(piece);
          text += ',';
        },
        [&](const std::string& text) { got += text; });
    EXPECT_EQ(got, expected) << threads << " threads";
  }
}

TEST(ParallelWork, FirstFailureOfAPieceStopsTheWork) {
  for (const std::int32_t threads : {1, 4}) {
    std::int64_t used = 0;
    EXPECT_EQ(testing::error_of([&] {
                make_pieces_in_order(
                    1000, threads, [](std::int64_t, std::string& text) { text.push_back('x'); },
                    [&](const std::string&) {
                      // Thrown on the third use; the count checked afterwards shows that no later
                      // piece was handed on.
                      if (++used == 3) throw RunError("cannot write piece 3");
                    });
              }),
              "cannot write piece 3");
    EXPECT_EQ(used, 3);
    EXPECT_THROW(make_pieces_in_order(
                     50, threads,
                     [](std::int64_t piece, std::string&) {
                       // A failure while making a piece, not while using it, must keep its type on
                       // the way out.
                       if (piece == 20) throw std::runtime_error("no memory");
                     },
                     [](const std::string&) {}),
                 std::runtime_error);
  }
}

TEST(ParallelWork, EveryTaskRunsAndTheLowestFailureIsRethrown) {
  for (const std::int32_t threads : {1, 3, 16}) {
    // Atomic, since tasks on different threads may count at the same time.
    std::vector<std::atomic<int>> runs(300);
    const std::string error = testing::error_of([&] {
      run_tasks(300, threads, [&](std::int64_t task) {
        ++runs[static_cast<std::size_t>(task)];
        // Task 250 may fail earlier in time than 17, yet 17 must be the one reported.
        if (task == 250 || task == 17) throw RunError(std::to_string(task) + " failed");
      });
    });
    EXPECT_EQ(error, "17 failed") << threads << " threads";
    // A failed task does not cancel the others: all 300 have run, once each.
    for (const auto& count : runs) EXPECT_EQ(count.load(), 1);
  }
}

}  // namespace
}  // namespace catfield
