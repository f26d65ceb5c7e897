// Command line of catfield-export: which rasters of a run to convert, where
// to place them on the ground, and what to write.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/raster_text.h"

namespace catfield::export_tool {

struct ExportOptions {
  std::filesystem::path input;         // a run directory or one raster file
  std::optional<double> x_lower_left;  // --origin X Y: lower-left corner
  std::optional<double> y_lower_left;
  std::optional<double> cell_size;
  std::string crs;  // "EPSG:N", a WKT file, or empty for none
  std::optional<std::filesystem::path> legend_file;
  std::optional<std::filesystem::path> samples_file;
  std::optional<tools::RasterKind> kind;  // --kind, for a file of another name
  bool write_geotiff = true;
  bool write_ascii = false;
  std::optional<std::filesystem::path> output_dir;
  bool force = false;
  bool stack = false;  // --stack: PROBABILITIES.tif and REALIZATIONS.vrt as well
  bool help = false;
};

// The usage text shown by --help and after a command-line error.
std::string usage_text();

// Parses the arguments after the program name. Throws RunError naming the
// option and the value at fault.
ExportOptions parse_export_arguments(const std::vector<std::string>& arguments);

}  // namespace catfield::export_tool
