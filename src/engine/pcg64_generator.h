// The long-period alternative to the congruential generator: PCG64 (the
// 128-bit-state XSL RR 128/64 generator of the PCG family), period 2^128,
// with O(log n) jump-ahead so that every realization can start from its own
// place in one stream.
//
// Rules, fixed so that a seed gives the same maps on every machine:
// - seeding: the engine is pcg64(seed) of the PCG C++ library on its default
//   stream, the seed converted to the 128-bit state type as C++ converts any
//   integer (a negative seed s becomes 2^128 + s). Every seed is taken as it
//   is: no reduction, and no seed is worse than another;
// - one value: the top 53 bits b of one 64-bit output, u = b x 2^-53, exactly
//   representable, from 0 to 1 - 2^-53;
// - the path takes entry floor(n x u) + 1 of the n remaining cells, computed
//   exactly in integers (floor(n x b / 2^53) + 1); the class draw compares
//   F(k) >= u as doubles;
// - realization r starts 2 x U x (r - 1) values into the stream, U being the
//   number of unknown cells: the same order of values as the congruential
//   generator uses.
#pragma once

#include <cstdint>
#include <pcg_random.hpp>

namespace catfield {

struct Pcg64Generator {
  pcg64 engine;
};

Pcg64Generator start_pcg64(std::int32_t seed);

// The top 53 bits of the next output.
inline std::uint64_t next_53_bits(Pcg64Generator& generator) {
  return static_cast<std::uint64_t>(generator.engine()) >> 11U;
}

// u = b x 2^-53 for the next 53 bits b.
inline double next_uniform(Pcg64Generator& generator) {
  return static_cast<double>(next_53_bits(generator)) * 0x1p-53;
}

// floor(count x b / 2^53) + 1, exact, for the 53 bits b of one value: the
// pick of the path among `count` (1..2^31 - 1) remaining cells.
inline std::int32_t pick_index_of_bits(std::int32_t count, std::uint64_t bits) {
  const auto n = static_cast<std::uint64_t>(count);
  // b = high x 2^32 + low; n x high < 2^52 and (n x low) / 2^32 < 2^31 leave
  // room in 64 bits, and the two floors compose exactly.
  const std::uint64_t high = bits >> 32U;
  const std::uint64_t low = bits & 0xFFFFFFFFU;
  const std::uint64_t quotient = (n * high + ((n * low) >> 32U)) >> 21U;
  return static_cast<std::int32_t>(quotient) + 1;
}

// Leaves the generator where `steps` values later it would be, in O(log steps).
void advance_generator(Pcg64Generator& generator, std::uint64_t steps);

}  // namespace catfield
