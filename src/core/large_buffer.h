// Storage for the run-sized arrays (rasters, counts, the bits of the random
// path and of the neighbour search). A large raster is read at random places
// on every visit; backed by huge pages where the system offers them, one
// translation-table entry covers 2 MiB instead of 4 KiB, and those random
// reads no longer miss the address translation cache on almost every visit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

namespace catfield {

// Allocates `bytes` (never 0), aligned to a 64-byte cache line, which serves
// any type up to that alignment; blocks from 2 MiB up are aligned to 2 MiB
// and marked for huge pages. Throws std::bad_alloc.
void* allocate_large_buffer(std::size_t bytes);
void free_large_buffer(void* buffer) noexcept;

// The threads that may share the first touch of a newly allocated large
// buffer (1 unless set): the system clears each page as it is first
// written, which on a raster of 10^8 cells costs seconds on one thread.
// The buffers hold the same values either way.
void set_large_buffer_threads(std::int32_t threads);

template <typename T>
struct LargeBufferAllocator {
  using value_type = T;
  LargeBufferAllocator() = default;
  template <typename U>
  LargeBufferAllocator(const LargeBufferAllocator<U>&) noexcept {
  }  // NOLINT(google-explicit-constructor)

  T* allocate(std::size_t count) {
    if (count > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_alloc();
    return static_cast<T*>(allocate_large_buffer(count * sizeof(T)));
  }
  void deallocate(T* buffer, std::size_t) noexcept { free_large_buffer(buffer); }

  template <typename U>
  bool operator==(const LargeBufferAllocator<U>&) const noexcept {
    return true;
  }
};

// A run-sized array.
template <typename T>
using LargeVector = std::vector<T, LargeBufferAllocator<T>>;

}  // namespace catfield
