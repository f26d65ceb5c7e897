// A class raster read with GDAL into the cells of the sample grid: band 1,
// its no-data (GDAL's mask) outside the study area, optionally a window cut
// out and coarser cells taking the majority of the cells they cover.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/class_palette.h"
#include "import/grid_geometry.h"
#include "import/import_options.h"

class GDALDataset;
class GDALRasterBand;

namespace catfield::import_tool {

// The source code of each cell of a grid, or std::nullopt outside the study
// area, row by row from the top.
struct CodedGrid {
  GridGeometry geometry;
  std::vector<std::optional<std::int32_t>> codes;
};

struct ClassRaster {
  CodedGrid grid;
  std::map<std::int32_t, std::string> names;    // from category names or the attribute table
  std::map<std::int32_t, tools::Rgba> colours;  // from the colour table
  std::vector<std::string> notes;               // what the import did, for its report
};

// The class names of a band, from its category names, else its attribute
// table (the column of name usage, else the first text column), and its
// colours from the colour table.
void read_names_and_colours(GDALRasterBand& band, std::map<std::int32_t, std::string>& names,
                            std::map<std::int32_t, tools::Rgba>& colours);

// Reads the raster as `window` and `cell_size` ask. Throws RunError naming
// the file, and the cell for a value that is not a whole number, and
// refusing a grid larger than the simulator takes or a cell size finer than
// the raster's.
ClassRaster read_class_raster(GDALDataset& dataset, const std::filesystem::path& path,
                              const std::optional<Extent>& window,
                              const std::optional<double>& cell_size);

}  // namespace catfield::import_tool
