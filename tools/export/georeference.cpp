// Placement of exported rasters, and the coordinate reference systems the
// user names, resolved with GDAL's spatial reference library.
#include "export/georeference.h"

#include <ogr_spatialref.h>

#include <charconv>
#include <fstream>
#include <iterator>
#include <system_error>

#include "core/run_error.h"
#include "input/input_file.h"

namespace catfield::export_tool {
namespace {

// Both resolve_crs and crs_as_prj end here; `what` opens the error message, and null `options`
// leave the dialect to GDAL's default.
std::string export_wkt(const OGRSpatialReference& reference, const char* const* options,
                       const std::string& what) {
  char* text = nullptr;
  const OGRErr error = reference.exportToWkt(&text, options);
  // The text is GDAL's allocation, so it is copied and freed before the check can throw. It may
  // still be null after a failure, which std::string must not be given.
  std::string wkt = text == nullptr ? "" : text;
  CPLFree(text);
  if (error != OGRERR_NONE || wkt.empty()) throw RunError(what + ": cannot be written as WKT");
  return wkt;
}

}  // namespace

Georeference place_raster(const tools::RasterHeader& header, const ExportOptions& options,
                          const std::string& crs_wkt) {
  Georeference place;
  // Each value falls back on its own, and an option given as 0 still counts as given: a header
  // corner of 500 with an option of 0 yields 0.
  place.x_lower_left = options.x_lower_left.value_or(header.x_lower_left);
  place.y_lower_left = options.y_lower_left.value_or(header.y_lower_left);
  place.cell_size = options.cell_size.value_or(header.cell_size);
  place.crs_wkt = crs_wkt;
  return place;
}

std::string resolve_crs(const std::string& crs) {
  if (crs.empty()) return "";
  OGRSpatialReference reference;
  if (crs.starts_with("EPSG:") || crs.starts_with("epsg:")) {
    const std::string digits = crs.substr(5);
    int code = 0;
    // from_chars stops at the first non-digit without an error, so "4326x" gives 4326 and only the
    // test of `end` refuses it. "-5" parses whole and falls to the sign test.
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), code);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() ||
        code <= 0) {
      throw RunError("--crs: \"" + crs + "\" is not EPSG: followed by a code number");
    }
    if (reference.importFromEPSG(code) != OGRERR_NONE) {
      throw RunError("--crs: " + crs + " is not a coordinate reference system known to PROJ");
    }
    return export_wkt(reference, nullptr, "--crs " + crs);
  }
  std::error_code error;
  // Other spellings, such as "Epsg:4326", land here as file names. A dangling link passes, since
  // symlink_status does not follow it, and is left to read_input_file.
  if (!std::filesystem::exists(std::filesystem::symlink_status(crs, error))) {
    throw RunError("--crs: " + crs + ": neither EPSG:N nor a WKT file that can be opened");
  }
  std::string wkt;
  read_input_file(crs, [&](std::istream& in) {
    wkt.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  });
  if (reference.importFromWkt(wkt.c_str()) != OGRERR_NONE) {
    throw RunError("--crs: " + crs + ": the file does not hold a WKT coordinate reference system");
  }
  // Callers get the WKT as GDAL writes it, not the file's own bytes.
  return export_wkt(reference, nullptr, "--crs " + crs);
}

std::string crs_as_prj(const std::string& crs_wkt) {
  OGRSpatialReference reference;
  if (reference.importFromWkt(crs_wkt.c_str()) != OGRERR_NONE) {
    throw RunError("the coordinate reference system cannot be read back");
  }
  // GDAL finds the end of an option list by its null pointer.
  const char* const options[] = {"FORMAT=WKT1_ESRI", nullptr};
  return export_wkt(reference, options, "the coordinate reference system");
}

}  // namespace catfield::export_tool
