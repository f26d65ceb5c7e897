// The seeds the generator starts from.
#include "core/generator_seed.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace catfield {
namespace {

// Checks that usable_seed keeps seeds from 0 to 2091025 and reduces others to 0 through 524287. So
// 2091026 less 3 x 524288 gives 518162, and -1 wraps up to 524287.
TEST(UsableSeed, KeepsDirectSeedsAndReducesTheOthersModulo524288) {
  const std::vector<std::pair<std::int32_t, std::int32_t>> cases{
      {0, 0},       {1, 1},       {524288, 524288},  {2091025, 2091025},   {2091026, 518162},
      {-1, 524287}, {-524288, 0}, {-524289, 524287}, {2147483647, 524287}, {-2147483647 - 1, 0},
  };
  for (const auto& [seed, usable] : cases) EXPECT_EQ(usable_seed(seed), usable) << seed;
}

}  // namespace
}  // namespace catfield
