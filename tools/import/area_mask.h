// Masks over the cells of the sample grid taken from other GIS data: the
// study area from polygons or from a raster's no data, and the known cells
// of a validation study from a mask raster. Each is taken at the cell's
// centre.
#pragma once

#include <filesystem>
#include <vector>

#include "import/grid_geometry.h"

namespace catfield::import_tool {

// True for the cells whose centre lies inside a polygon of the layer
// (transformed into the grid's coordinate reference system when the two
// differ). Throws RunError naming the file and a feature that is not a
// polygon.
std::vector<bool> polygon_area(const std::filesystem::path& path, const GridGeometry& grid);

// For each cell: the value of band 1 of the raster under the cell's centre,
// or false where that is no data or beyond the raster. With `nonzero`, a
// valid value must also differ from 0. The raster must share the grid's
// coordinate reference system (or either has none). Throws RunError.
std::vector<bool> raster_cells(const std::filesystem::path& path, const GridGeometry& grid,
                               bool nonzero);

}  // namespace catfield::import_tool
