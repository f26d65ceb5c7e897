#include "core/large_buffer.h"

#include <sys/mman.h>

#include <cstdlib>

namespace catfield {
namespace {

constexpr std::size_t HUGE_PAGE_BYTES = std::size_t{2} << 20U;
constexpr std::size_t CACHE_LINE_BYTES = 64;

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
  return buffer;
}

void free_large_buffer(void* buffer) noexcept {
  std::free(buffer);
}

}  // namespace catfield
