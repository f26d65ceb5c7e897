// The pieces of GDAL that catfield-import uses everywhere: datasets that
// close themselves, GDAL's last message in our errors, coordinate reference
// systems compared and transformed in map (x, y) order.
#pragma once

#include <gdal_priv.h>
#include <ogr_spatialref.h>

#include <filesystem>
#include <memory>
#include <string>

#include "import/grid_geometry.h"

namespace catfield::import_tool {

struct DatasetCloser {
  void operator()(GDALDataset* dataset) const { GDALClose(dataset); }
};
using Dataset = std::unique_ptr<GDALDataset, DatasetCloser>;

// GDAL's message of the last failure, or `fallback`.
std::string gdal_reason(const std::string& fallback);

// Opens a raster (GDAL_OF_RASTER) or vector source (GDAL_OF_VECTOR), with
// open options (NAME=VALUE, nullptr-terminated) when given. Throws RunError
// naming the file, `what` was expected (by default from `kind`) and GDAL's
// reason.
Dataset open_dataset(const std::filesystem::path& path, unsigned int kind,
                     const char* const* open_options = nullptr, const std::string& what = "");

// The grid of band 1 of a raster: it must be north-up without rotation.
// With `require_square`, cells that are not square are refused. Throws
// RunError naming `path`.
GridGeometry raster_grid(GDALDataset& dataset, const std::filesystem::path& path,
                         bool require_square);

// The WKT of "EPSG:N", of WKT text or of a file holding WKT. Throws RunError.
std::string resolve_crs(const std::string& crs);

// A short name of a coordinate reference system: "EPSG:32633" where known,
// else its name, or "none".
std::string crs_label(const std::string& wkt);

// A transformation of (x, y) from `from_wkt` into `to_wkt`, or nullptr when
// they are the same system or either is unknown. Throws RunError.
struct TransformationDeleter {
  void operator()(OGRCoordinateTransformation* transformation) const {
    OGRCoordinateTransformation::DestroyCT(transformation);
  }
};
using Transformation = std::unique_ptr<OGRCoordinateTransformation, TransformationDeleter>;
Transformation make_transformation(const std::string& from_wkt, const std::string& to_wkt,
                                   const std::string& what);

}  // namespace catfield::import_tool
