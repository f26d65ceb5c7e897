// A request that the cache line holding an address be brought in, for the
// visit loop's look-ahead on rasters larger than the caches.
#pragma once

namespace catfield {

// Asks for the cache line at `address`; nothing is read and no result
// depends on it. The request is an instruction the optimizer must keep:
// a compiler may delete a loop whose only effect is the plain prefetch
// built-in (it has no side effect of its own), and with it every request
// of the loop.
inline void request_line(const void* address) {
#if defined(__x86_64__) || defined(__i386__)
  asm volatile("prefetcht0 %0" : : "m"(*static_cast<const char*>(address)));
#else
  __builtin_prefetch(address);
  asm volatile("" : : "r"(address));
#endif
}

}  // namespace catfield
