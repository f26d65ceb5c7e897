// The congruential generator and its jump-ahead.
#include "engine/uniform_generator.h"

#include <cassert>
#include <unordered_map>

namespace catfield {

namespace {

constexpr std::uint64_t MODULUS = std::uint64_t{1} << (GENERATOR_BITS - 1);
constexpr std::uint64_t MULTIPLIER = (std::uint64_t{1} << (GENERATOR_BITS / 2)) + 3;

// 1027^steps mod 2^19.
std::uint64_t multiplier_power(std::uint64_t steps) {
  // Square-and-multiply over the bits of steps: 5 = 101b multiplies in 1027^1 and 1027^4. Both
  // operands stay below 2^19, so each product stays below 2^38; zero steps give 1.
  std::uint64_t factor = 1;
  std::uint64_t square = MULTIPLIER;
  while (steps != 0) {
    if ((steps & 1U) != 0) factor = (factor * square) % MODULUS;
    square = (square * square) % MODULUS;
    steps >>= 1U;
  }
  return factor;
}

}  // namespace

void advance_generator(UniformGenerator& generator, std::uint64_t steps) {
  // Without this return the literal step below would still move the state, and steps - 1 would
  // wrap to a huge exponent.
  if (steps == 0) return;
  // One literal step brings any state into -524287..524287, where no product
  // with 1027 overflows and the sequence of a negative state mirrors that of
  // its absolute value: s_n = -((1027^n * |s|) mod 524288).
  (void)next_uniform(generator, GENERATOR_BITS);
  const std::uint64_t factor = multiplier_power(steps - 1);
  const bool negative = generator.state < 0;
  const auto magnitude = static_cast<std::uint64_t>(negative ? -generator.state : generator.state);
  const auto advanced = static_cast<std::int32_t>((magnitude * factor) % MODULUS);
  generator.state = negative ? -advanced : advanced;
}

std::int32_t congruential_period(std::int32_t state) {
  assert(state >= 0 && state < static_cast<std::int32_t>(MODULUS) && "state not reduced");
  // On 0..524287 a step is s <- 1027 s mod 2^19 (the product stays below
  // 2^31), and the period of s divides the order of 1027 among the odd
  // residues, 2^17: it is the first power of two whose jump comes back to s.
  // Counted step by step, the orbit took 0.12 ms of every run, twice.
  const auto start = static_cast<std::uint64_t>(state);
  std::int32_t period = 1;
  while ((start * multiplier_power(static_cast<std::uint64_t>(period))) % MODULUS != start) {
    period *= 2;
  }
  return period;
}

std::optional<RepeatedStart> first_repeated_start(std::int32_t start_state,
                                                  std::uint64_t steps_per_realization,
                                                  std::int32_t realization_count) {
  assert(start_state >= 0 && start_state < static_cast<std::int32_t>(MODULUS) &&
         "state not reduced");
  const std::uint64_t factor = multiplier_power(steps_per_realization);
  std::unordered_map<std::uint64_t, std::int32_t> realization_of_state;
  auto state = static_cast<std::uint64_t>(start_state);
  for (std::int32_t r = 1; r <= realization_count; ++r) {
    // try_emplace leaves an existing entry alone, so on a repeat seen->second still holds the
    // earlier realization. With an odd start state and 65536 steps per realization, two jumps make
    // the full period of 131072, so realization 3 repeats 1 and the result is {1, 3}.
    const auto [seen, added] = realization_of_state.try_emplace(state, r);
    if (!added) return RepeatedStart{seen->second, r};
    state = (state * factor) % MODULUS;
  }
  return std::nullopt;
}

}  // namespace catfield
