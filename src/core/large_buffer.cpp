#include "core/large_buffer.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdlib>

#include "core/block_threads.h"

namespace catfield {
namespace {

constexpr std::size_t HUGE_PAGE_BYTES = std::size_t{2} << 20U;
constexpr std::size_t CACHE_LINE_BYTES = 64;
// Buffers from this size on have their pages touched by several threads.
constexpr std::size_t SHARED_TOUCH_FROM_BYTES = std::size_t{64} << 20U;
constexpr std::size_t SMALL_PAGE_BYTES = 4096;

std::atomic<std::int32_t> touch_threads{1};

// Writes a byte into every page of a buffer not yet handed out, so that the
// system clears its pages on several threads at once rather than on the one
// that first fills it.
void touch_pages(void* buffer, std::size_t bytes, std::int32_t threads) {
  auto* const first = static_cast<volatile unsigned char*>(buffer);
  const auto pages = static_cast<std::int64_t>(bytes / SMALL_PAGE_BYTES);
  constexpr std::int64_t BLOCK_PAGES = std::int64_t{HUGE_PAGE_BYTES / SMALL_PAGE_BYTES} * 4;
  for_each_block(pages, BLOCK_PAGES, threads, [&](std::int64_t from, std::int64_t to) {
    for (std::int64_t page = from; page < to; ++page) {
      first[static_cast<std::size_t>(page) * SMALL_PAGE_BYTES] = 0;
    }
  });
}

}  // namespace

void* allocate_large_buffer(std::size_t bytes) {
  if (bytes < HUGE_PAGE_BYTES) {
    // Aligned to a cache line, which also serves the over-aligned count
    // nodes of the random path.
    const std::size_t lines = bytes == 0 ? 1 : (bytes + CACHE_LINE_BYTES - 1) / CACHE_LINE_BYTES;
    void* buffer = std::aligned_alloc(CACHE_LINE_BYTES, lines * CACHE_LINE_BYTES);
    if (buffer == nullptr) throw std::bad_alloc();
    return buffer;
  }
  const std::size_t rounded = (bytes + HUGE_PAGE_BYTES - 1) / HUGE_PAGE_BYTES * HUGE_PAGE_BYTES;
  void* buffer = std::aligned_alloc(HUGE_PAGE_BYTES, rounded);
  if (buffer == nullptr) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
  // Only advice: without huge pages the buffer works the same, more slowly.
  ::madvise(buffer, rounded, MADV_HUGEPAGE);
#endif
  const std::int32_t threads = touch_threads.load(std::memory_order_relaxed);
  if (threads > 1 && rounded >= SHARED_TOUCH_FROM_BYTES) touch_pages(buffer, rounded, threads);
  return buffer;
}

void free_large_buffer(void* buffer) noexcept {
  std::free(buffer);
}

void set_large_buffer_threads(std::int32_t threads) {
  touch_threads.store(threads > 1 ? threads : 1, std::memory_order_relaxed);
}

}  // namespace catfield
