// Command line of catfield-import: the source data, how its cells or points
// become the cells of a sample raster, and where the files go.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace catfield::import_tool {

// How the points that share a cell give the cell its class.
enum class ConflictRule { first, majority, error };

// XMIN YMIN XMAX YMAX in map units.
using Extent = std::array<double, 4>;

struct ImportOptions {
  std::filesystem::path source;
  std::filesystem::path output = "SAMPLES.TXT";
  std::optional<double> cell_size;
  std::optional<std::filesystem::path> legend;
  std::optional<std::filesystem::path> area;         // polygons: outside them is outside
  std::optional<std::filesystem::path> area_raster;  // its no data is outside
  std::string crs;                                   // for a source that names none
  bool force = false;
  bool help = false;
  // A class raster.
  std::optional<double> known_fraction;
  std::uint64_t seed = 1;
  std::optional<std::filesystem::path> known_mask;
  std::optional<Extent> window;
  // Source codes that are outside the study area though the raster does not
  // mark them as no data (an ocean of 0 in a land-cover map).
  std::vector<std::int32_t> nodata_codes;
  // Points.
  std::string class_field = "class";
  std::string x_field = "x";
  std::string y_field = "y";
  std::optional<std::string> layer;
  std::optional<std::filesystem::path> like;
  std::optional<Extent> extent;
  ConflictRule conflict = ConflictRule::majority;
  // Which of the options above were given, to reject those that do not fit
  // the kind of source.
  std::vector<std::string> raster_only_given;
  std::vector<std::string> points_only_given;
};

// The usage text of --help.
std::string usage_text();

// Parses the arguments after the program name. Throws UsageError naming the
// option and the value at fault.
ImportOptions parse_import_arguments(const std::vector<std::string>& arguments);

}  // namespace catfield::import_tool
