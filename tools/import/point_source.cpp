// Points from OGR: a CSV is opened with its x and y columns as the point
// geometry; every other source brings its own geometry.
#include "import/point_source.h"

#include <cpl_string.h>
#include <ogrsf_frmts.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "core/limits.h"
#include "core/run_error.h"
#include "import/gdal_support.h"
#include "input/run_memory.h"

namespace catfield::import_tool {
namespace {

// How many examples of outside or shared points a report line names.
constexpr std::size_t EXAMPLES_SHOWN = 10;

// Features handed out by GetNextFeature belong to the caller. They go back through OGR's own
// DestroyFeature, because GDAL may allocate them from another heap than the one delete uses here.
struct FeatureDeleter {
  void operator()(OGRFeature* feature) const { OGRFeature::DestroyFeature(feature); }
};

std::string field_list(OGRFeatureDefn& definition) {
  std::string list;
  for (int i = 0; i < definition.GetFieldCount(); ++i) {
    list += (list.empty() ? "" : ", ") + std::string(definition.GetFieldDefn(i)->GetNameRef());
  }
  return list.empty() ? "none" : list;
}

// The reference points into the dataset, so the dataset must stay open while the layer is in use.
// Without a name the choice has to be unambiguous: exactly one layer is taken, while none or
// several throw, and the latter error lists the names to choose from.
OGRLayer& choose_layer(GDALDataset& dataset, const std::filesystem::path& path,
                       const std::optional<std::string>& name) {
  if (name) {
    OGRLayer* layer = dataset.GetLayerByName(name->c_str());
    if (layer == nullptr) throw RunError(path.string() + ": has no layer \"" + *name + "\"");
    return *layer;
  }
  if (dataset.GetLayerCount() == 0) throw RunError(path.string() + ": holds no vector layer");
  if (dataset.GetLayerCount() > 1) {
    std::string names;
    for (int i = 0; i < dataset.GetLayerCount(); ++i) {
      names += (names.empty() ? "" : ", ") + std::string(dataset.GetLayer(i)->GetName());
    }
    throw RunError(path.string() + ": holds the layers " + names + ": choose one with --layer");
  }
  return *dataset.GetLayer(0);
}

// For a text of blanks alone find_first_not_of gives npos, and the check returns "" before substr
// could throw on that start. For " 12 " first is 1 and last is 2, so two characters are kept.
std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t");
  const auto last = text.find_last_not_of(" \t");
  return first == std::string::npos ? "" : text.substr(first, last - first + 1);
}

// The class of a feature: a code from an integer field, or from a text or
// real field holding a whole number; or, from a text field, its text, for
// a field of class names.
struct FeatureClass {
  // Stays 0 when the text is no number or one beyond the range, since std::from_chars leaves its
  // target alone on failure. code_text_classes gives such a point its real code later.
  std::int32_t code = 0;
  std::string text;           // as written, without surrounding blanks
  bool is_code = true;        // the text is a whole number within the codes
  // Never true together with is_code. Both are false for a class name such as "clay"; for
  // "3000000000" only this one is true.
  bool out_of_range = false;  // the text is a whole number beyond them
};

// Only a text field can come back with is_code false: the integer and real branches either give a
// code or throw. A number field therefore never makes read_points turn to text classes.
FeatureClass feature_class(OGRFeature& feature, int field, const std::string& where) {
  if (!feature.IsFieldSetAndNotNull(field)) throw RunError(where + ": the class is missing");
  const OGRFieldType type = feature.GetFieldDefnRef(field)->GetType();
  FeatureClass result;
  if (type == OFTInteger || type == OFTInteger64) {
    const GIntBig value = feature.GetFieldAsInteger64(field);
    // A 64-bit field can hold more than a code can, so the range is tested before the cast, which
    // would otherwise change the value silently.
    if (value < INT32_MIN || value > INT32_MAX) {
      throw RunError(where + ": class " + std::to_string(value) + " is too large a code");
    }
    result.code = static_cast<std::int32_t>(value);
    return result;
  }
  result.text = trimmed(feature.GetFieldAsString(field));
  if (type == OFTReal) {
    const double value = feature.GetFieldAsDouble(field);
    // 3.0 passes as code 3, while 3.5 differs from its floor and is refused. NaN fails the
    // equality and an infinity the range; both tests come before the cast, which is undefined for
    // a value that does not fit.
    if (value == std::floor(value) && value >= INT32_MIN && value <= INT32_MAX) {
      result.code = static_cast<std::int32_t>(value);
      return result;
    }
    throw RunError(where + ": class \"" + result.text + "\" is not a whole-number class code");
  }
  if (result.text.empty()) throw RunError(where + ": the class is missing");
  const std::string& text = result.text;
  // The number must use up the whole text: "12" is a code, but "12a" stops at the a and "1.0" at
  // the point, so both count as names. A leading plus sign is not accepted by from_chars either,
  // which makes "+5" a name as well.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), result.code);
  const bool whole = end == text.data() + text.size();
  result.out_of_range = whole && error == std::errc::result_out_of_range;
  result.is_code = whole && error == std::errc();
  return result;
}

// A field of text classes: each distinct text is a class named by it, with
// the code of the legend line of that name, or else a code 1, 2, ... in the
// order the texts first appear.
void code_text_classes(PointSet& set, const std::vector<std::string>& texts,
                       const std::vector<std::int64_t>& features, const std::string& what,
                       const std::optional<std::vector<SourceLegendEntry>>& legend,
                       const std::string& legend_name) {
  std::map<std::string, std::int32_t> code_of_text;
  if (legend) {
    // The map keeps the first entry of a key, so when a name stands on several legend lines the
    // first line gives the code.
    for (const SourceLegendEntry& entry : *legend)
      code_of_text.emplace(entry.name, entry.source_code);
  }
  std::vector<std::string> order;
  // texts, features and set.points run in parallel: index i is the same feature in all three, as
  // read_points appends to them together.
  for (std::size_t i = 0; i < texts.size(); ++i) {
    auto found = code_of_text.find(texts[i]);
    if (found == code_of_text.end()) {
      if (legend) {
        std::string names;
        for (const SourceLegendEntry& entry : *legend) {
          names += (names.empty() ? "\"" : ", \"") + entry.name + "\"";
        }
        std::string message = what + ": feature " + std::to_string(features[i]);
        message += ": class \"" + texts[i] + "\" is not a name of the legend ";
        message += legend_name;
        message += " (its names: " + names;
        message += "); text classes are matched to the legend's names as written";
        throw RunError(message);
      }
      // Reached only without a legend, where order holds each distinct text so far, so its size
      // plus 1 is the next free code. The texts "clay", "sand", "clay" give the codes 1, 2, 1.
      found = code_of_text.emplace(texts[i], static_cast<std::int32_t>(order.size()) + 1).first;
    }
    // Only classes that occur in the points are named, not the whole legend. The code is the key,
    // so the first text to bring a code names it and joins the list for the note.
    if (!set.class_names.contains(found->second)) {
      set.class_names.emplace(found->second, found->first);
      order.push_back(found->first);
    }
    set.points[i].code = found->second;
  }
  std::string list;
  for (const std::string& text : order) {
    list += (list.empty() ? "\"" : ", \"") + text + "\" = " + std::to_string(code_of_text.at(text));
  }
  set.text_classes_note =
      std::string("text classes (") +
      (legend ? "codes of the legend's names" : "in order of first appearance") + "): " + list;
}

std::string cell_text(std::int32_t column, std::int32_t row) {
  return std::string("(") + std::to_string(column) + ", " + std::to_string(row) + ")";
}

// Twelve points give the first ten ids followed by ", ...", while exactly ten give no ellipsis.
std::string feature_list(const std::vector<PointRecord>& points) {
  std::string list;
  for (std::size_t i = 0; i < points.size() && i < EXAMPLES_SHOWN; ++i) {
    list += (i == 0 ? "" : ", ") + std::to_string(points[i].feature);
  }
  if (points.size() > EXAMPLES_SHOWN) list += ", ...";
  return list;
}

// Each point is written as its feature id with its class code in parentheses, as in "7 (1), 9
// (4)". The points of the cell are listed without a limit; the callers limit the number of cells.
std::string shared_cell_text(const SharedCell& cell) {
  std::string text = "cell " + cell_text(cell.column, cell.row) + " at " +
                     number_text(cell.centre_x) + " " + number_text(cell.centre_y) + ": features ";
  for (std::size_t i = 0; i < cell.points.size(); ++i) {
    text += (i == 0 ? "" : ", ") + std::to_string(cell.points[i].feature) + " (" +
            std::to_string(cell.points[i].code) + ")";
  }
  return text;
}

}  // namespace

PointSet read_points(const std::filesystem::path& path, const ImportOptions& options,
                     const std::optional<std::vector<SourceLegendEntry>>& legend,
                     const std::string& legend_name) {
  // The first opening serves to learn the driver. Which CSV columns hold the coordinates can only
  // be said as open options, so a CSV is closed and opened a second time with them.
  Dataset dataset = open_dataset(path, GDAL_OF_VECTOR);
  if (std::string(dataset->GetDriverName()) == "CSV") {
    // A CSV holds no geometry of its own: name the columns of x and y.
    CPLStringList open_options;
    open_options.SetNameValue("X_POSSIBLE_NAMES", options.x_field.c_str());
    open_options.SetNameValue("Y_POSSIBLE_NAMES", options.y_field.c_str());
    open_options.SetNameValue("KEEP_GEOM_COLUMNS", "NO");
    dataset.reset();
    dataset = open_dataset(path, GDAL_OF_VECTOR, open_options.List());
    OGRLayer& layer = choose_layer(*dataset, path, options.layer);
    // The CSV driver gives the layer a geometry type only when it finds the coordinate columns, so
    // wkbNone here means that the names in the options did not match. This layer serves the check
    // alone; the one to read is chosen again after the block.
    if (layer.GetGeomType() == wkbNone) {
      throw RunError(path.string() + ": has no columns \"" + options.x_field + "\" and \"" +
                     options.y_field + "\" for the coordinates (--x-field, --y-field); columns: " +
                     field_list(*layer.GetLayerDefn()));
    }
  }
  // Chosen after any reopening, because a layer of the first dataset ended with it. Both this
  // reference and the spatial reference below belong to the dataset, which stays open until the
  // function returns.
  OGRLayer& layer = choose_layer(*dataset, path, options.layer);
  PointSet set;
  set.layer_name = layer.GetName();
  const OGRSpatialReference* reference = layer.GetSpatialRef();
  // A GeoPackage written without a system names a placeholder of its own
  // (srs_id -1 or 0, "Undefined Cartesian SRS", "Undefined geographic SRS"),
  // which is no system at all: --crs may give one.
  const char* reference_name = reference != nullptr ? reference->GetName() : nullptr;
  // The null check has to come first: a string_view cannot be built from a null pointer.
  if (reference_name != nullptr &&
      (std::string_view(reference_name) == "Undefined geographic SRS" ||
       std::string_view(reference_name) == "Undefined Cartesian SRS")) {
    reference = nullptr;
  }
  if (reference != nullptr) {
    // exportToWkt allocates the text and leaves it to the caller, so it is freed below whether or
    // not the export succeeded. If it failed, crs_wkt stays empty, just as for a source without a
    // system.
    char* text = nullptr;
    const char* const wkt_options[] = {"FORMAT=WKT2_2019", "MULTILINE=NO", nullptr};
    if (reference->exportToWkt(&text, wkt_options) == OGRERR_NONE && text != nullptr) {
      set.crs_wkt = text;
    }
    CPLFree(text);
  }
  OGRFeatureDefn& definition = *layer.GetLayerDefn();
  const int field = definition.GetFieldIndex(options.class_field.c_str());
  if (field < 0) {
    throw RunError(path.string() + ": has no field \"" + options.class_field +
                   "\" for the class (--class-field); fields: " + field_list(definition));
  }
  layer.ResetReading();
  // GetNextFeature returns null both at the end and on a read error. Clearing the error state here
  // lets the check after the loop tell the two apart, so that a source cut short is not taken for
  // a complete one.
  CPLErrorReset();
  // A text field holds codes when every value is a whole number, and class
  // names when any is not.
  std::vector<std::string> texts;
  std::vector<std::int64_t> features;
  bool any_text = false;
  std::optional<std::string> first_out_of_range;
  for (;;) {
    std::unique_ptr<OGRFeature, FeatureDeleter> feature(layer.GetNextFeature());
    if (!feature) break;
    PointRecord point;
    point.feature = feature->GetFID();
    const std::string where = path.string() + ": feature " + std::to_string(point.feature);
    const OGRGeometry* geometry = feature->GetGeometryRef();
    // An empty point is a geometry object without coordinates, such as a CSV row with blank x and
    // y may give, so the null test alone is not enough.
    if (geometry == nullptr || geometry->IsEmpty()) {
      throw RunError(where + ": has no point (empty coordinates)");
    }
    // wkbFlatten drops the Z and M variants, so a point with a height passes and only its x and y
    // are used. A multipoint is refused even if it holds a single point. The check also makes the
    // toPoint cast below valid.
    if (wkbFlatten(geometry->getGeometryType()) != wkbPoint) {
      throw RunError(where + ": is a " + std::string(geometry->getGeometryName()) +
                     ", not a point");
    }
    const auto* coordinates = geometry->toPoint();
    point.x = coordinates->getX();
    point.y = coordinates->getY();
    if (!std::isfinite(point.x) || !std::isfinite(point.y)) {
      throw RunError(where + ": the coordinates are not finite numbers");
    }
    const FeatureClass read = feature_class(*feature, field, where);
    point.code = read.code;
    // A whole number beyond the codes does not by itself make the field one of names. With "1" and
    // "3000000000" the field is still one of codes and the import fails after the loop; with "1",
    // "clay" and "3000000000" all three are class names, "1" included.
    any_text = any_text || (!read.is_code && !read.out_of_range);
    // Kept rather than thrown at once, because a later feature may show that the field holds
    // names, and then the large number is just another name.
    if (read.out_of_range && !first_out_of_range)
      first_out_of_range = where + ": class \"" + read.text + "\"";
    // The text is kept even for a value that reads as a code, since one later name turns all
    // values into names. For an integer field it is empty and goes unused.
    texts.push_back(read.text);
    features.push_back(point.feature);
    set.points.push_back(point);
  }
  if (CPLGetLastErrorType() >= CE_Failure) {
    throw RunError(path.string() + ": reading the features failed: " + gdal_reason("read error"));
  }
  if (set.points.empty()) throw RunError(path.string() + ": holds no point");
  // From here the codes set during the loop are replaced for every point. The first branch wins
  // over a number out of range, which as a name needs no range.
  if (any_text) {
    code_text_classes(set, texts, features, path.string(), legend, legend_name);
  } else if (first_out_of_range) {
    throw RunError(*first_out_of_range + " is beyond the class codes " + std::to_string(INT32_MIN) +
                   " to " + std::to_string(INT32_MAX));
  }
  return set;
}

void transform_points(PointSet& points, const std::string& grid_wkt, const std::string& what) {
  const Transformation transformation = make_transformation(points.crs_wkt, grid_wkt, what);
  // No transformation means that there is nothing to convert, so the coordinates and crs_wkt both
  // stay as they are.
  if (!transformation) return;
  for (PointRecord& point : points.points) {
    double x = point.x;
    double y = point.y;
    if (!transformation->Transform(1, &x, &y)) {
      throw RunError(what + ": feature " + std::to_string(point.feature) +
                     ": cannot be transformed into the grid's coordinate reference system");
    }
    point.x = x;
    point.y = y;
  }
  // Set after the loop, so that the set names the grid's system only once every point has been
  // converted to it.
  points.crs_wkt = grid_wkt;
}

// The bounding-box branch needs at least one point, since it reads through the iterators of
// minmax_element; read_points ensures this by refusing an empty source. With --like the points do
// not shape the grid at all, and place_points expects them to be in that raster's system already.
GridGeometry points_grid(const PointSet& points, const ImportOptions& options) {
  GridGeometry grid;
  const std::string remedy = "";
  if (options.like) {
    // The grid of --like has its own cells; another size would be ignored.
    if (options.cell_size) {
      throw RunError("--like and --cell-size: the points take the grid of " +
                     options.like->string() + ", its cells too; give one of them");
    }
    Dataset like = open_dataset(*options.like, GDAL_OF_RASTER);
    grid = raster_grid(*like, *options.like, true);
    check_grid_size(grid.columns, grid.rows, grid.cell_size, grid.columns * grid.cell_size,
                    grid.rows * grid.cell_size, options.like->string(), grid.cell_size, "",
                    available_memory_bytes(), LIKE_RASTER_ADVICE);
    return grid;
  }
  if (!options.cell_size) {
    throw RunError(
        "points need a grid: give --like RASTER, or --cell-size S (with --extent, or "
        "for the points' bounding box)");
  }
  grid.cell_size = *options.cell_size;
  double x_min = 0.0;
  double y_min = 0.0;
  double x_max = 0.0;
  double y_max = 0.0;
  std::string what;
  std::int64_t columns = 0;
  std::int64_t rows = 0;
  if (options.extent) {
    // The extent is ordered x_min, y_min, x_max, y_max, lower-left corner first.
    std::tie(x_min, y_min, x_max, y_max) = std::tuple((*options.extent)[0], (*options.extent)[1],
                                                      (*options.extent)[2], (*options.extent)[3]);
    columns = cells_across(x_max - x_min, grid.cell_size);
    rows = cells_across(y_max - y_min, grid.cell_size);
    what = "--extent";
  } else {
    const auto [x_low, x_high] =
        std::minmax_element(points.points.begin(), points.points.end(),
                            [](const PointRecord& a, const PointRecord& b) { return a.x < b.x; });
    const auto [y_low, y_high] =
        std::minmax_element(points.points.begin(), points.points.end(),
                            [](const PointRecord& a, const PointRecord& b) { return a.y < b.y; });
    x_min = x_low->x;
    y_min = y_low->y;
    x_max = x_high->x;
    y_max = y_high->y;
    // A cell holds the points on its left and upper edges: one more cell
    // than the box spans whole, for the points on its right and lower edges.
    columns = cells_across(std::floor((x_max - x_min) / grid.cell_size), 1.0) + 1;
    // With y from 0 to 95 and cells of 10, the box spans 9 whole cells and gets 10 rows. With y
    // from 0 to 100 it spans 10 and gets 11, because the lowest point lies exactly on the upper
    // edge of the eleventh row.
    rows = cells_across(std::floor((y_max - y_min) / grid.cell_size), 1.0) + 1;
    what = "the points' bounding box";
  }
  // Must stay ahead of the casts below: the counts are 64-bit so that a tiny cell size shows up as
  // too large a grid here instead of wrapping to a plausible number of columns.
  check_grid_size(columns, rows, grid.cell_size, x_max - x_min, y_max - y_min, what, 0.0, "",
                  available_memory_bytes());
  grid.columns = static_cast<std::int32_t>(columns);
  grid.rows = static_cast<std::int32_t>(rows);
  grid.x_left = x_min;
  // The box's grid hangs from its upper-left point, so that the lowest
  // point, on no upper edge, still falls into the last row; an extent's grid
  // starts at its lower-left corner.
  grid.y_top = options.extent ? y_min + grid.rows * grid.cell_size : y_max;
  // The grid takes the system the coordinates are in now, so points placed in a grid made from
  // them need no transformation.
  grid.crs_wkt = points.crs_wkt;
  return grid;
}

// The points are first grouped by cell, then each cell gets one code, and only afterwards is the
// result judged. Coordinates are compared with the grid as they stand, so transform_points has to
// run before this when the systems differ.
PlacedPoints place_points(const PointSet& points, const GridGeometry& grid, ConflictRule rule,
                          const std::string& what) {
  PlacedPoints placed;
  placed.grid.geometry = grid;
  placed.grid.codes.assign(grid.cell_count());
  // The ordered map makes the shared cells come out by cell index, row by row, whatever the order
  // of the source. Within a cell the vector keeps source order, on which both the first and the
  // majority rule rely.
  std::map<std::size_t, std::vector<PointRecord>> by_cell;
  for (const PointRecord& point : points.points) {
    const auto cell = grid.cell_at(point.x, point.y);
    if (!cell) {
      placed.outside.push_back(point);
      continue;
    }
    by_cell[grid.index(cell->first, cell->second)].push_back(point);
  }
  for (const auto& [index, cell_points] : by_cell) {
    // The earliest point's code settles a cell with one point, the first rule, and any cell whose
    // points agree. Only the majority rule may replace it below.
    std::int32_t code = cell_points.front().code;
    if (cell_points.size() > 1) {
      SharedCell shared;
      // The index runs along the rows from 0, while rows and columns count from 1. In a grid of 5
      // columns index 12 is row 12 / 5 + 1 = 3 and column 12 % 5 + 1 = 3.
      shared.row = static_cast<std::int32_t>(index / static_cast<std::size_t>(grid.columns)) + 1;
      shared.column = static_cast<std::int32_t>(index % static_cast<std::size_t>(grid.columns)) + 1;
      shared.centre_x = grid.centre_x(shared.column);
      shared.centre_y = grid.centre_y(shared.row);
      shared.points = cell_points;
      shared.differ = std::any_of(cell_points.begin(), cell_points.end(),
                                  [&](const PointRecord& p) { return p.code != code; });
      if (rule == ConflictRule::majority && shared.differ) {
        // Counted in source order, so that a tie goes to the earliest point's code.
        std::vector<std::pair<std::int32_t, std::int32_t>> counts;
        for (const PointRecord& point : cell_points) {
          const auto found = std::find_if(counts.begin(), counts.end(),
                                          [&](const auto& c) { return c.first == point.code; });
          if (found == counts.end()) {
            counts.emplace_back(point.code, 1);
          } else {
            ++found->second;
          }
        }
        // max_element returns the first of equal maxima, and counts lists the codes in order of
        // first appearance. Points with the codes 4, 2, 2, 4 give (4, 2) and (2, 2), so 4 is
        // chosen.
        code = std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
                 return a.second < b.second;
               })->first;
      }
      shared.chosen_code = code;
      placed.shared.push_back(shared);
    }
    if (!placed.grid.codes.set(index, code)) {
      throw RunError(what + ": holds more than " + std::to_string(CodeCells::MAX_CODES) +
                     " class codes in the grid; the simulator takes at most " +
                     std::to_string(MAX_CATEGORIES) + " classes");
    }
  }
  if (placed.outside.size() == points.points.size()) {
    throw RunError(what + ": none of the " + std::to_string(points.points.size()) +
                   " points lies in the grid (x " + number_text(grid.x_left) + " to " +
                   number_text(grid.x_left + grid.columns * grid.cell_size) + ", y " +
                   number_text(grid.y_top - grid.rows * grid.cell_size) + " to " +
                   number_text(grid.y_top) + ")");
  }
  // Checked after all cells are filled, so that one message can list several conflicts. The
  // pointers into placed.shared hold because the vector no longer grows.
  if (rule == ConflictRule::error) {
    std::vector<const SharedCell*> conflicts;
    for (const SharedCell& cell : placed.shared) {
      if (cell.differ) conflicts.push_back(&cell);
    }
    if (!conflicts.empty()) {
      std::string list;
      for (std::size_t i = 0; i < conflicts.size() && i < EXAMPLES_SHOWN; ++i) {
        list += (i == 0 ? "" : "; ") + shared_cell_text(*conflicts[i]);
      }
      if (conflicts.size() > EXAMPLES_SHOWN) list += "; ...";
      throw RunError(what + ": " + counted(conflicts.size(), "cell") +
                     (conflicts.size() == 1 ? " holds" : " hold") +
                     " points of different classes (feature (class)): " + list +
                     "; choose --conflict first or majority, or a finer --cell-size");
    }
  }
  return placed;
}

// point_count must be the size of the set that was placed: the counts are unsigned, and a smaller
// number would wrap in the subtraction below.
std::vector<std::string> describe_placement(const PlacedPoints& placed, std::size_t point_count,
                                            ConflictRule rule) {
  std::vector<std::string> lines;
  std::size_t placed_count = point_count - placed.outside.size();
  std::size_t shared_points = 0;
  std::size_t differing = 0;
  for (const SharedCell& cell : placed.shared) {
    shared_points += cell.points.size();
    if (cell.differ) ++differing;
  }
  // Points alone in their cell count one cell each, and shared cells are added once. With 9 points
  // placed, 5 of them in 2 shared cells, that is 9 - 5 + 2 = 6 cells.
  const std::size_t cells_known = placed_count - shared_points + placed.shared.size();
  lines.push_back("points: " + std::to_string(point_count) + " read, " +
                  std::to_string(placed_count) + " in the grid, in " +
                  counted(cells_known, "cell"));
  if (!placed.outside.empty()) {
    lines.push_back("outside the grid: " + counted(placed.outside.size(), "point") +
                    ", left out: features " + feature_list(placed.outside));
  }
  if (!placed.shared.empty()) {
    // The second text also serves ConflictRule::error. Shared cells that get this far under that
    // rule hold a single class, so it is the majority too.
    const std::string rule_text =
        rule == ConflictRule::first
            ? "the first point's class"
            : "the majority of its points' classes (ties: the earliest point's)";
    lines.push_back("sharing a cell: " + std::to_string(shared_points) + " points in " +
                    counted(placed.shared.size(), "cell") + ", " + std::to_string(differing) +
                    " of them with different classes; such a cell takes " + rule_text);
    for (std::size_t i = 0; i < placed.shared.size() && i < EXAMPLES_SHOWN; ++i) {
      lines.push_back("  " + shared_cell_text(placed.shared[i]) + " -> " +
                      std::to_string(placed.shared[i].chosen_code));
    }
    if (placed.shared.size() > EXAMPLES_SHOWN) {
      lines.push_back(std::string("  ... and ") +
                      std::to_string(placed.shared.size() - EXAMPLES_SHOWN) + " more cells");
    }
  }
  return lines;
}

}  // namespace catfield::import_tool
