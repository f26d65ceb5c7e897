// catfield-import's command line, parsed with CLI11; the checks that CLI11
// cannot express (a finite extent, a fraction in (0, 1]) follow the parse.
#include "import/import_options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cmath>

#include "core/run_error.h"

namespace catfield::import_tool {
namespace {

constexpr const char* DESCRIPTION =
    "Turns a class raster (any GDAL raster) or point observations (any OGR vector source:\n"
    "CSV with x/y columns, GeoPackage, shapefile) into a catfield sample raster, with its\n"
    "legend (LEGEND.TXT) and georeference (GEOREFERENCE.json) beside it.";

struct CommandLine {
  CLI::App app{DESCRIPTION, "catfield-import"};
  ImportOptions options;
  std::string source;
  std::string output;
  std::string conflict = "majority";
  std::vector<double> window;
  std::vector<double> extent;
  std::vector<std::string> raster_only;
  std::vector<std::string> points_only;

  CommandLine() {
    app.get_formatter()->column_width(34);
    app.add_option("SOURCE", source, "the class raster or the point file")->required();
    app.add_option("--output", output, "sample raster to write (default SAMPLES.TXT)");
    app.add_option("--cell-size", options.cell_size,
                   "cell size of the sample raster in map units: for a class raster a\n"
                   "coarser one, each cell taking the majority of the cells it covers");
    app.add_option("--legend", options.legend,
                   "classes in order: one per line, SOURCE_CODE [#RRGGBB] NAME;\n"
                   "line 1 is class 1 (default: the codes found, ascending)");
    app.add_option("--area", options.area,
                   "polygons of the study area: a cell whose centre lies in none is outside");
    app.add_option("--area-raster", options.area_raster,
                   "raster of the study area: a cell whose centre lies on its no data is outside");
    app.add_option("--crs", options.crs,
                   "coordinate reference system of a source that names none: EPSG:N or WKT");
    app.add_flag("--force", options.force, "replace the output files when they exist");
    const auto raster = [&](CLI::Option* option) { raster_only.push_back(option->get_name()); };
    const auto points = [&](CLI::Option* option) { points_only.push_back(option->get_name()); };
    raster(app.add_option("--known-fraction", options.known_fraction,
                          "class raster: keep this fraction of the cells known, chosen at\n"
                          "random (with --seed); the others become unknown")
               ->group("Class raster"));
    raster(app.add_option("--seed", options.seed, "seed of that choice (default 1)")
               ->group("Class raster"));
    raster(app.add_option("--known-mask", options.known_mask,
                          "class raster: known where this raster is non-zero at the cell's\n"
                          "centre, unknown elsewhere")
               ->group("Class raster"));
    raster(
        app.add_option("--window", window, "class raster: import only the part XMIN YMIN XMAX YMAX")
            ->expected(4)
            ->group("Class raster"));
    points(app.add_option("--class-field", options.class_field,
                          "points: the field of the class code (default class)")
               ->group("Points"));
    points(app.add_option("--x-field", options.x_field, "CSV: the column of x (default x)")
               ->group("Points"));
    points(app.add_option("--y-field", options.y_field, "CSV: the column of y (default y)")
               ->group("Points"));
    points(app.add_option("--layer", options.layer, "points: the layer of a multi-layer source")
               ->group("Points"));
    points(
        app.add_option("--like", options.like, "points: the grid of this raster")->group("Points"));
    points(app.add_option("--extent", extent,
                          "points: the grid XMIN YMIN XMAX YMAX (with --cell-size);\n"
                          "default the points' bounding box")
               ->expected(4)
               ->group("Points"));
    points(app.add_option("--conflict", conflict,
                          "points sharing a cell: the first, the majority (ties: the first)\n"
                          "or stop with an error (default majority)")
               ->check(CLI::IsMember({"first", "majority", "error"}))
               ->group("Points"));
    app.get_option("--known-fraction")->excludes(app.get_option("--known-mask"));
    app.get_option("--area")->excludes(app.get_option("--area-raster"));
    app.get_option("--like")->excludes(app.get_option("--extent"));
  }
};

void check_extent(const std::string& option, const std::vector<double>& values) {
  const bool finite =
      std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
  if (!finite || !(values[0] < values[2]) || !(values[1] < values[3])) {
    throw RunError(option + ": XMIN YMIN XMAX YMAX with XMIN < XMAX and YMIN < YMAX, not " +
                   std::to_string(values[0]) + " " + std::to_string(values[1]) + " " +
                   std::to_string(values[2]) + " " + std::to_string(values[3]));
  }
}

}  // namespace

std::string usage_text() {
  CommandLine line;
  return line.app.help();
}

ImportOptions parse_import_arguments(const std::vector<std::string>& arguments) {
  CommandLine line;
  std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
  if (std::find(arguments.begin(), arguments.end(), "--help") != arguments.end() ||
      std::find(arguments.begin(), arguments.end(), "-h") != arguments.end()) {
    line.options.help = true;
    return line.options;
  }
  try {
    line.app.parse(reversed);
  } catch (const CLI::ParseError& error) {
    throw RunError(error.what());
  }
  ImportOptions options = line.options;
  options.source = line.source;
  if (!line.output.empty()) options.output = line.output;
  if (options.cell_size && !(std::isfinite(*options.cell_size) && *options.cell_size > 0.0)) {
    throw RunError("--cell-size: the cell size must be a positive number");
  }
  if (options.known_fraction &&
      !(*options.known_fraction > 0.0 && *options.known_fraction <= 1.0)) {
    throw RunError("--known-fraction: a fraction above 0 and at most 1");
  }
  if (!line.window.empty()) {
    check_extent("--window", line.window);
    options.window = Extent{line.window[0], line.window[1], line.window[2], line.window[3]};
  }
  if (!line.extent.empty()) {
    check_extent("--extent", line.extent);
    options.extent = Extent{line.extent[0], line.extent[1], line.extent[2], line.extent[3]};
  }
  if (options.extent && !options.cell_size) throw RunError("--extent needs --cell-size");
  if (line.conflict == "first") options.conflict = ConflictRule::first;
  if (line.conflict == "error") options.conflict = ConflictRule::error;
  for (const std::string& name : line.raster_only) {
    if (line.app.count(name) > 0) options.raster_only_given.push_back(name);
  }
  for (const std::string& name : line.points_only) {
    if (line.app.count(name) > 0) options.points_only_given.push_back(name);
  }
  return options;
}

}  // namespace catfield::import_tool
