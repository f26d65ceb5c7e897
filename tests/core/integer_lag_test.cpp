// The lag of two cells: their Euclidean distance rounded to a whole number.
#include "core/integer_lag.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace catfield {
namespace {

TEST(IntegerLag, RoundsTheEuclideanDistance) {
  struct Case {
    std::int32_t dc;
    std::int32_t dr;
    std::int32_t lag;
  };
  const Case cases[] = {{3, 0, 3},    {0, -7, 7},       {1, 1, 1}, {1, 2, 2},   {2, 2, 3},
                        {1, 3, 3},    {2, 3, 4},        {3, 4, 5}, {-2, -2, 3}, {299, 0, 299},
                        {-5, 12, 13}, {211, -211, 298}, {0, 0, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(integer_lag(10 + c.dc, 400 + c.dr, 10, 400), c.lag) << c.dc << ", " << c.dr;
  }
}

}  // namespace
}  // namespace catfield
