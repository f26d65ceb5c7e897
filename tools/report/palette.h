// Colours of the report's maps: a fixed categorical palette for classes that
// stays distinguishable for colour-blind readers, a perceptually uniform ramp
// for probabilities, and the colours of cells that hold no class.
#pragma once

#include <cstdint>
#include <string>

namespace catfield::report {

struct Rgba {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  std::uint8_t alpha = 255;
  friend bool operator==(const Rgba&, const Rgba&) = default;
};

// Cells outside the study area are transparent: the page shows them on a
// neutral grey, and a GIS or image viewer shows its own background.
inline constexpr Rgba OUTSIDE_COLOUR{0, 0, 0, 0};
// Cells of the output grid beyond the sample raster, never simulated.
inline constexpr Rgba NOT_SIMULATED_COLOUR{255, 255, 255, 255};
// A failed draw (class_count + 1) or any code that is not a class.
inline constexpr Rgba FAILED_COLOUR{0, 0, 0, 255};
// What the page puts behind transparent cells.
inline constexpr const char* OUTSIDE_BACKGROUND = "#c8c8c8";

// Colour of class 1..10; classes 1 to 7 are the Okabe-Ito colours without
// black, 8 to 10 further colours of Tol's muted scheme.
Rgba class_colour(std::int32_t class_code);

// Viridis at probability p, clamped to 0..1 (dark purple at 0, yellow at 1).
Rgba viridis_colour(double probability);

// "#rrggbb" of an opaque colour, for the page and its charts.
std::string css_colour(const Rgba& colour);

}  // namespace catfield::report
