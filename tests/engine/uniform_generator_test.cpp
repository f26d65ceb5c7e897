// The generator sequence is binding: literal states and uniforms, the wrap of
// the 32-bit product, the periods, and the jump-ahead used by parallel workers.
#include "engine/uniform_generator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "core/limits.h"

namespace catfield {
namespace {

// The list begins with the state after the first step, so the seed itself is not in it. The
// uniforms are dropped, since only the states matter here.
std::vector<std::int32_t> states_after(std::int32_t seed, int steps) {
  UniformGenerator generator{seed};
  std::vector<std::int32_t> states;
  for (int i = 0; i < steps; ++i) {
    (void)next_uniform(generator, GENERATOR_BITS);
    states.push_back(generator.state);
  }
  return states;
}

// Each state is 1027 times the one before, reduced modulo 524288: 1027 * 1027 = 1054729, less 2 *
// 524288, leaves 6153.
TEST(NextUniform, SeedOneGivesTheListedStatesAndExactQuotients) {
  EXPECT_EQ(states_after(1, 6),
            (std::vector<std::int32_t>{1027, 6153, 27675, 110673, 414963, 445145}));
  UniformGenerator generator{1};
  // Exact equality is sound here: dividing a small integer by a power of two loses no bits in a
  // double.
  EXPECT_EQ(next_uniform(generator, GENERATOR_BITS), 0.0019588470458984375);
  EXPECT_EQ(next_uniform(generator, GENERATOR_BITS), 6153.0 / 524288.0);
}

TEST(NextUniform, SeedCases) {
  struct Case {
    std::int32_t seed;
    std::int32_t first_state;
    double first_uniform;
  };
  // Seeds go in unreduced, so the first product may wrap before the remainder is taken. A multiple
  // of 524288 gives state 0, which then stays 0.
  const Case cases[] = {
      {0, 0, 0.0},
      {524288, 0, 0.0},
      {262144, 262144, 0.5},
      {2091025, 523315, 523315.0 / 524288.0},  // 1027 * seed = 2147482675, no wrap
      {524287, 523261, 523261.0 / 524288.0},
      // 1027 * 2091026 = 2147483702 wraps to -2147483594; the truncated
      // remainder keeps the sign of the product.
      {2091026, -524234, -524234.0 / 524288.0},
      {-2091026, 524234, 524234.0 / 524288.0},
      {INT32_MAX, 523261, 523261.0 / 524288.0},  // product wraps to 2147482621
      {-1, -1027, -1027.0 / 524288.0},
      {INT32_MIN, 0, 0.0},
      {1 << 30, 0, 0.0},
  };
  for (const Case& c : cases) {
    UniformGenerator generator{c.seed};
    EXPECT_EQ(next_uniform(generator, GENERATOR_BITS), c.first_uniform) << "seed " << c.seed;
    EXPECT_EQ(generator.state, c.first_state) << "seed " << c.seed;
  }
}

// A seed with t factors of two has period 2^(17 - t) up to t = 16, so 3 << 5 gives 2^12 = 4096. At
// t = 17 the period is still 2, and at t = 18 it is 1.
TEST(NextUniform, PeriodsFollowThePowerOfTwoInTheSeed) {
  struct Case {
    std::int32_t seed;
    int period;
  };
  const Case cases[] = {{1, 131072},  {12345, 131072}, {2, 65536},   {3 << 5, 4096},
                        {1 << 16, 2}, {5 << 16, 2},    {1 << 17, 2}, {1 << 18, 1}};
  for (const Case& c : cases) {
    // The start must be a reduced state, as the orbit would never come back to one outside the
    // modulus.
    UniformGenerator generator{c.seed % 524288};
    const std::int32_t start = generator.state;
    int steps = 0;
    // The step cap ends the loop if the state never returns; the count is then 200001 and matches
    // no listed period.
    do {
      (void)next_uniform(generator, GENERATOR_BITS);
      ++steps;
    } while (generator.state != start && steps <= 200000);
    EXPECT_EQ(steps, c.period) << "seed " << c.seed;
  }
}

TEST(AdvanceGenerator, MatchesStepping) {
  const std::int32_t seeds[] = {0,  1,       2,      262144,    524287,    2091025,   2091026,
                                -1, -524287, 123456, INT32_MAX, INT32_MIN, 131072 * 3};
  // These must ascend, because the stepped generator only moves forward from one checkpoint to the
  // next.
  const std::uint64_t checkpoints[] = {0, 1, 2, 3, 17, 1000, 131071, 131072, 131073, 300001};
  for (const std::int32_t seed : seeds) {
    UniformGenerator stepped{seed};
    std::uint64_t done = 0;
    for (const std::uint64_t steps : checkpoints) {
      for (; done < steps; ++done) (void)next_uniform(stepped, GENERATOR_BITS);
      // Each jump starts again from the seed, so an error at one checkpoint cannot carry over to
      // the next.
      UniformGenerator jumped{seed};
      advance_generator(jumped, steps);
      EXPECT_EQ(jumped.state, stepped.state) << "seed " << seed << " steps " << steps;
    }
  }
  // A jump of a whole number of periods lands back on the reduced odd seed.
  UniformGenerator generator{7};
  // The step count is about 1.3e14, hence the 64-bit factor.
  advance_generator(generator, std::uint64_t{131072} * 1000000007U);
  EXPECT_EQ(generator.state, 7);
}

TEST(CongruentialPeriod, IsTheStepCountBackToTheState) {
  const std::pair<std::int32_t, std::int32_t> cases[] = {
      {1, 131072},  {12345, 131072}, {2, 65536}, {3 << 5, 4096},
      {1 << 17, 2}, {1 << 18, 1},    {0, 1},     {524287, 131072}};
  for (const auto& [state, period] : cases) {
    EXPECT_EQ(congruential_period(state), period) << "state " << state;
  }
  // Every state against its orbit counted step by step.
  for (std::int32_t state = 0; state < 524288; state += 997) {
    // This loop needs no cap: multiplying by the odd 1027 permutes the residues, and products of
    // states below 524288 do not wrap, so every orbit closes.
    UniformGenerator generator{state};
    std::int32_t steps = 0;
    do {
      (void)next_uniform(generator, GENERATOR_BITS);
      ++steps;
    } while (generator.state != state);
    ASSERT_EQ(congruential_period(state), steps) << "state " << state;
  }
}

TEST(FirstRepeatedStart, FollowsTheRealizationsOfTheIssuesGrids) {
  struct Case {
    std::int32_t seed;
    std::uint64_t unknown_cells;
    std::int32_t realizations;
    std::int32_t first;  // 0: no repeat
    std::int32_t second;
  };
  const Case cases[] = {
      {12345, 256 * 256, 6, 1, 2},   // 2U = 131072: every realization the same
      {12345, 64 * 64, 100, 1, 17},  // 16 distinct, then repeats
      {12345, 128 * 128, 6, 1, 5},  {12345, 384 * 384, 6, 1, 5},    {12345, 160 * 160, 100, 1, 65},
      {12345, 160 * 160, 64, 0, 0}, {12345, 500 * 500, 1000, 0, 0},  // 4096 distinct starts
      {2, 64 * 64, 100, 1, 9},  // an even seed halves the period
      {1 << 17, 3, 3, 1, 2},    // period 2, an even step count
      {1, 3, 1000, 0, 0},
  };
  for (const Case& c : cases) {
    // A visit uses two uniforms, so a realization advances 2U steps. Starts repeat after period /
    // gcd(period, 2U) realizations: 64 * 64 cells take 8192 steps, 131072 / 8192 = 16, and
    // realization 17 starts like the first.
    const auto repeated = first_repeated_start(c.seed, 2 * c.unknown_cells, c.realizations);
    EXPECT_EQ(repeated ? repeated->first : 0, c.first) << c.seed << " " << c.unknown_cells;
    EXPECT_EQ(repeated ? repeated->second : 0, c.second) << c.seed << " " << c.unknown_cells;
  }
}

TEST(FirstRepeatedStart, AgreesWithTheStartsOfSteppedRealizations) {
  // The starting state of every realization by plain stepping, against the
  // first repeated pair found by the multiplication rule.
  for (const std::int32_t seed : {1, 6, 40, 1024, 3 << 12}) {
    for (const std::uint64_t steps : {2ULL, 6ULL, 64ULL, 1000ULL, 4096ULL, 98304ULL}) {
      UniformGenerator generator{seed};
      std::vector<std::int32_t> starts;
      std::optional<RepeatedStart> expected;
      for (std::int32_t r = 1; r <= 40 && !expected; ++r) {
        for (std::int32_t i = 0; i < static_cast<std::int32_t>(starts.size()); ++i) {
          // Earlier starts are all distinct, since the outer loop stops at the first repeat, so at
          // most one i matches. Realizations count from 1, hence i + 1.
          if (starts[static_cast<std::size_t>(i)] == generator.state) expected = {i + 1, r};
        }
        // Stored only after the comparison, so that a start is not matched with itself.
        starts.push_back(generator.state);
        for (std::uint64_t s = 0; s < steps; ++s) (void)next_uniform(generator, GENERATOR_BITS);
      }
      const auto repeated = first_repeated_start(seed, steps, 40);
      // Must be fatal: the lines below dereference both optionals after testing just one.
      ASSERT_EQ(repeated.has_value(), expected.has_value()) << seed << " " << steps;
      if (repeated) {
        EXPECT_EQ(repeated->first, expected->first) << seed << " " << steps;
        EXPECT_EQ(repeated->second, expected->second) << seed << " " << steps;
      }
    }
  }
}

}  // namespace
}  // namespace catfield
