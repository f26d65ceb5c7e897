// Where an exported raster lies on the ground: its lower-left corner, cell
// size and coordinate reference system.
#pragma once

#include <string>

#include "common/raster_text.h"
#include "export/export_options.h"

namespace catfield::export_tool {

struct Georeference {
  double x_lower_left = 0.0;
  double y_lower_left = 0.0;
  double cell_size = 0.0;
  std::string crs_wkt;  // empty: none given
};

// The placement of a raster: the options where given, else the raster's own
// header. crs_wkt is taken as already resolved.
Georeference place_raster(const tools::RasterHeader& header, const ExportOptions& options,
                          const std::string& crs_wkt);

// The WKT of "EPSG:N" or of the WKT held in a file. Throws RunError for an
// unknown code or an unreadable file.
std::string resolve_crs(const std::string& crs);

// The same system in the dialect of the .prj file of an ASCII grid.
std::string crs_as_prj(const std::string& crs_wkt);

}  // namespace catfield::export_tool
