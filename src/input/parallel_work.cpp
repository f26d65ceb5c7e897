#include "input/parallel_work.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace catfield {

void run_tasks(std::int64_t count, std::int32_t threads,
               const std::function<void(std::int64_t task)>& task) {
  if (count <= 0) return;
  const std::int64_t thread_count = std::clamp<std::int64_t>(threads, 1, count);
  std::vector<std::exception_ptr> errors(static_cast<std::size_t>(count));
  std::atomic<std::int64_t> next{0};
  const auto work = [&] {
    for (std::int64_t i = next.fetch_add(1); i < count; i = next.fetch_add(1)) {
      try {
        task(i);
      } catch (...) {
        errors[static_cast<std::size_t>(i)] = std::current_exception();
      }
    }
  };
  {
    std::vector<std::jthread> helpers;
    helpers.reserve(static_cast<std::size_t>(thread_count - 1));
    try {
      for (std::int64_t t = 1; t < thread_count; ++t) helpers.emplace_back(work);
    } catch (const std::system_error&) {
      // Fewer threads than asked for: the ones running, this one among
      // them, take every task all the same.
    }
    work();
  }  // every helper joined here
  for (const std::exception_ptr& error : errors) {
    if (error) std::rethrow_exception(error);
  }
}

void make_pieces_in_order(std::int64_t count, std::int32_t threads,
                          const std::function<void(std::int64_t piece, std::string& text)>& make,
                          const std::function<void(const std::string& text)>& use) {
  if (count <= 0) return;
  const auto in_turn = [&] {
    // One text for every piece of every call on this thread: the pages of a
    // megabyte of text are had from the system once, not once a file.
    thread_local std::string text;
    for (std::int64_t i = 0; i < count; ++i) {
      text.clear();
      make(i, text);
      use(text);
    }
  };
  if (threads <= 1 || count == 1) {
    in_turn();
    return;
  }
  // The calling thread hands the pieces on; the others make them.
  const std::int64_t makers = std::min<std::int64_t>(threads - 1, count);
  // Piece i is made into slot i % slots once piece i - slots has been used.
  const auto slots = static_cast<std::size_t>(2 * makers);
  struct Slot {
    std::string text;
    bool ready = false;
  };
  std::vector<Slot> ring(slots);
  std::mutex mutex;
  std::condition_variable made;
  std::condition_variable freed;
  std::int64_t next = 0;
  std::int64_t used = 0;
  bool stop = false;
  std::exception_ptr error;
  const auto fail = [&](std::exception_ptr failure) {
    const std::lock_guard lock(mutex);
    if (!error) error = std::move(failure);
    stop = true;
    made.notify_all();
    freed.notify_all();
  };
  const auto maker = [&] {
    for (;;) {
      std::int64_t piece = 0;
      {
        std::unique_lock lock(mutex);
        freed.wait(lock, [&] {
          return stop || next >= count || next < used + static_cast<std::int64_t>(slots);
        });
        if (stop || next >= count) return;
        piece = next++;
      }
      Slot& slot = ring[static_cast<std::size_t>(piece) % slots];
      try {
        slot.text.clear();
        make(piece, slot.text);
      } catch (...) {
        fail(std::current_exception());
        return;
      }
      const std::lock_guard lock(mutex);
      slot.ready = true;
      made.notify_all();
    }
  };
  {
    std::vector<std::jthread> helpers;
    try {
      for (std::int64_t t = 0; t < makers; ++t) helpers.emplace_back(maker);
    } catch (const std::system_error&) {
      // Fewer threads than asked for: those running make every piece.
    }
    if (helpers.empty()) {
      in_turn();
      return;
    }
    for (std::int64_t i = 0; i < count; ++i) {
      Slot& slot = ring[static_cast<std::size_t>(i) % slots];
      {
        std::unique_lock lock(mutex);
        made.wait(lock, [&] { return stop || slot.ready; });
        if (stop) break;
      }
      try {
        use(slot.text);
      } catch (...) {
        fail(std::current_exception());
        break;
      }
      const std::lock_guard lock(mutex);
      slot.ready = false;
      used = i + 1;
      freed.notify_all();
    }
    {
      const std::lock_guard lock(mutex);
      stop = true;
      freed.notify_all();
    }
  }  // every helper joined here
  if (error) std::rethrow_exception(error);
}

}  // namespace catfield
