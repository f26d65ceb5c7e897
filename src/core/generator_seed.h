// The seeds the congruential generator can start from. A run on it reduces
// the file's seed with this rule, the estimator writes only direct seeds, and
// the generator runs on the states it leaves. PCG64 takes every seed as it is.
#pragma once

#include <cstdint>

namespace catfield {

// The generator's state space: states are remainders modulo 2^19.
inline constexpr std::int32_t GENERATOR_MODULUS = std::int32_t{1} << 19;

// The largest seed whose first generator step cannot overflow:
// 1027 x 2091025 = 2147482675 still fits a 4-byte integer.
inline constexpr std::int32_t LARGEST_DIRECT_SEED = 2091025;

// A seed from 0 to 2091025 unchanged; any other seed reduced to its
// non-negative remainder modulo 524288, the state from which the generator
// runs the sequence that exact arithmetic would give for that seed.
constexpr std::int32_t usable_seed(std::int32_t seed) {
  if (seed >= 0 && seed <= LARGEST_DIRECT_SEED) return seed;
  const std::int32_t remainder = seed % GENERATOR_MODULUS;
  return remainder < 0 ? remainder + GENERATOR_MODULUS : remainder;
}

}  // namespace catfield
