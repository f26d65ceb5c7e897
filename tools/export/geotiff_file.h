// GeoTIFF output written with GDAL: class rasters with their colours and
// names, probability rasters as 4-byte floats, both compressed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "export/class_table.h"
#include "export/georeference.h"

namespace catfield::export_tool {

// What a probability band is of, as a GIS shows it: a description (the band's
// name in a layer list) and metadata items, each "KEY=value".
struct BandLabel {
  std::string description;
  std::vector<std::string> metadata;
};

// Registers GDAL's drivers; call once before the writers.
void start_gdal();

// A GeoTIFF written a row at a time from the top. The rows are gathered into
// a block of whole GDAL blocks (a row of tiles, or some strips) and each
// full block goes to the file at once, so that memory holds one block of
// rows whatever the raster's height. Throws RunError with GDAL's message,
// naming the file, on failure.
class GeotiffWriter {
 public:
  // A class raster: Byte with no-data 255, a colour table of one entry per
  // code from 0 to the largest class code (codes without a class
  // transparent), category names and a raster attribute table when every
  // code of the table is 0..254; otherwise Int16 (Int32 beyond it) with
  // no-data class_nodata (-9999 unless a class has that code) and the names
  // and colours in the attribute table alone. The table holds every code the
  // rows will hold. The colour table, names and attribute table go to the
  // side file NAME.tif.aux.xml: a TIFF palette of a Byte raster always has
  // 256 entries, which a GIS lists in full as the layer's legend.
  GeotiffWriter(const std::filesystem::path& path, std::int32_t columns, std::int32_t rows,
                const Georeference& place, const ClassTable& classes,
                const std::string& source_name);
  // A probability raster: Float32, no-data -9999, its band described by
  // `band`.
  GeotiffWriter(const std::filesystem::path& path, std::int32_t columns, std::int32_t rows,
                const Georeference& place, const std::string& source_name, const BandLabel& band);
  ~GeotiffWriter();
  GeotiffWriter(const GeotiffWriter&) = delete;
  GeotiffWriter& operator=(const GeotiffWriter&) = delete;

  // The next row: `columns` cells.
  void write_row(std::span<const std::optional<std::int32_t>> cells);
  void write_row(std::span<const std::optional<double>> cells);

  // Writes the last block and closes the file; every row must be written.
  void finish();

 private:
  struct Dataset;
  std::unique_ptr<Dataset> dataset_;
};

}  // namespace catfield::export_tool
