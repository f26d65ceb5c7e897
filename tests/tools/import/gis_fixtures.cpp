// GDAL writers and readers of the import tests' fixtures.
#include "tools/import/gis_fixtures.h"

#include <gdal_priv.h>
#include <gdal_rat.h>
#include <gtest/gtest.h>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>

#include <fstream>
#include <memory>

namespace catfield::testing {
namespace {

// Turns plain fixture structs into GIS files through GDAL and reads rasters back into a plain
// view, so that tests need no GDAL calls of their own. Datasets are held by a unique_ptr whose
// deleter calls GDALClose, which flushes them: a file is complete once its writer has returned.
// The writers check with ASSERT macros, so a failed step ends the helper and marks the test as
// failed, but the calling test runs on.
struct DatasetCloser {
  void operator()(GDALDataset* dataset) const { GDALClose(dataset); }
};
using Dataset = std::unique_ptr<GDALDataset, DatasetCloser>;

// Registering again is harmless, so each function that needs a driver calls this itself and no
// set-up order binds the tests.
void register_drivers() {
  GDALAllRegister();
}

}  // namespace

void write_class_raster(const std::filesystem::path& path, const ClassRasterFixture& raster,
                        const std::string& driver_name) {
  register_drivers();
  GDALDriver* driver = GetGDALDriverManager()->GetDriverByName(driver_name.c_str());
  ASSERT_NE(driver, nullptr) << driver_name;
  const GDALDataType type = GDALGetDataTypeByName(raster.type.c_str());
  // The raster is assembled in memory and then copied, because CreateCopy hands the driver cells,
  // grid, CRS and names together. That also serves formats that GDAL cannot create empty and fill
  // later.
  Dataset memory(GetGDALDriverManager()->GetDriverByName("MEM")->Create(
      "", raster.columns, raster.rows, 1, type, nullptr));
  ASSERT_TRUE(memory);
  std::array<double, 6> transform = raster.transform;
  memory->SetGeoTransform(transform.data());
  if (raster.epsg != 0) {
    OGRSpatialReference reference;
    reference.importFromEPSG(raster.epsg);
    memory->SetSpatialRef(&reference);
  }
  GDALRasterBand* band = memory->GetRasterBand(1);
  if (raster.nodata) band->SetNoDataValue(*raster.nodata);
  // RasterIO takes a non-const buffer even for writing, hence a copy of the const fixture's cells.
  std::vector<double> cells = raster.cells;
  ASSERT_EQ(band->RasterIO(GF_Write, 0, 0, raster.columns, raster.rows, cells.data(),
                           raster.columns, raster.rows, GDT_Float64, 0, 0, nullptr),
            CE_None);
  if (!raster.category_names.empty()) {
    // GDAL ties a category name to a cell value by its position: the entry at index 10 names value
    // 10.
    CPLStringList names;
    for (const std::string& name : raster.category_names) names.AddString(name.c_str());
    band->SetCategoryNames(names.List());
  }
  // FALSE asks for a non-strict copy, so a driver may adapt what its format cannot hold exactly
  // instead of failing.
  Dataset copy(driver->CreateCopy(path.c_str(), memory.get(), FALSE, nullptr, nullptr, nullptr));
  ASSERT_TRUE(copy) << path;
}

void write_sparse_raster(const std::filesystem::path& path, std::int32_t columns, std::int32_t rows,
                         const std::array<double, 6>& transform) {
  register_drivers();
  GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GTiff");
  CPLStringList options;
  options.SetNameValue("TILED", "YES");
  // Blocks that were not written are left out of the file, and BIGTIFF below lifts the 4 GB limit
  // of classic TIFF offsets.
  options.SetNameValue("SPARSE_OK", "TRUE");
  options.SetNameValue("BIGTIFF", "YES");
  Dataset dataset(driver->Create(path.c_str(), columns, rows, 1, GDT_Byte, options.List()));
  ASSERT_TRUE(dataset) << path;
  std::array<double, 6> copy = transform;
  dataset->SetGeoTransform(copy.data());
}

void write_points(const std::filesystem::path& path, const std::vector<PointFixture>& points,
                  int epsg) {
  // The CSV takes class_text as it stands and ignores epsg; the other formats need a whole number,
  // since std::stoi throws on text such as "clay".
  if (path.extension() == ".csv") {
    std::ofstream out(path, std::ios::binary);
    out << "x,y,class\n";
    for (const PointFixture& point : points) {
      out << point.x << "," << point.y << "," << point.class_text << "\n";
    }
    return;
  }
  register_drivers();
  const char* driver_name = path.extension() == ".shp" ? "ESRI Shapefile" : "GPKG";
  GDALDriver* driver = GetGDALDriverManager()->GetDriverByName(driver_name);
  ASSERT_NE(driver, nullptr);
  Dataset dataset(driver->Create(path.c_str(), 0, 0, 0, GDT_Unknown, nullptr));
  ASSERT_TRUE(dataset) << path;
  OGRSpatialReference reference;
  if (epsg != 0) reference.importFromEPSG(epsg);
  OGRLayer* layer =
      dataset->CreateLayer("points", epsg != 0 ? &reference : nullptr, wkbPoint, nullptr);
  ASSERT_NE(layer, nullptr);
  OGRFieldDefn field("class", OFTInteger);
  ASSERT_EQ(layer->CreateField(&field), OGRERR_NONE);
  for (const PointFixture& point : points) {
    OGRFeature feature(layer->GetLayerDefn());
    feature.SetField("class", std::stoi(point.class_text));
    OGRPoint geometry(point.x, point.y);
    feature.SetGeometry(&geometry);
    ASSERT_EQ(layer->CreateFeature(&feature), OGRERR_NONE);
  }
}

void write_rectangles(const std::filesystem::path& path,
                      const std::vector<std::array<double, 4>>& rectangles, int epsg) {
  register_drivers();
  GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GPKG");
  Dataset dataset(driver->Create(path.c_str(), 0, 0, 0, GDT_Unknown, nullptr));
  ASSERT_TRUE(dataset) << path;
  OGRSpatialReference reference;
  if (epsg != 0) reference.importFromEPSG(epsg);
  OGRLayer* layer =
      dataset->CreateLayer("area", epsg != 0 ? &reference : nullptr, wkbPolygon, nullptr);
  ASSERT_NE(layer, nullptr);
  for (const auto& [x_min, y_min, x_max, y_max] : rectangles) {
    OGRLinearRing ring;
    ring.addPoint(x_min, y_min);
    ring.addPoint(x_max, y_min);
    ring.addPoint(x_max, y_max);
    ring.addPoint(x_min, y_max);
    // Repeats the first corner, so the four points become a closed ring of five.
    ring.closeRings();
    OGRPolygon polygon;
    // addRing and SetGeometry copy their argument, so these locals may go out of scope.
    polygon.addRing(&ring);
    OGRFeature feature(layer->GetLayerDefn());
    feature.SetGeometry(&polygon);
    ASSERT_EQ(layer->CreateFeature(&feature), OGRERR_NONE);
  }
}

RasterView read_raster(const std::filesystem::path& path) {
  register_drivers();
  RasterView view;
  Dataset dataset(GDALDataset::Open(path.c_str(), GDAL_OF_RASTER));
  if (!dataset) {
    // ASSERT macros need a void function, so a failed open is recorded here and an empty view
    // returned.
    ADD_FAILURE() << "GDAL cannot open " << path;
    return view;
  }
  view.columns = dataset->GetRasterXSize();
  view.rows = dataset->GetRasterYSize();
  dataset->GetGeoTransform(view.transform.data());
  if (const OGRSpatialReference* reference = dataset->GetSpatialRef()) {
    char* text = nullptr;
    // GDAL allocates the text, which has to go back through CPLFree.
    reference->exportToWkt(&text);
    view.wkt = text;
    CPLFree(text);
  }
  GDALRasterBand* band = dataset->GetRasterBand(1);
  int has_nodata = 0;
  // The flag tells a no-data value of 0 from a band that has none.
  const double nodata = band->GetNoDataValue(&has_nodata);
  if (has_nodata) view.nodata = nodata;
  // Widened before multiplying, so a large grid does not overflow 32 bits.
  view.cells.resize(static_cast<std::size_t>(view.columns) * static_cast<std::size_t>(view.rows));
  EXPECT_EQ(band->RasterIO(GF_Read, 0, 0, view.columns, view.rows, view.cells.data(), view.columns,
                           view.rows, GDT_Float64, 0, 0, nullptr),
            CE_None);
  if (const GDALRasterAttributeTable* table = band->GetDefaultRAT()) {
    // Columns are found by their usage, whatever their titles or order.
    const int value = table->GetColOfUsage(GFU_MinMax);
    const int name = table->GetColOfUsage(GFU_Name);
    for (int row = 0; row < table->GetRowCount(); ++row) {
      view.attribute_values.push_back(table->GetValueAsInt(row, value));
      view.attribute_names.emplace_back(table->GetValueAsString(row, name));
    }
  }
  return view;
}

// A text that cannot be parsed gives false, even when both texts are equal.
bool same_crs(const std::string& a, const std::string& b) {
  OGRSpatialReference first;
  OGRSpatialReference second;
  if (first.importFromWkt(a.c_str()) != OGRERR_NONE) return false;
  if (second.importFromWkt(b.c_str()) != OGRERR_NONE) return false;
  return first.IsSame(&second);
}

}  // namespace catfield::testing
