// GDAL and OGR calls shared by the readers of catfield-import.
#include "import/gdal_support.h"

#include <cpl_error.h>

#include <array>
#include <cmath>
#include <fstream>
#include <iterator>

#include "core/run_error.h"

namespace catfield::import_tool {
namespace {

// Opens GDAL datasets, derives a north-up grid from a raster's geotransform, and carries
// coordinate reference systems as WKT2 text. Every system leaves here through this one export, and
// an empty string stands for "none known" in all the functions that take or return one. Failures
// become RunError, with GDAL's own reason where it has one. GDAL keeps its last error until it is
// reset, so the error state is cleared before each call whose reason may be quoted by gdal_reason.
std::string wkt_of(const OGRSpatialReference& reference) {
  // WKT2 keeps all of a modern definition (datum ensembles, axis order).
  const char* const options[] = {"FORMAT=WKT2_2019", "MULTILINE=NO", nullptr};
  char* text = nullptr;
  const OGRErr error = reference.exportToWkt(&text, options);
  // The text is copied before CPLFree, since GDAL allocated the buffer and the caller has to free
  // it, also after a failed export.
  std::string wkt = text == nullptr ? "" : text;
  CPLFree(text);
  if (error != OGRERR_NONE) return "";
  return wkt;
}

}  // namespace

std::string gdal_reason(const std::string& fallback) {
  const char* message = CPLGetLastErrorMsg();
  // Warnings rank below CE_Failure and are passed over, so a harmless message is not given as the
  // reason. Without a CPLErrorReset before the failing call, an older failure could be quoted
  // here.
  if (CPLGetLastErrorType() >= CE_Failure && message != nullptr && *message != '\0') {
    return message;
  }
  return fallback;
}

Dataset open_dataset(const std::filesystem::path& path, unsigned int kind,
                     const char* const* open_options, const std::string& what) {
  CPLErrorReset();
  // Without GDAL_OF_VERBOSE_ERROR, GDAL would return null silently for a file that no driver
  // recognises, and only the fallback reason could be given.
  Dataset dataset(GDALDataset::Open(path.c_str(), kind | GDAL_OF_VERBOSE_ERROR, nullptr,
                                    open_options, nullptr));
  if (!dataset) {
    const std::string expected = !what.empty()            ? what
                                 : kind == GDAL_OF_RASTER ? "a raster"
                                                          : "a vector source";
    throw RunError(path.string() + ": cannot be opened as " + expected + ": " +
                   gdal_reason("no GDAL driver reads it"));
  }
  return dataset;
}

GridGeometry raster_grid(GDALDataset& dataset, const std::filesystem::path& path,
                         bool require_square) {
  GridGeometry grid;
  grid.columns = dataset.GetRasterXSize();
  grid.rows = dataset.GetRasterYSize();
  std::array<double, 6> transform{};
  // The six terms are: left edge, cell width, row shear, top edge, column shear, row step. A
  // north-up raster of 30 unit cells has 30 in the second and -30 in the last.
  if (dataset.GetGeoTransform(transform.data()) != CE_None) {
    throw RunError(path.string() +
                   ": has no georeference (no geotransform); give it one with gdal_translate "
                   "-a_ullr or a world file");
  }
  // A corner or size that is not a number would reach every file of the run
  // and fail only at the export.
  for (const double value : transform) {
    if (!std::isfinite(value)) {
      throw RunError(path.string() + ": the georeference (geotransform " +
                     number_text(transform[0]) + " " + number_text(transform[1]) + " " +
                     number_text(transform[2]) + " " + number_text(transform[3]) + " " +
                     number_text(transform[4]) + " " + number_text(transform[5]) +
                     ") is not all finite numbers; give it one with gdal_translate -a_ullr");
    }
  }
  if (transform[2] != 0.0 || transform[4] != 0.0) {
    throw RunError(path.string() + ": the raster is rotated; make it north-up with gdalwarp");
  }
  if (!(transform[1] > 0.0) || !(transform[5] < 0.0)) {
    throw RunError(path.string() +
                   ": rows do not run from north to south; make it north-up with gdalwarp");
  }
  const double height = -transform[5];
  // The tolerance is relative: for cells 30 wide the height may differ by 3e-8, which allows for
  // rounding in stored georeferences.
  if (require_square && std::abs(height - transform[1]) > 1e-9 * transform[1]) {
    throw RunError(path.string() + ": cells are " + number_text(transform[1]) + " x " +
                   number_text(height) + ", not square; give --cell-size for square cells");
  }
  grid.x_left = transform[0];
  grid.y_top = transform[3];
  // Only the width is kept. With `require_square` false the height may differ, so the rows then
  // cannot be placed from this grid alone.
  grid.cell_size = transform[1];
  if (const OGRSpatialReference* reference = dataset.GetSpatialRef())
    grid.crs_wkt = wkt_of(*reference);
  return grid;
}

std::string resolve_crs(const std::string& crs) {
  if (crs.empty()) return "";
  OGRSpatialReference reference;
  std::string input = crs;
  std::error_code error;
  // The error_code overload returns false instead of throwing when the text, a long WKT for
  // instance, cannot be a path. An existing file wins over the same text read as a definition.
  if (std::filesystem::is_regular_file(crs, error)) {
    std::ifstream in(crs, std::ios::binary);
    input.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (!in && !in.eof()) throw RunError("--crs: " + crs + ": read error");
  }
  CPLErrorReset();
  if (reference.SetFromUserInput(input.c_str()) != OGRERR_NONE) {
    throw RunError("--crs: \"" + crs + "\" is neither EPSG:N, WKT, nor a file holding WKT: " +
                   gdal_reason("not a coordinate reference system"));
  }
  return wkt_of(reference);
}

std::string crs_label(const std::string& wkt) {
  if (wkt.empty()) return "none";
  OGRSpatialReference reference;
  if (reference.importFromWkt(wkt.c_str()) != OGRERR_NONE) return "unreadable WKT";
  // A null key asks for the authority of the whole system, not of a part such as its datum.
  const char* authority = reference.GetAuthorityName(nullptr);
  const char* code = reference.GetAuthorityCode(nullptr);
  if (authority != nullptr && code != nullptr) return std::string(authority) + ":" + code;
  const char* name = reference.GetName();
  return name != nullptr ? name : "unnamed";
}

Transformation make_transformation(const std::string& from_wkt, const std::string& to_wkt,
                                   const std::string& what) {
  // A null result tells the caller to use coordinates as they stand, so two unlike systems pass
  // unnoticed when one of them is unknown.
  if (from_wkt.empty() || to_wkt.empty()) return nullptr;
  OGRSpatialReference from;
  OGRSpatialReference to;
  if (from.importFromWkt(from_wkt.c_str()) != OGRERR_NONE ||
      to.importFromWkt(to_wkt.c_str()) != OGRERR_NONE) {
    throw RunError(what + ": the coordinate reference system cannot be read");
  }
  if (from.IsSame(&to)) return nullptr;
  // Map order (easting, northing or longitude, latitude), whatever the
  // authority's axis order.
  from.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  // Both ends need this, and before the transformation is created: EPSG:4326, for one, is defined
  // latitude first and would otherwise swap x and y.
  to.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  CPLErrorReset();
  Transformation transformation(OGRCreateCoordinateTransformation(&from, &to));
  if (!transformation) {
    throw RunError(what + ": cannot be transformed from " + crs_label(from_wkt) + " to " +
                   crs_label(to_wkt) + ": " + gdal_reason("no transformation known"));
  }
  return transformation;
}

}  // namespace catfield::import_tool
