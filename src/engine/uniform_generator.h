// The run's only source of randomness: a multiplicative congruential
// generator whose whole state is one 4-byte signed integer.
#pragma once

#include <cstdint>

namespace catfield {

struct UniformGenerator {
  std::int32_t state;
};

// Advances the state one step, state <- (a * state) mod m with m = 2^(bits-1)
// and a = 2^(bits/2) + 3, the product wrapping in 32-bit two's complement and
// the remainder truncating; returns state / m as a double.
double next_uniform(UniformGenerator& generator, std::int32_t generator_bits);

// The state after `steps` calls of next_uniform with 20 bits.
void advance_generator(UniformGenerator& generator, std::uint64_t steps);

}  // namespace catfield
