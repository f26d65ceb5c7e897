// Small GIS files made with GDAL for the tests of catfield-import: class
// rasters with no data, names and a CRS, and the same points as CSV,
// GeoPackage or shapefile.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace catfield::testing {

struct ClassRasterFixture {
  std::int32_t columns = 0;
  std::int32_t rows = 0;
  std::array<double, 6> transform{0, 1, 0, 0, 0, -1};
  int epsg = 0;               // 0: no CRS
  std::string type = "Byte";  // a GDAL data type name
  std::optional<double> nodata;
  std::vector<double> cells;  // row by row from the top
  std::vector<std::string> category_names;
};

// Writes the raster as a GeoTIFF (or any driver named by `driver`).
void write_class_raster(const std::filesystem::path& path, const ClassRasterFixture& raster,
                        const std::string& driver = "GTiff");

// Writes a tiled GeoTIFF of one Byte band without writing any cell, so that
// it stays small however large: every cell reads as code 0.
void write_sparse_raster(const std::filesystem::path& path, std::int32_t columns, std::int32_t rows,
                         const std::array<double, 6>& transform);

struct PointFixture {
  double x = 0.0;
  double y = 0.0;
  std::string class_text;  // as the class field holds it
};

// Writes the points as a GeoPackage, a shapefile (by the file's extension)
// with an integer field "class", or as CSV with columns x, y, class.
void write_points(const std::filesystem::path& path, const std::vector<PointFixture>& points,
                  int epsg = 0);

// Writes one polygon layer of rectangles XMIN YMIN XMAX YMAX as a GeoPackage.
void write_rectangles(const std::filesystem::path& path,
                      const std::vector<std::array<double, 4>>& rectangles, int epsg = 0);

// What GDAL reads back from a raster.
struct RasterView {
  std::int32_t columns = 0;
  std::int32_t rows = 0;
  std::array<double, 6> transform{};
  std::string wkt;
  std::optional<double> nodata;
  std::vector<double> cells;
  std::vector<std::string> attribute_names;  // the names of the attribute table by value
  std::vector<std::int32_t> attribute_values;
};
RasterView read_raster(const std::filesystem::path& path);

// True when both WKT texts describe the same system.
bool same_crs(const std::string& a, const std::string& b);

}  // namespace catfield::testing
