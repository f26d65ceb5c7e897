// The classes of a raster that catfield-import made: the legend and the
// georeference it writes beside the sample raster give the number of classes
// of the source data and their names, which the known cells alone cannot
// (a top class without a known cell would be lost).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace catfield::estimate {

struct LegendClasses {
  std::string file;                // the file they were read from
  std::vector<std::string> names;  // classes 1..K at 0..K-1
};

// The classes in GEOREFERENCE.json beside `raster_file` when it describes
// that raster, else those of LEGEND.TXT beside it (the highest code is K; a
// code without a line has no name); nothing when neither is there. Throws
// RunError when a file there cannot be read or is damaged.
std::optional<LegendClasses> classes_beside(const std::string& raster_file);

}  // namespace catfield::estimate
