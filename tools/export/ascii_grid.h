// The standard space-delimited ASCII grid: the six-line header, then each
// row's values separated by blanks, -9999 for no data.
#pragma once

#include <string>

#include "export/export_layers.h"
#include "export/georeference.h"

namespace catfield::export_tool {

// The whole text of the grid, LF line ends. Class codes are written as
// integers, probabilities with their four decimals.
std::string format_class_ascii(const ClassLayer& layer, const Georeference& place);
std::string format_probability_ascii(const ProbabilityLayer& layer, const Georeference& place);

}  // namespace catfield::export_tool
