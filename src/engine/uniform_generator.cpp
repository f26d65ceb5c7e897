// The congruential generator and its jump-ahead.
#include "engine/uniform_generator.h"

#include <cassert>

namespace catfield {

double next_uniform(UniformGenerator& generator, std::int32_t generator_bits) {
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

void advance_generator(UniformGenerator& generator, std::uint64_t steps) {
  if (steps == 0) return;
  // One literal step brings any state into -524287..524287, where no product
  // with 1027 overflows and the sequence of a negative state mirrors that of
  // its absolute value: s_n = -((1027^n * |s|) mod 524288).
  (void)next_uniform(generator, GENERATOR_BITS);
  std::uint64_t remaining = steps - 1;
  constexpr std::uint64_t MODULUS = std::uint64_t{1} << (GENERATOR_BITS - 1);
  constexpr std::uint64_t MULTIPLIER = (std::uint64_t{1} << (GENERATOR_BITS / 2)) + 3;
  std::uint64_t factor = 1;
  std::uint64_t square = MULTIPLIER;
  while (remaining != 0) {
    if ((remaining & 1U) != 0) factor = (factor * square) % MODULUS;
    square = (square * square) % MODULUS;
    remaining >>= 1U;
  }
  const bool negative = generator.state < 0;
  const auto magnitude = static_cast<std::uint64_t>(negative ? -generator.state : generator.state);
  const auto advanced = static_cast<std::int32_t>((magnitude * factor) % MODULUS);
  generator.state = negative ? -advanced : advanced;
}

}  // namespace catfield
