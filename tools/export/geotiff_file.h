// GeoTIFF output written with GDAL: class rasters with their colours and
// names, probability rasters as 4-byte floats, both compressed.
#pragma once

#include <filesystem>
#include <string>

#include "export/class_table.h"
#include "export/export_layers.h"
#include "export/georeference.h"

namespace catfield::export_tool {

// Registers GDAL's drivers; call once before the writers.
void start_gdal();

// Writes a class raster. Byte with no-data 255, an embedded colour table,
// category names and a raster attribute table when every code is 0..254;
// otherwise Int16 with no-data -9999 and the names and colours in the
// attribute table alone. Throws RunError with GDAL's message on failure.
void write_class_geotiff(const std::filesystem::path& path, const ClassLayer& layer,
                         const Georeference& place, const ClassTable& classes,
                         const std::string& source_name);

// Writes a probability raster: Float32, no-data -9999.
void write_probability_geotiff(const std::filesystem::path& path, const ProbabilityLayer& layer,
                               const Georeference& place, const std::string& source_name);

}  // namespace catfield::export_tool
