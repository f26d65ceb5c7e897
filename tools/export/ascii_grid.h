// The standard space-delimited ASCII grid: the six-line header, then each
// row's values separated by blanks, -9999 for no data.
#pragma once

#include <filesystem>
#include <string>

#include "export/export_layers.h"
#include "export/georeference.h"

namespace catfield::export_tool {

// The whole text of the grid, LF line ends. Class codes are written as
// integers, probabilities with their four decimals.
std::string format_class_ascii(const ClassLayer& layer, const Georeference& place);
std::string format_probability_ascii(const ProbabilityLayer& layer, const Georeference& place);

// The same text as a new file at `path`, written a megabyte at a time and
// named only when whole, so that a large raster's text is never held at
// once. Throws RunError naming the file.
void write_class_ascii(const std::filesystem::path& path, const ClassLayer& layer,
                       const Georeference& place);
void write_probability_ascii(const std::filesystem::path& path, const ProbabilityLayer& layer,
                             const Georeference& place);

}  // namespace catfield::export_tool
