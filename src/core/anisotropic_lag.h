// Geometric anisotropy of the Markov chain model: the grain of a map runs
// along one direction, so two cells a distance apart along it are more alike
// than the same distance across it. The lag of a pair is then its distance in
// a frame turned to the grain and stretched across it: the transition
// probabilities hold along the major axis, and a pair across the grain counts
// as that many cells along it divided by the ratio of ranges.
#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>

namespace catfield {

// The direction of the major axis as an azimuth in degrees, clockwise from
// north (0 north-south, 45 north-east to south-west, 90 east-west), from 0 up
// to 180; and the range across it divided by the range along it.
struct GeometricAnisotropy {
  double azimuth_degrees = 0.0;
  double ratio = 1.0;
};

inline constexpr double SMALLEST_ANISOTROPY_RATIO = 0.01;

// The turned and stretched frame of one anisotropy: the major axis as an east
// and a north component, and the stretch across it (1 / ratio).
struct AnisotropyFrame {
  double major_east;
  double major_north;
  double stretch;
};

// The frame of an anisotropy. A whole number of quarter turns takes exact
// components, so the axes' own directions meet no rounding of sine or cosine.
inline AnisotropyFrame anisotropy_frame(const GeometricAnisotropy& anisotropy) {
  const double azimuth = anisotropy.azimuth_degrees;
  double east = 0.0;
  double north = 0.0;
  if (azimuth == 0.0) {
    north = 1.0;
  } else if (azimuth == 90.0) {
    east = 1.0;
  } else {
    const double radians = azimuth * (std::numbers::pi / 180.0);
    east = std::sin(radians);
    north = std::cos(radians);
  }
  return {east, north, 1.0 / anisotropy.ratio};
}

// The lag of the offset (dc, dr) (columns east, rows south) in the frame:
// with u the offset's part along the major axis and v across it, the
// distance sqrt(u^2 + (v * stretch)^2) rounded as the isotropic lag is
// (truncation of distance + 0.5), and never above `ceiling`. With a ratio of
// 1 and either axis direction it is the isotropic lag exactly.
inline std::int32_t anisotropic_lag(const AnisotropyFrame& frame, std::int32_t column_offset,
                                    std::int32_t row_offset, std::int32_t ceiling) {
  const auto east = static_cast<double>(column_offset);
  const double north = -static_cast<double>(row_offset);
  const double along = east * frame.major_east + north * frame.major_north;
  const double across = (east * frame.major_north - north * frame.major_east) * frame.stretch;
  const double distance = std::sqrt(along * along + across * across);
  // Compared in double first: a stretched distance may exceed any integer.
  if (distance + 0.5 >= static_cast<double>(ceiling)) return ceiling;
  return static_cast<std::int32_t>(distance + 0.5);  // NOLINT(bugprone-incorrect-roundings)
}

}  // namespace catfield
