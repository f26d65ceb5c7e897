// The files of --stack: the probability GeoTIFFs of a run as one file with a
// band per class, and the realization GeoTIFFs as one virtual raster with a
// band per realization, so that a GIS opens a run's classes or its
// realizations as one layer.
#pragma once

#include <filesystem>
#include <vector>

namespace catfield::export_tool {

// File names of the two stacks, in the output folder.
inline constexpr const char* PROBABILITY_STACK_NAME = "PROBABILITIES.tif";
inline constexpr const char* REALIZATION_STACK_NAME = "REALIZATIONS.vrt";

// Writes a new GeoTIFF at `path` with one Float32 band per file of `bands`
// (single-band GeoTIFFs of one grid, in band order), each band keeping its
// file's cells, no-data value, description and metadata, the grid and
// system taken from the first. Rows are copied a block at a time. Throws
// RunError naming the file.
void write_probability_stack(const std::filesystem::path& path,
                             const std::vector<std::filesystem::path>& bands);

// Writes a virtual raster (VRT) at `path` with one band per file of `files`
// (single-band GeoTIFFs of one grid, in the same folder), referring to each
// file by its name relative to the VRT, so that the folder can move. Each
// band is described by its file's stem and keeps the first file's colour
// table and category names. Throws RunError naming the file.
void write_realization_stack(const std::filesystem::path& path,
                             const std::vector<std::filesystem::path>& files);

}  // namespace catfield::export_tool
