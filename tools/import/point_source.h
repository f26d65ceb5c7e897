// Point observations read with OGR (a CSV with x/y columns, a GeoPackage, a
// shapefile, any vector source) and their placement in the cells of a grid.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "import/class_mapping.h"
#include "import/class_raster.h"
#include "import/grid_geometry.h"
#include "import/import_options.h"

namespace catfield::import_tool {

struct PointRecord {
  double x = 0.0;
  double y = 0.0;
  std::int32_t code = 0;
  std::int64_t feature = 0;  // OGR's feature id, as a GIS shows it
};

struct PointSet {
  std::vector<PointRecord> points;  // in the order of the source
  std::string crs_wkt;              // of the coordinates as read
  std::string layer_name;
  // A class field of text: the class name of each code given to a text,
  // and a report line telling the codes.
  std::map<std::int32_t, std::string> class_names;
  std::string text_classes_note;
};

// Reads the points of the layer (`options.layer`, or the only one) with
// their class codes from `options.class_field`. A text field any of whose
// values is not a whole number holds class names: each text is a class,
// coded by the legend line of that name when a legend is given (a text
// the legend lacks is an error), else 1, 2, ... in order of first
// appearance. Throws RunError naming the file and the feature: a feature
// without a point geometry, or whose class is missing or, in a number
// field, not a whole number.
PointSet read_points(const std::filesystem::path& path, const ImportOptions& options,
                     const std::optional<std::vector<SourceLegendEntry>>& legend = std::nullopt,
                     const std::string& legend_name = "");

// The grid the points are placed in: that of --like; of --extent with
// --cell-size, from the extent's lower-left corner; or the points' bounding
// box with --cell-size, from its upper-left corner and wide enough to hold
// every point. Refuses a grid larger than the simulator takes. Throws
// RunError.
GridGeometry points_grid(const PointSet& points, const ImportOptions& options);

// The points in the grid's coordinate reference system.
void transform_points(PointSet& points, const std::string& grid_wkt, const std::string& what);

// Points that share one cell.
struct SharedCell {
  std::int32_t column = 0;
  std::int32_t row = 0;
  double centre_x = 0.0;  // where the cell lies, for finding it in a GIS
  double centre_y = 0.0;
  std::vector<PointRecord> points;  // in source order
  std::int32_t chosen_code = 0;
  bool differ = false;  // not all points hold one class
};

struct PlacedPoints {
  CodedGrid grid;                    // a cell holds the code of its point(s), std::nullopt none
  std::vector<PointRecord> outside;  // beyond the grid
  std::vector<SharedCell> shared;    // cells that more than one point fell into
};

// Places every point in its cell; the points of a shared cell give it a code
// by `rule` (first: the first point's; majority: the most frequent code, ties
// to the code of the earliest point among them). With ConflictRule::error,
// throws RunError listing the cells whose points differ.
PlacedPoints place_points(const PointSet& points, const GridGeometry& grid, ConflictRule rule,
                          const std::string& what);

// The report lines of the placement: counts, and up to a few examples each.
std::vector<std::string> describe_placement(const PlacedPoints& placed, std::size_t point_count,
                                            ConflictRule rule);

}  // namespace catfield::import_tool
