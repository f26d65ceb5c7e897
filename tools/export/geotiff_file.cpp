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
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "core/run_error.h"
#include "export/export_layers.h"
#include "export/gdal_errors.h"

namespace catfield::export_tool {
namespace {

// A tile must be smaller than the raster in both directions to help readers;
// smaller rasters are written in strips.
constexpr int TILE_SIZE = 256;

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
  // A compressed classic TIFF cannot pass 4 GB, and GDAL's default never
  // picks the larger form for a compressed file: take it whenever the cells
  // alone could pass that size. Smaller rasters stay classic TIFF.
  options.SetNameValue("BIGTIFF", "IF_SAFER");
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

// Rows are handed to GDAL at least this many at a time, in whole GDAL
// blocks (a tile is as high): GDAL looks through a band's blocks on every
// flush, so that the thin strips of a narrow raster flushed one by one would
// make a tall raster slow.
constexpr int LEAST_WRITE_ROWS = TILE_SIZE;

std::size_t cell_bytes(GDALDataType type) {
  return static_cast<std::size_t>(GDALGetDataTypeSizeBytes(type));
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

struct GeotiffWriter::Dataset {
  Dataset(const std::filesystem::path& path_, std::int32_t columns_, std::int32_t rows_,
          GDALDataType type_, double nodata_, const Georeference& place,
          const std::string& source_name)
      : path(path_), columns(columns_), rows(rows_), type(type_), nodata(nodata_) {
    dataset = create_dataset(path, columns, rows, type, type == GDT_Float32, place, errors);
    dataset->SetMetadataItem("CATFIELD_SOURCE", source_name.c_str());
    band = dataset->GetRasterBand(1);
    errors.check(band->SetNoDataValue(nodata) == CE_None, path, "setting the no-data value");
    int block_columns = 0;
    int gdal_block_rows = 0;
    band->GetBlockSize(&block_columns, &gdal_block_rows);
    const int blocks = (LEAST_WRITE_ROWS + gdal_block_rows - 1) / gdal_block_rows;
    block_rows = std::min(rows, blocks * gdal_block_rows);
    block.resize(static_cast<std::size_t>(columns) * cell_bytes(type) *
                 static_cast<std::size_t>(block_rows));
  }

  // The next row's cells, converted to the file's type by `value_of`.
  template <typename Cell, typename Value>
  void add_row(std::span<const Cell> cells, Value value_of) {
    if (rows_written == rows || static_cast<std::int32_t>(cells.size()) != columns) {
      throw std::logic_error("a GeoTIFF row that does not fit the raster");
    }
    auto* out = block.data() + static_cast<std::size_t>(rows_in_block) *
                                   static_cast<std::size_t>(columns) * cell_bytes(type);
    for (const Cell& cell : cells) {
      const auto value = value_of(cell);
      std::memcpy(out, &value, sizeof value);
      out += sizeof value;
    }
    ++rows_in_block;
    ++rows_written;
    if (rows_in_block == block_rows) write_block();
  }

  template <typename Stored>
  void add_class_row(std::span<const std::optional<std::int32_t>> cells) {
    const auto stored_nodata = static_cast<std::int32_t>(nodata);
    add_row(cells, [&](const std::optional<std::int32_t>& cell) {
      return static_cast<Stored>(cell.value_or(stored_nodata));
    });
  }

  // Hands the gathered rows to GDAL and has GDAL write its copies of their
  // blocks to the file, so that none is held past its rows.
  void write_block() {
    errors.check(band->RasterIO(GF_Write, 0, first_row, columns, rows_in_block, block.data(),
                                columns, rows_in_block, type, 0, 0, nullptr) == CE_None,
                 path, "writing the cells");
    errors.check(band->FlushCache(false) == CE_None, path, "writing the cells");
    first_row += rows_in_block;
    rows_in_block = 0;
  }

  GdalErrorCapture errors;  // first made, last gone: it sees the closing
  std::filesystem::path path;
  std::int32_t columns = 0;
  std::int32_t rows = 0;
  GDALDataType type = GDT_Unknown;
  double nodata = 0.0;
  DatasetPointer dataset;
  GDALRasterBand* band = nullptr;
  std::int32_t block_rows = 0;
  std::vector<std::uint8_t> block;  // block_rows rows of cells of `type`
  std::int32_t rows_in_block = 0;
  std::int32_t first_row = 0;  // of the block, from 0 at the top
  std::int32_t rows_written = 0;
  std::optional<ClassTable> classes;  // of a class raster
};

namespace {

// Gives a class raster, closed and opened again read-only, its colour table,
// category names and attribute table, which GDAL keeps in the side file
// NAME.tif.aux.xml. A palette inside a Byte TIFF always holds 256 entries, and
// a GIS lists every one of them in the layer's legend; the side file's table
// holds one entry per code from 0 to the largest class code, those without a
// class transparent.
void write_class_side_file(const std::filesystem::path& path, const ClassTable& classes,
                           const GdalErrorCapture& errors) {
  DatasetPointer dataset(static_cast<GDALDataset*>(GDALOpen(path.c_str(), GA_ReadOnly)));
  errors.check(dataset != nullptr, path, "opening the GeoTIFF again");
  GDALRasterBand* band = dataset->GetRasterBand(1);
  if (band->GetRasterDataType() == GDT_Byte) {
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
    errors.check(band->SetColorInterpretation(GCI_PaletteIndex) == CE_None, path,
                 "setting the colour interpretation");
    errors.check(band->SetColorTable(&colours) == CE_None, path, "setting the colour table");
    errors.check(band->SetCategoryNames(names.List()) == CE_None, path,
                 "setting the category names");
  }
  const auto table = make_attribute_table(classes);
  errors.check(band->SetDefaultRAT(table.get()) == CE_None, path,
               "setting the raster attribute table");
  dataset.reset();
  errors.check(true, path, "writing the side file");
}

GDALDataType class_cell_type(const ClassTable& classes) {
  const bool fits_byte = std::all_of(
      classes.entries.begin(), classes.entries.end(),
      [](const ClassEntry& entry) { return entry.code >= 0 && entry.code < BYTE_NODATA; });
  // Source codes of an imported run may lie beyond Int16; they are never
  // wrapped into it.
  const bool fits_short = std::all_of(
      classes.entries.begin(), classes.entries.end(),
      [](const ClassEntry& entry) { return entry.code >= INT16_MIN && entry.code <= INT16_MAX; });
  return fits_byte ? GDT_Byte : fits_short ? GDT_Int16 : GDT_Int32;
}

}  // namespace

GeotiffWriter::GeotiffWriter(const std::filesystem::path& path, std::int32_t columns,
                             std::int32_t rows, const Georeference& place,
                             const ClassTable& classes, const std::string& source_name) {
  const GDALDataType type = class_cell_type(classes);
  const std::int32_t nodata = type == GDT_Byte ? BYTE_NODATA : class_nodata(classes);
  dataset_ = std::make_unique<Dataset>(path, columns, rows, type, nodata, place, source_name);
  dataset_->classes = classes;
}

GeotiffWriter::GeotiffWriter(const std::filesystem::path& path, std::int32_t columns,
                             std::int32_t rows, const Georeference& place,
                             const std::string& source_name, const BandLabel& label)
    : dataset_(std::make_unique<Dataset>(path, columns, rows, GDT_Float32, EXPORT_NODATA, place,
                                         source_name)) {
  GDALRasterBand* band = dataset_->band;
  // GDAL keeps a band's description and metadata inside the TIFF itself.
  band->SetDescription(label.description.c_str());
  for (const std::string& item : label.metadata) {
    const auto equals = item.find('=');
    dataset_->errors.check(band->SetMetadataItem(item.substr(0, equals).c_str(),
                                                 item.substr(equals + 1).c_str()) == CE_None,
                           path, "setting the band's metadata");
  }
}

GeotiffWriter::~GeotiffWriter() = default;

void GeotiffWriter::write_row(std::span<const std::optional<std::int32_t>> cells) {
  switch (dataset_->type) {
    case GDT_Byte:
      dataset_->add_class_row<std::uint8_t>(cells);
      break;
    case GDT_Int16:
      dataset_->add_class_row<std::int16_t>(cells);
      break;
    case GDT_Int32:
      dataset_->add_class_row<std::int32_t>(cells);
      break;
    default:
      throw std::logic_error("class cells written to a probability GeoTIFF");
  }
}

void GeotiffWriter::write_row(std::span<const std::optional<double>> cells) {
  if (dataset_->type != GDT_Float32) {
    throw std::logic_error("probabilities written to a class GeoTIFF");
  }
  dataset_->add_row(cells, [](const std::optional<double>& cell) {
    return cell ? static_cast<float>(*cell) : static_cast<float>(EXPORT_NODATA);
  });
}

void GeotiffWriter::finish() {
  Dataset& state = *dataset_;
  if (state.rows_written != state.rows) {
    throw std::logic_error("a GeoTIFF is finished before its rows");
  }
  if (state.rows_in_block > 0) state.write_block();
  state.band = nullptr;
  state.dataset.reset();
  state.errors.check(true, state.path, "closing the GeoTIFF");
  if (state.classes) write_class_side_file(state.path, *state.classes, state.errors);
}

}  // namespace catfield::export_tool
