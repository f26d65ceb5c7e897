/*
 * Turns class codes and probabilities into colours, and colours into CSS text. Class codes come
 * from a fixed table as far as it reaches and from a hue rule beyond it, while codes outside the
 * valid range get the failure colour. Probabilities are interpolated between neighbouring stops of
 * a viridis table. Results depend only on the arguments and constants, so a class keeps its colour
 * from call to call.
 */
#include "common/class_palette.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdio>

#include "core/limits.h"

namespace catfield::tools {
namespace {

constexpr std::array<Rgba, CLASSIC_CATEGORIES> CLASS_COLOURS{{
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

// With a weight from 0 to 1 the result lies between the two channels and so fits a byte; halves
// round up, 81.5 to 82.
std::uint8_t blend(std::uint8_t low, std::uint8_t high, double weight) {
  const double value = static_cast<double>(low) + (static_cast<double>(high) - low) * weight;
  return static_cast<std::uint8_t>(std::lround(value));
}

// Classes beyond the first ten: hues a golden angle apart, at two levels of
// brightness in turn, so that neighbouring class numbers never look alike.
Rgba generated_class_colour(std::int32_t class_code) {
  // Taking the fractional part keeps hue in [0, 6), one unit per sector of the colour wheel. Class
  // 11 gives 0.7984 * 6 = 4.790: sector 4, fraction 0.790. Being odd it takes value 0.6, so p =
  // 0.15, t = 0.506 and the colour is (129, 38, 153).
  const double hue = std::fmod(static_cast<double>(class_code) * 0.6180339887498949, 1.0) * 6.0;
  const double value = class_code % 2 == 0 ? 0.85 : 0.6;
  const double saturation = 0.75;
  const auto sector = static_cast<std::int32_t>(hue);
  const double fraction = hue - static_cast<double>(sector);
  const double p = value * (1.0 - saturation);
  const double q = value * (1.0 - saturation * fraction);
  const double t = value * (1.0 - saturation * (1.0 - fraction));
  double red = value;
  double green = t;
  double blue = p;
  switch (sector % 6) {
    case 0:
      red = value;
      green = t;
      blue = p;
      break;
    case 1:
      red = q;
      green = value;
      blue = p;
      break;
    case 2:
      red = p;
      green = value;
      blue = t;
      break;
    case 3:
      red = p;
      green = q;
      blue = value;
      break;
    case 4:
      red = t;
      green = p;
      blue = value;
      break;
    default:
      red = value;
      green = p;
      blue = q;
      break;
  }
  const auto channel = [](double x) { return static_cast<std::uint8_t>(std::lround(x * 255.0)); };
  return {channel(red), channel(green), channel(blue), 255};
}

}  // namespace

Rgba class_colour(std::int32_t class_code) {
  if (class_code < 1 || class_code > MAX_CATEGORIES) return FAILED_COLOUR;
  if (class_code > CLASSIC_CATEGORIES) return generated_class_colour(class_code);
  return CLASS_COLOURS[static_cast<std::size_t>(class_code - 1)];
}

Rgba viridis_colour(double probability) {
  if (!(probability > 0.0)) return VIRIDIS_STOPS.front();  // also NaN
  if (probability >= 1.0) return VIRIDIS_STOPS.back();
  const double position = probability * static_cast<double>(VIRIDIS_STOPS.size() - 1);
  // Probability is below 1 here, so step is at most 9 and step + 1 stays inside the table. For
  // 0.25 the position is 2.5, halfway between stops 2 and 3: (59, 82, 138).
  const auto step = static_cast<std::size_t>(position);
  const double weight = position - static_cast<double>(step);
  const Rgba& low = VIRIDIS_STOPS[step];
  const Rgba& high = VIRIDIS_STOPS[step + 1];
  return {blend(low.red, high.red, weight), blend(low.green, high.green, weight),
          blend(low.blue, high.blue, weight), 255};
}

std::string css_colour(const Rgba& colour) {
  // Room for seven characters and the terminating null; alpha is left out.
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", colour.red, colour.green, colour.blue);
  return text;
}

}  // namespace catfield::tools
