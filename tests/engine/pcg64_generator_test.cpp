// PCG64: the sequence of a seed is binding like the congruential one, so the
// first outputs of a few seeds are pinned (computed with an independent
// implementation of the XSL RR 128/64 rule), together with the 53-bit uniform,
// the exact path pick and the jump-ahead used by the workers.
#include "engine/pcg64_generator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace catfield {
namespace {

std::vector<std::uint64_t> outputs(std::int32_t seed, int count) {
  Pcg64Generator generator = start_pcg64(seed);
  std::vector<std::uint64_t> values;
  for (int i = 0; i < count; ++i) values.push_back(generator.engine());
  return values;
}

TEST(Pcg64, SeedsGiveThePinnedOutputs) {
  EXPECT_EQ(outputs(42, 3), (std::vector<std::uint64_t>{0x287472e87ff5705aU, 0xbbd190b04ed0b545U,
                                                        0xb6cee3580db14880U}));
  // A negative seed is taken as it is (its 128-bit two's complement).
  EXPECT_EQ(outputs(-1, 3), (std::vector<std::uint64_t>{0xe871dc267b3faa96U, 0x1acea8566524c7ecU,
                                                        0x5072f93d3c41ef10U}));
  // Seed 0 is an ordinary seed here.
  EXPECT_EQ(outputs(0, 3), (std::vector<std::uint64_t>{0x1070196e695f8f1U, 0x703ec840c59f4493U,
                                                       0xe54954914b3a44faU}));
}

TEST(Pcg64, UniformIsTheTop53BitsExactly) {
  Pcg64Generator generator = start_pcg64(42);
  EXPECT_EQ(next_uniform(generator),
            static_cast<double>(0x287472e87ff5705aU >> 11U) / 9007199254740992.0);
  EXPECT_EQ(next_53_bits(generator), 0xbbd190b04ed0b545U >> 11U);
}

TEST(Pcg64, PickIsTheExactFloorOfCountTimesUniform) {
  constexpr std::uint64_t TOP = (std::uint64_t{1} << 53U) - 1;  // u = 1 - 2^-53
  struct Case {
    std::int32_t count;
    std::uint64_t bits;
    std::int32_t pick;
  };
  const Case cases[] = {
      {1, TOP, 1},
      {1000, 0, 1},
      {2147483647, TOP, 2147483647},  // never past the last entry
      {2147483647, 0, 1},
      {3, std::uint64_t{1} << 52U, 2},  // u = 0.5: floor(1.5) + 1
      // n x u in double rounds up to 253228485, the exact product lies below it.
      {547756576, 4164038409227953, 253228485},
      {250000, 6004799503160661, 166667},                       // floor(166666.666...) + 1
      {65536, (std::uint64_t{1} << 53U) - (1U << 16U), 65536},  // u = 1 - 2^-37
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pick_index_of_bits(c.count, c.bits), c.pick) << c.count << " " << c.bits;
  }
}

TEST(Pcg64, AdvanceMatchesStepping) {
  for (const std::uint64_t steps : {0ULL, 1ULL, 2ULL, 1000ULL, 131072ULL}) {
    Pcg64Generator stepped = start_pcg64(12345);
    for (std::uint64_t i = 0; i < steps; ++i) (void)stepped.engine();
    Pcg64Generator jumped = start_pcg64(12345);
    advance_generator(jumped, steps);
    EXPECT_EQ(jumped.engine(), stepped.engine()) << steps;
  }
  // A long jump agrees with the independent implementation as well.
  Pcg64Generator generator = start_pcg64(42);
  advance_generator(generator, 1000000);
  EXPECT_EQ(generator.engine(), 0xa6347e15749bb23eU);
}

}  // namespace
}  // namespace catfield
