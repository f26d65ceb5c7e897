// GeoTIFF writers. GDAL reports failures through its error handler, which is
// captured here so that each becomes one RunError naming the output file.
#include "export/geotiff_file.h"

#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_string.h>
#include <gdal_priv.h>
#include <gdal_rat.h>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "core/run_error.h"

namespace catfield::export_tool {
namespace {

// A tile must be smaller than the raster in both directions to help readers;
// smaller rasters are written in strips.
constexpr int TILE_SIZE = 256;

// Collects the first failure GDAL reports while it lives.
class GdalErrorCapture {
 public:
  GdalErrorCapture() { CPLPushErrorHandlerEx(&GdalErrorCapture::handle, this); }
  ~GdalErrorCapture() { CPLPopErrorHandler(); }
  GdalErrorCapture(const GdalErrorCapture&) = delete;
  GdalErrorCapture& operator=(const GdalErrorCapture&) = delete;

  // Throws when a failure was reported, or when `ok` is false.
  void check(bool ok, const std::filesystem::path& path, const std::string& step) const {
    if (ok && message_.empty()) return;
    throw RunError(path.string() + ": " + step + " failed" +
                   (message_.empty() ? std::string() : ": " + message_));
  }

 private:
  static void CPL_STDCALL handle(CPLErr level, CPLErrorNum, const char* message) {
    auto* self = static_cast<GdalErrorCapture*>(CPLGetErrorHandlerUserData());
    if (level >= CE_Failure && self->message_.empty()) self->message_ = message;
  }
  std::string message_;
};

struct DatasetCloser {
  void operator()(GDALDataset* dataset) const { GDALClose(dataset); }
};
using DatasetPointer = std::unique_ptr<GDALDataset, DatasetCloser>;

DatasetPointer create_dataset(const std::filesystem::path& path, int columns, int rows,
                              GDALDataType type, bool floating, const Georeference& place,
                              const GdalErrorCapture& errors) {
  GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GTiff");
  errors.check(driver != nullptr, path, "finding GDAL's GTiff driver");
  CPLStringList options;
  options.SetNameValue("COMPRESS", "DEFLATE");
  options.SetNameValue("PREDICTOR", floating ? "3" : "2");
  if (columns > TILE_SIZE && rows > TILE_SIZE) {
    options.SetNameValue("TILED", "YES");
    options.SetNameValue("BLOCKXSIZE", std::to_string(TILE_SIZE).c_str());
    options.SetNameValue("BLOCKYSIZE", std::to_string(TILE_SIZE).c_str());
  }
  DatasetPointer dataset(driver->Create(path.c_str(), columns, rows, 1, type, options.List()));
  errors.check(dataset != nullptr, path, "creating the GeoTIFF");
  // Row 1 of the text raster is the top row: north up, y decreasing down.
  std::array<double, 6> transform{
      place.x_lower_left, place.cell_size, 0.0, place.y_lower_left + place.cell_size * rows, 0.0,
      -place.cell_size};
  errors.check(dataset->SetGeoTransform(transform.data()) == CE_None, path,
               "setting the geotransform");
  if (!place.crs_wkt.empty()) {
    errors.check(dataset->SetProjection(place.crs_wkt.c_str()) == CE_None, path,
                 "setting the coordinate reference system");
  }
  return dataset;
}

template <typename Cell>
void write_cells(GDALRasterBand* band, const std::filesystem::path& path, int columns, int rows,
                 GDALDataType type, std::vector<Cell>& cells, const GdalErrorCapture& errors) {
  errors.check(band->RasterIO(GF_Write, 0, 0, columns, rows, cells.data(), columns, rows, type, 0,
                              0, nullptr) == CE_None,
               path, "writing the cells");
}

std::unique_ptr<GDALDefaultRasterAttributeTable> make_attribute_table(const ClassTable& classes) {
  auto table = std::make_unique<GDALDefaultRasterAttributeTable>();
  table->CreateColumn("Value", GFT_Integer, GFU_MinMax);
  table->CreateColumn("Class", GFT_String, GFU_Name);
  table->CreateColumn("Red", GFT_Integer, GFU_Red);
  table->CreateColumn("Green", GFT_Integer, GFU_Green);
  table->CreateColumn("Blue", GFT_Integer, GFU_Blue);
  table->CreateColumn("Alpha", GFT_Integer, GFU_Alpha);
  table->SetTableType(GRTT_THEMATIC);
  table->SetRowCount(static_cast<int>(classes.entries.size()));
  int row = 0;
  for (const ClassEntry& entry : classes.entries) {
    table->SetValue(row, 0, entry.code);
    table->SetValue(row, 1, entry.name.c_str());
    table->SetValue(row, 2, entry.colour.red);
    table->SetValue(row, 3, entry.colour.green);
    table->SetValue(row, 4, entry.colour.blue);
    table->SetValue(row, 5, entry.colour.alpha);
    ++row;
  }
  return table;
}

}  // namespace

void start_gdal() {
  GDALAllRegister();
}

void write_class_geotiff(const std::filesystem::path& path, const ClassLayer& layer,
                         const Georeference& place, const ClassTable& classes,
                         const std::string& source_name) {
  const bool fits_byte =
      std::all_of(layer.cells.begin(), layer.cells.end(),
                  [](const auto& cell) { return !cell || (*cell >= 0 && *cell < BYTE_NODATA); }) &&
      std::all_of(classes.entries.begin(), classes.entries.end(), [](const ClassEntry& entry) {
        return entry.code >= 0 && entry.code < BYTE_NODATA;
      });
  // Source codes of an imported run may lie beyond Int16; they are never
  // wrapped into it.
  const auto fits_int16 = [](std::int32_t code) { return code >= INT16_MIN && code <= INT16_MAX; };
  const bool fits_short =
      std::all_of(layer.cells.begin(), layer.cells.end(),
                  [&](const auto& cell) { return !cell || fits_int16(*cell); }) &&
      std::all_of(classes.entries.begin(), classes.entries.end(),
                  [&](const ClassEntry& entry) { return fits_int16(entry.code); });
  const GDALDataType type = fits_byte ? GDT_Byte : fits_short ? GDT_Int16 : GDT_Int32;
  const std::int32_t nodata = fits_byte ? BYTE_NODATA : EXPORT_NODATA;

  const GdalErrorCapture errors;
  {
    DatasetPointer dataset =
        create_dataset(path, layer.columns, layer.rows, type, false, place, errors);
    dataset->SetMetadataItem("CATFIELD_SOURCE", source_name.c_str());
    GDALRasterBand* band = dataset->GetRasterBand(1);
    errors.check(band->SetNoDataValue(nodata) == CE_None, path, "setting the no-data value");
    if (fits_byte) {
      GDALColorTable colours;
      CPLStringList names;
      const std::int32_t largest = classes.entries.empty() ? 0 : classes.entries.back().code;
      for (std::int32_t code = 0; code <= largest; ++code) {
        const auto entry = std::find_if(classes.entries.begin(), classes.entries.end(),
                                        [&](const ClassEntry& e) { return e.code == code; });
        const bool known = entry != classes.entries.end();
        const Colour colour = known ? entry->colour : Colour{0, 0, 0, 0};
        const GDALColorEntry gdal_colour{colour.red, colour.green, colour.blue, colour.alpha};
        colours.SetColorEntry(code, &gdal_colour);
        names.AddString(known ? entry->name.c_str() : "");
      }
      errors.check(band->SetColorTable(&colours) == CE_None, path, "setting the colour table");
      errors.check(band->SetCategoryNames(names.List()) == CE_None, path,
                   "setting the category names");
    }
    const auto table = make_attribute_table(classes);
    errors.check(band->SetDefaultRAT(table.get()) == CE_None, path,
                 "setting the raster attribute table");
    if (fits_byte) {
      std::vector<std::uint8_t> cells;
      cells.reserve(layer.cells.size());
      for (const auto& cell : layer.cells) {
        cells.push_back(static_cast<std::uint8_t>(cell.value_or(nodata)));
      }
      write_cells(band, path, layer.columns, layer.rows, type, cells, errors);
    } else if (fits_short) {
      std::vector<std::int16_t> cells;
      cells.reserve(layer.cells.size());
      for (const auto& cell : layer.cells) {
        cells.push_back(static_cast<std::int16_t>(cell.value_or(nodata)));
      }
      write_cells(band, path, layer.columns, layer.rows, type, cells, errors);
    } else {
      std::vector<std::int32_t> cells;
      cells.reserve(layer.cells.size());
      for (const auto& cell : layer.cells) cells.push_back(cell.value_or(nodata));
      write_cells(band, path, layer.columns, layer.rows, type, cells, errors);
    }
  }
  errors.check(true, path, "closing the GeoTIFF");
}

void write_probability_geotiff(const std::filesystem::path& path, const ProbabilityLayer& layer,
                               const Georeference& place, const std::string& source_name) {
  const GdalErrorCapture errors;
  {
    DatasetPointer dataset =
        create_dataset(path, layer.columns, layer.rows, GDT_Float32, true, place, errors);
    dataset->SetMetadataItem("CATFIELD_SOURCE", source_name.c_str());
    GDALRasterBand* band = dataset->GetRasterBand(1);
    errors.check(band->SetNoDataValue(EXPORT_NODATA) == CE_None, path, "setting the no-data value");
    std::vector<float> cells;
    cells.reserve(layer.cells.size());
    for (const auto& cell : layer.cells) {
      cells.push_back(cell ? static_cast<float>(*cell) : static_cast<float>(EXPORT_NODATA));
    }
    write_cells(band, path, layer.columns, layer.rows, GDT_Float32, cells, errors);
  }
  errors.check(true, path, "closing the GeoTIFF");
}

}  // namespace catfield::export_tool
