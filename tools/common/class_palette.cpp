#include "common/class_palette.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdio>

#include "core/limits.h"

namespace catfield::tools {
namespace {

constexpr std::array<Rgba, MAX_CATEGORIES> CLASS_COLOURS{{
    {230, 159, 0, 255},    // orange
    {86, 180, 233, 255},   // sky blue
    {0, 158, 115, 255},    // bluish green
    {240, 228, 66, 255},   // yellow
    {0, 114, 178, 255},    // blue
    {213, 94, 0, 255},     // vermillion
    {204, 121, 167, 255},  // reddish purple
    {51, 34, 136, 255},    // indigo
    {153, 153, 51, 255},   // olive
    {136, 34, 85, 255},    // wine
}};

// Viridis sampled at eleven equal steps from 0 to 1.
constexpr std::array<Rgba, 11> VIRIDIS_STOPS{{
    {0x44, 0x01, 0x54, 255},
    {0x48, 0x24, 0x75, 255},
    {0x41, 0x44, 0x87, 255},
    {0x35, 0x5f, 0x8d, 255},
    {0x2a, 0x78, 0x8e, 255},
    {0x21, 0x91, 0x8c, 255},
    {0x22, 0xa8, 0x84, 255},
    {0x44, 0xbf, 0x70, 255},
    {0x7a, 0xd1, 0x51, 255},
    {0xbd, 0xdf, 0x26, 255},
    {0xfd, 0xe7, 0x25, 255},
}};

std::uint8_t blend(std::uint8_t low, std::uint8_t high, double weight) {
  const double value = static_cast<double>(low) + (static_cast<double>(high) - low) * weight;
  return static_cast<std::uint8_t>(std::lround(value));
}

}  // namespace

Rgba class_colour(std::int32_t class_code) {
  if (class_code < 1 || class_code > MAX_CATEGORIES) return FAILED_COLOUR;
  return CLASS_COLOURS[static_cast<std::size_t>(class_code - 1)];
}

Rgba viridis_colour(double probability) {
  if (!(probability > 0.0)) return VIRIDIS_STOPS.front();  // also NaN
  if (probability >= 1.0) return VIRIDIS_STOPS.back();
  const double position = probability * static_cast<double>(VIRIDIS_STOPS.size() - 1);
  const auto step = static_cast<std::size_t>(position);
  const double weight = position - static_cast<double>(step);
  const Rgba& low = VIRIDIS_STOPS[step];
  const Rgba& high = VIRIDIS_STOPS[step + 1];
  return {blend(low.red, high.red, weight), blend(low.green, high.green, weight),
          blend(low.blue, high.blue, weight), 255};
}

std::string css_colour(const Rgba& colour) {
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", colour.red, colour.green, colour.blue);
  return text;
}

}  // namespace catfield::tools
