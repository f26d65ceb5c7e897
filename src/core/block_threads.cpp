// Blocks of a whole-raster pass shared by threads.
#include "core/block_threads.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace catfield {
namespace {

// The blocks of one pass, claimed one at a time by the threads.
class BlockTeam {
 public:
  BlockTeam(std::int64_t count, std::int64_t grain,
            const std::function<void(std::int64_t, std::int64_t)>& work)
      : count_(count), grain_(grain), work_(work) {}

  void run(std::int32_t threads) {
    std::vector<std::jthread> helpers;
    for (std::int32_t t = 1; t < threads; ++t) {
      // A helper that cannot start ends the launching only: the calling thread and the helpers
      // already running claim all the blocks.
      try {
        helpers.emplace_back([this] { take_blocks(); });
      } catch (const std::system_error&) {
        break;
      }
    }
    take_blocks();
    // Joining comes before the read of failure_, which therefore needs no lock, and makes the
    // helpers' writes visible to the caller.
    for (std::jthread& helper : helpers) helper.join();
    if (failure_) std::rethrow_exception(failure_);
  }

 private:
  void take_blocks() {
    for (;;) {
      if (stopped_.load(std::memory_order_relaxed)) return;
      // Relaxed order is enough, as the counter only has to give each block number out once. With
      // count 10 and grain 4, blocks 0 to 2 start at 0, 4 and 8; block 3 would start at 12, so its
      // claimer returns.
      const std::int64_t block = next_.fetch_add(1, std::memory_order_relaxed);
      const std::int64_t first = block * grain_;
      if (first >= count_) return;
      try {
        work_(first, std::min(first + grain_, count_));
      } catch (...) {
        const std::lock_guard lock(mutex_);
        // Only the first exception is kept; blocks already running on other threads still finish.
        if (!failure_) failure_ = std::current_exception();
        stopped_.store(true, std::memory_order_relaxed);
      }
    }
  }

  const std::int64_t count_;
  const std::int64_t grain_;
  const std::function<void(std::int64_t, std::int64_t)>& work_;
  std::atomic<std::int64_t> next_{0};
  std::atomic<bool> stopped_{false};
  std::mutex mutex_;
  std::exception_ptr failure_;
};

}  // namespace

void for_each_block(std::int64_t count, std::int64_t grain, std::int32_t threads,
                    const std::function<void(std::int64_t first, std::int64_t last)>& work) {
  if (count <= 0) return;
  const std::int64_t step = std::max<std::int64_t>(grain, 1);
  // Rounds up without adding step to count: 10 items in steps of 4 give 9 / 4 + 1 = 3 blocks.
  const std::int64_t blocks = (count - 1) / step + 1;
  const auto team = static_cast<std::int32_t>(std::clamp<std::int64_t>(threads, 1, blocks));
  if (team == 1) {
    for (std::int64_t first = 0; first < count; first += step) {
      work(first, std::min(first + step, count));
    }
    return;
  }
  BlockTeam(count, step, work).run(team);
}

std::int64_t rows_per_block(std::int32_t columns, std::int64_t cells, std::int32_t multiple) {
  const std::int64_t step = std::max<std::int32_t>(multiple, 1);
  const std::int64_t rows = std::max<std::int64_t>(cells / std::max<std::int32_t>(columns, 1), 1);
  // For 1000 columns, 262144 cells and a multiple of 8, 262 rows become 269 / 8 * 8 = 264.
  return (rows + step - 1) / step * step;
}

}  // namespace catfield
