// The run's only source of randomness: a multiplicative congruential
// generator whose whole state is one 4-byte signed integer.
#pragma once

#include <cassert>
#include <cstdint>
#include <optional>

#include "core/generator_seed.h"

namespace catfield {

// Every call of the generator uses 20 bits: modulus 2^19, multiplier 1027.
inline constexpr std::int32_t GENERATOR_BITS = 20;
static_assert(std::int32_t{1} << (GENERATOR_BITS - 1) == GENERATOR_MODULUS,
              "the generator's modulus is the state space of its seeds");

struct UniformGenerator {
  std::int32_t state;
};

// Advances the state one step, state <- (a * state) mod m with m = 2^(bits-1)
// and a = 2^(bits/2) + 3, the product wrapping in 32-bit two's complement and
// the remainder truncating (sign of the product); returns state / m as a
// double. generator_bits must lie in 2..31; every call in the system passes 20.
// Inline: the visit loop takes two values a visit.
inline double next_uniform(UniformGenerator& generator, std::int32_t generator_bits) {
  assert(generator_bits >= 2 && generator_bits <= 31 && "generator bits out of range");
  const std::int32_t modulus = std::int32_t{1} << (generator_bits - 1);
  const std::int32_t multiplier = (std::int32_t{1} << (generator_bits / 2)) + 3;
  // The product wraps modulo 2^32; unsigned arithmetic wraps without undefined
  // behaviour and the conversion back to int32 is two's complement.
  const auto product = static_cast<std::int32_t>(static_cast<std::uint32_t>(generator.state) *
                                                 static_cast<std::uint32_t>(multiplier));
  // Truncating remainder by a power of two: the low bits of the magnitude,
  // with the sign of the product.
  const std::uint32_t magnitude =
      product < 0 ? 0U - static_cast<std::uint32_t>(product) : static_cast<std::uint32_t>(product);
  const auto low_bits =
      static_cast<std::int32_t>(magnitude & static_cast<std::uint32_t>(modulus - 1));
  generator.state = product < 0 ? -low_bits : low_bits;
  return static_cast<double>(generator.state) / static_cast<double>(modulus);
}

// Leaves the generator exactly where `steps` calls of next_uniform(generator, 20)
// would, in O(log steps): a worker can jump to the start of its realization.
// Exact for every 32-bit state; the fast jump itself works on states 0..524287
// (and their mirror images -524287..0), which every state reaches after one step.
void advance_generator(UniformGenerator& generator, std::uint64_t steps);

// The number of steps after which the sequence from `state` (0..524287) comes
// back to it, counted on the actual orbit: 131072 for an odd state, halved by
// every factor 2 of the state, 1 for the constant sequences of 0 and 262144.
std::int32_t congruential_period(std::int32_t state);

// Two realizations of a run that start from the same generator state and so
// are the same map: `first` < `second`, both from 1.
struct RepeatedStart {
  std::int32_t first;
  std::int32_t second;
};

// The first pair (by the later realization) among realizations
// 1..realization_count that start from the same state, when realization 1
// starts at `start_state` (0..524287) and every realization takes
// `steps_per_realization` values; none when all starting states differ.
// O(realization_count): the starting states follow one another by one
// multiplication with 1027^steps mod 2^19.
std::optional<RepeatedStart> first_repeated_start(std::int32_t start_state,
                                                  std::uint64_t steps_per_realization,
                                                  std::int32_t realization_count);

}  // namespace catfield
