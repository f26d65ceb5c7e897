// Polygons are burnt into an in-memory raster of the grid with GDAL's
// rasterizer, whose default rule is exactly "the centre lies inside"; rasters
// are sampled one of their rows at a time.
#include "import/area_mask.h"

#include <gdal_alg.h>
#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <array>
#include <cmath>
#include <memory>

#include "core/run_error.h"
#include "import/gdal_support.h"

namespace catfield::import_tool {
namespace {

// Features handed out by GetNextFeature belong to the caller and must go back through GDAL's own
// destroy function. As a unique_ptr deleter this also covers the early continue and the throws in
// polygon_area's loop.
struct FeatureDeleter {
  void operator()(OGRFeature* feature) const { OGRFeature::DestroyFeature(feature); }
};

// Gives the layer's reference system as one-line WKT2 text, or an empty string when the layer has
// none or the export fails. GDAL allocates the text, so it is copied into the string first and
// then released with CPLFree, which accepts null.
std::string layer_wkt(OGRLayer& layer) {
  const OGRSpatialReference* reference = layer.GetSpatialRef();
  if (reference == nullptr) return "";
  char* text = nullptr;
  const char* const options[] = {"FORMAT=WKT2_2019", "MULTILINE=NO", nullptr};
  std::string wkt;
  if (reference->exportToWkt(&text, options) == OGRERR_NONE && text != nullptr) wkt = text;
  CPLFree(text);
  return wkt;
}

}  // namespace

// Works in three stages: copy and transform the polygons, burn them as 1 into a byte raster with
// the grid's own geometry, then read that raster back as booleans, row by row from the top.
std::vector<bool> polygon_area(const std::filesystem::path& path, const GridGeometry& grid) {
  Dataset source = open_dataset(path, GDAL_OF_VECTOR);
  if (source->GetLayerCount() != 1) {
    throw RunError(path.string() + ": holds " + std::to_string(source->GetLayerCount()) +
                   " layers; the study area is read from a source of one polygon layer");
  }
  OGRLayer& layer = *source->GetLayer(0);
  const Transformation transformation =
      make_transformation(layer_wkt(layer), grid.crs_wkt, path.string());
  std::vector<std::unique_ptr<OGRGeometry>> geometries;
  layer.ResetReading();
  for (;;) {
    std::unique_ptr<OGRFeature, FeatureDeleter> feature(layer.GetNextFeature());
    if (!feature) break;
    const std::string where = path.string() + ": feature " + std::to_string(feature->GetFID());
    const OGRGeometry* geometry = feature->GetGeometryRef();
    // Features without a shape are passed over, not refused; a layer made up of nothing else ends
    // in the "holds no polygon" error below.
    if (geometry == nullptr || geometry->IsEmpty()) continue;
    // Flattening drops the Z and M variants of a type, so a polygon with heights passes the test
    // like a flat one.
    const OGRwkbGeometryType type = wkbFlatten(geometry->getGeometryType());
    if (type != wkbPolygon && type != wkbMultiPolygon) {
      throw RunError(where + ": is a " + std::string(geometry->getGeometryName()) +
                     ", not a polygon");
    }
    // The feature owns its geometry and is destroyed at the end of this pass, so a copy is needed
    // that lives until the rasterizing; the transformation also changes that copy in place.
    std::unique_ptr<OGRGeometry> copy(geometry->clone());
    if (transformation && copy->transform(transformation.get()) != OGRERR_NONE) {
      throw RunError(where + ": cannot be transformed into the grid's coordinate reference system");
    }
    geometries.push_back(std::move(copy));
  }
  if (geometries.empty()) throw RunError(path.string() + ": holds no polygon");

  GDALDriver* memory = GetGDALDriverManager()->GetDriverByName("MEM");
  if (memory == nullptr) throw RunError("GDAL has no MEM driver");
  // A new MEM band starts at 0, so cells that no polygon touches read back as outside.
  Dataset burnt(memory->Create("", grid.columns, grid.rows, 1, GDT_Byte, nullptr));
  if (!burnt) throw RunError(path.string() + ": " + gdal_reason("cannot make the area raster"));
  // GDAL's order is left edge, cell width, rotation, top edge, rotation, cell height. The height
  // is negative because rows run downwards from the top.
  std::array<double, 6> transform{grid.x_left, grid.cell_size, 0.0, grid.y_top,
                                  0.0,         -grid.cell_size};
  burnt->SetGeoTransform(transform.data());
  // The handles only point at the geometries, which must stay alive until the call below returns.
  std::vector<OGRGeometryH> handles;
  handles.reserve(geometries.size());
  for (const auto& geometry : geometries) handles.push_back(OGRGeometry::ToHandle(geometry.get()));
  // One burn value per geometry, as a single band is written. Overlapping polygons write the same
  // 1 again, so the result is their union.
  std::vector<double> burn(handles.size(), 1.0);
  int band = 1;
  CPLErrorReset();
  if (GDALRasterizeGeometries(GDALDataset::ToHandle(burnt.get()), 1, &band,
                              static_cast<int>(handles.size()), handles.data(), nullptr, nullptr,
                              burn.data(), nullptr, nullptr, nullptr) != CE_None) {
    throw RunError(path.string() + ": " + gdal_reason("the polygons cannot be rasterized"));
  }
  std::vector<std::uint8_t> cells(grid.cell_count());
  if (burnt->GetRasterBand(1)->RasterIO(GF_Read, 0, 0, grid.columns, grid.rows, cells.data(),
                                        grid.columns, grid.rows, GDT_Byte, 0, 0,
                                        nullptr) != CE_None) {
    throw RunError(path.string() + ": " + gdal_reason("the area raster cannot be read"));
  }
  std::vector<bool> inside(grid.cell_count());
  for (std::size_t i = 0; i < cells.size(); ++i) inside[i] = cells[i] != 0;
  return inside;
}

// Takes the nearest source cell without interpolation: each grid row picks one source row, reads
// its values and its validity mask, and each grid column then picks one entry of them. Grid rows
// finer than the source read the same source row again.
std::vector<bool> raster_cells(const std::filesystem::path& path, const GridGeometry& grid,
                               bool nonzero) {
  Dataset source = open_dataset(path, GDAL_OF_RASTER);
  if (source->GetRasterCount() < 1) throw RunError(path.string() + ": the raster has no band");
  const GridGeometry other = raster_grid(*source, path, false);
  // A transformation that is not empty means the two systems differ. It is used only as that test,
  // since the cells are looked up without any reprojection.
  if (make_transformation(other.crs_wkt, grid.crs_wkt, path.string())) {
    throw RunError(path.string() + ": its coordinate reference system (" +
                   crs_label(other.crs_wkt) + ") is not the grid's (" + crs_label(grid.crs_wkt) +
                   "); warp it with gdalwarp first");
  }
  std::array<double, 6> transform{};
  source->GetGeoTransform(transform.data());
  GDALRasterBand* band = source->GetRasterBand(1);
  GDALRasterBand* mask = band->GetMaskBand();
  std::vector<double> values(static_cast<std::size_t>(other.columns));
  std::vector<std::uint8_t> valid(static_cast<std::size_t>(other.columns));
  std::vector<bool> cells(grid.cell_count(), false);
  for (std::int32_t row = 1; row <= grid.rows; ++row) {
    // Source rows count from 0 at the top edge, and transform[5] is negative, hence the sign. With
    // the top at 100, cells 10 high and a centre at y = 75, 25 / 10 = 2.5 gives row 2.
    const double down = std::floor((transform[3] - grid.centre_y(row)) / -transform[5]);
    // Written as a negated range test so that NaN is skipped too. Skipped rows keep the false that
    // cells was filled with, and the test precedes the cast to int.
    if (!(down >= 0.0 && down < other.rows)) continue;
    const int source_row = static_cast<int>(down);
    CPLErrorReset();
    if (band->RasterIO(GF_Read, 0, source_row, other.columns, 1, values.data(), other.columns, 1,
                       GDT_Float64, 0, 0, nullptr) != CE_None ||
        mask->RasterIO(GF_Read, 0, source_row, other.columns, 1, valid.data(), other.columns, 1,
                       GDT_Byte, 0, 0, nullptr) != CE_None) {
      throw RunError(path.string() + ": row " + std::to_string(source_row + 1) +
                     " cannot be read: " + gdal_reason("read error"));
    }
    for (std::int32_t column = 1; column <= grid.columns; ++column) {
      const double across = std::floor((grid.centre_x(column) - transform[0]) / transform[1]);
      if (!(across >= 0.0 && across < other.columns)) continue;
      const auto i = static_cast<std::size_t>(across);
      // The mask decides first: a masked cell is false whatever number is stored in it, even with
      // `nonzero` off.
      cells[grid.index(column, row)] = valid[i] != 0 && (!nonzero || values[i] != 0.0);
    }
  }
  return cells;
}

}  // namespace catfield::import_tool
