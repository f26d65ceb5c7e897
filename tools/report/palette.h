// The report draws with the companion tools' shared class palette and
// probability ramp.
#pragma once

#include "common/class_palette.h"

namespace catfield::report {

using tools::class_colour;
using tools::css_colour;
using tools::FAILED_COLOUR;
using tools::NOT_SIMULATED_COLOUR;
using tools::OUTSIDE_BACKGROUND;
using tools::OUTSIDE_COLOUR;
using tools::Rgba;
using tools::viridis_colour;

}  // namespace catfield::report
