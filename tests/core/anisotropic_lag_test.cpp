// The lag of an offset in the frame of a grain: its distance with the part
// across the major axis stretched by 1 / ratio, rounded as the isotropic lag.
#include "core/anisotropic_lag.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "core/integer_lag.h"

namespace catfield {
namespace {

TEST(AnisotropicLag, StretchesTheOffsetAcrossTheMajorAxis) {
  struct Case {
    double azimuth;
    double ratio;
    std::int32_t dc;
    std::int32_t dr;
    std::int32_t ceiling;
    std::int32_t lag;
  };
  const Case cases[] = {
      {90.0, 0.5, 4, 0, 100, 4},         // along an east-west grain
      {90.0, 0.5, 0, 4, 100, 8},         // across it
      {0.0, 0.5, 0, -4, 100, 4},         // along a north-south grain
      {0.0, 0.5, 3, 0, 100, 6},          // across it
      {0.0, 0.25, 3, 4, 100, 13},        // sqrt(16 + 144) = 12.65
      {45.0, 0.5, 3, -3, 100, 4},        // north-east: along, 4.24
      {45.0, 0.5, -3, 3, 100, 4},        // south-west: the same axis
      {45.0, 0.5, -3, -3, 100, 8},       // north-west: across, 8.49
      {135.0, 0.5, -3, -3, 100, 4},      // the grain turned a quarter
      {90.0, 0.01, 0, 300, 1000, 1000},  // capped at the ceiling
      {90.0, 0.5, 0, 60, 100, 100},      // 120 capped
      {90.0, 0.5, 0, 0, 100, 0},
  };
  for (const Case& c : cases) {
    const AnisotropyFrame frame = anisotropy_frame({c.azimuth, c.ratio});
    EXPECT_EQ(anisotropic_lag(frame, c.dc, c.dr, c.ceiling), c.lag)
        << c.azimuth << "," << c.ratio << " offset " << c.dc << ", " << c.dr;
  }
}

// A ratio of 1 is no anisotropy, whatever the azimuth: every lag as before.
TEST(AnisotropicLag, RatioOneIsTheIsotropicLag) {
  for (const double azimuth : {0.0, 17.5, 45.0, 90.0, 123.456, 179.9}) {
    const AnisotropyFrame frame = anisotropy_frame({azimuth, 1.0});
    for (std::int32_t dr = -60; dr <= 60; ++dr) {
      for (std::int32_t dc = -60; dc <= 60; ++dc) {
        ASSERT_EQ(anisotropic_lag(frame, dc, dr, 1000), integer_lag(dc, dr, 0, 0))
            << azimuth << " offset " << dc << ", " << dr;
      }
    }
  }
}

}  // namespace
}  // namespace catfield
