// The phases of an import: source to coded grid, study area, classes, known
// cells, then the files, checked for existing names before any is written.
#include "import/import_run.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>
#include <pcg_random.hpp>
#include <set>

#include "common/legend_lines.h"
#include "core/limits.h"
#include "core/run_error.h"
#include "import/area_mask.h"
#include "import/class_mapping.h"
#include "import/class_raster.h"
#include "import/gdal_support.h"
#include "import/point_source.h"
#include "input/run_memory.h"
#include "output/file_placement.h"

namespace catfield::import_tool {
namespace {

// Joins the items with ", " for messages; an empty list gives an empty text.
std::string list_text(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) text += (text.empty() ? "" : ", ") + item;
  return text;
}

// Draws a whole number from 0 to bound - 1 from the generator, by rejection
// so that every value is equally likely and the sequence is the same with
// every standard library.
std::uint32_t draw_below(pcg32& generator, std::uint32_t bound) {
  // The unsigned negation makes this 2^32 mod bound, the number of surplus values that would
  // favour the small remainders. For bound 10 it is 6: values 0 to 5 are drawn again, and the
  // 4294967290 values left divide evenly by 10. A bound of 0 would divide by zero, so the caller
  // must have at least one place left to draw from.
  const std::uint32_t limit = static_cast<std::uint32_t>(-bound) % bound;
  for (;;) {
    const std::uint32_t value = generator();
    if (value >= limit) return value % bound;
  }
}

// What both kinds of source are reduced to, so that the rest of run_import handles them alike. The
// notes become lines of the final report. The flag is still needed later: a cell without a class
// is outside for a raster but unknown for points.
struct ImportedSource {
  CodedGrid grid;
  std::map<std::int32_t, std::string> names;
  std::map<std::int32_t, tools::Rgba> colours;
  std::vector<std::string> notes;
  bool is_raster = false;
};

// True when OGR opens the source with at least one vector layer.
bool holds_vector_layers(const std::filesystem::path& path) {
  // The errors are cleared before and after the probe because failing to open is an ordinary
  // answer here; a message left behind could later be taken for the reason of another failure. A
  // source that holds both vector layers and a raster counts as vector.
  CPLErrorReset();
  const Dataset dataset(GDALDataset::Open(path.c_str(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr));
  CPLErrorReset();
  return dataset && dataset->GetLayerCount() > 0;
}

ImportedSource import_raster(GDALDataset& dataset, const ImportOptions& options) {
  if (!options.points_only_given.empty()) {
    throw RunError(
        options.source.string() + " is a raster: " + list_text(options.points_only_given) +
        (options.points_only_given.size() == 1 ? " applies" : " apply") + " to points only");
  }
  ClassRaster raster =
      read_class_raster(dataset, options.source, options.window, options.cell_size);
  ImportedSource imported;
  imported.grid = std::move(raster.grid);
  // Codes the user says are outside the study area.
  if (!options.nodata_codes.empty()) {
    std::int64_t outside = 0;
    CodeCells& codes = imported.grid.codes;
    for (std::size_t i = 0; i < codes.size(); ++i) {
      const std::optional<std::int32_t> code = codes[i];
      if (code && std::find(options.nodata_codes.begin(), options.nodata_codes.end(), *code) !=
                      options.nodata_codes.end()) {
        codes.set(i, std::nullopt);
        ++outside;
      }
    }
    raster.notes.push_back(std::to_string(outside) + (outside == 1 ? " cell" : " cells") +
                           " of --nodata codes taken as outside the study area");
  }
  imported.names = std::move(raster.names);
  imported.colours = std::move(raster.colours);
  imported.notes = std::move(raster.notes);
  imported.is_raster = true;
  if (!options.crs.empty()) {
    const std::string wkt = resolve_crs(options.crs);
    std::string& own = imported.grid.geometry.crs_wkt;
    if (!own.empty() && make_transformation(own, wkt, options.crs)) {
      throw RunError(options.source.string() + ": names its own coordinate reference system (" +
                     crs_label(own) + "), not " + options.crs);
    }
    if (own.empty()) own = wkt;
  }
  return imported;
}

ImportedSource import_points(const ImportOptions& options,
                             const std::optional<std::vector<SourceLegendEntry>>& legend) {
  if (!options.raster_only_given.empty()) {
    throw RunError(options.source.string() +
                   " holds points: " + list_text(options.raster_only_given) +
                   (options.raster_only_given.size() == 1 ? " applies" : " apply") +
                   " to a class raster only");
  }
  PointSet points =
      read_points(options.source, options, legend, options.legend ? options.legend->string() : "");
  if (!options.crs.empty()) {
    const std::string wkt = resolve_crs(options.crs);
    if (!points.crs_wkt.empty() && make_transformation(points.crs_wkt, wkt, options.crs)) {
      throw RunError(options.source.string() + ": names its own coordinate reference system (" +
                     crs_label(points.crs_wkt) + "), not " + options.crs);
    }
    points.crs_wkt = wkt;
  }
  ImportedSource imported;
  GridGeometry grid = points_grid(points, options);
  if (grid.crs_wkt.empty()) grid.crs_wkt = points.crs_wkt;
  const std::string from = crs_label(points.crs_wkt);
  if (make_transformation(points.crs_wkt, grid.crs_wkt, options.source.string())) {
    transform_points(points, grid.crs_wkt, options.source.string());
    imported.notes.push_back("points transformed from " + from + " to " + crs_label(grid.crs_wkt));
  }
  // Refused before the grid is laid out, for the fewest classes a run can
  // have; the classes found are checked again once they are known.
  check_run_memory(grid, 1, available_memory_bytes(), options.source.string(),
                   options.like ? grid.cell_size : 0.0, "",
                   options.like ? LIKE_RASTER_ADVICE : CELL_SIZE_ADVICE);
  PlacedPoints placed = place_points(points, grid, options.conflict, options.source.string());
  imported.notes.push_back("layer \"" + points.layer_name + "\", class field \"" +
                           options.class_field + "\"");
  for (std::string& line : describe_placement(placed, points.points.size(), options.conflict)) {
    imported.notes.push_back(std::move(line));
  }
  if (!points.text_classes_note.empty()) imported.notes.push_back(points.text_classes_note);
  imported.grid = std::move(placed.grid);
  imported.names = std::move(points.class_names);
  // Points of a numbered field on the grid of a class raster take that
  // raster's names and colours for their codes, as its import would.
  if (options.like && imported.names.empty()) {
    const Dataset like = open_dataset(*options.like, GDAL_OF_RASTER);
    // A GeoTIFF loads its side file (.aux.xml), where its names are, with
    // its georeference: read that first.
    std::array<double, 6> transform{};
    like->GetGeoTransform(transform.data());
    if (like->GetRasterCount() > 0) {
      read_names_and_colours(*like->GetRasterBand(1), imported.names, imported.colours);
    }
  }
  return imported;
}

// The files the import reads, each with the option that names it.
struct InputFile {
  std::filesystem::path path;
  std::string what;
  bool gdal = false;  // opened by GDAL, which also takes a folder (a shapefile's, say)
};

std::vector<InputFile> input_files(const ImportOptions& options) {
  std::vector<InputFile> inputs{{options.source, "the source", true}};
  const auto add = [&](const std::optional<std::filesystem::path>& path, const char* what,
                       bool gdal) {
    if (path) inputs.push_back({*path, what, gdal});
  };
  add(options.legend, "the --legend file", false);
  add(options.like, "the --like raster", true);
  add(options.area, "the --area polygons", true);
  add(options.area_raster, "the --area-raster", true);
  add(options.known_mask, "the --known-mask", true);
  // --crs names a file only when there is an entry of that name.
  std::error_code error;
  if (!options.crs.empty() &&
      std::filesystem::symlink_status(options.crs, error).type() !=
          std::filesystem::file_type::not_found &&
      !error) {
    inputs.push_back({options.crs, "the --crs file", false});
  }
  return inputs;
}

// Refuses at once an input that reading would wait on for ever (a named
// pipe) or never finish (a device): GDAL's open would block on it too.
void check_inputs_readable(const std::vector<InputFile>& inputs) {
  for (const InputFile& input : inputs) {
    struct stat status {};
    if (::stat(input.path.c_str(), &status) != 0) continue;  // reported by its reader
    if (S_ISREG(status.st_mode) || (input.gdal && S_ISDIR(status.st_mode))) continue;
    const char* kind = S_ISDIR(status.st_mode)    ? "a directory"
                       : S_ISFIFO(status.st_mode) ? "a named pipe (FIFO)"
                       : S_ISCHR(status.st_mode)  ? "a character device"
                       : S_ISBLK(status.st_mode)  ? "a block device"
                       : S_ISSOCK(status.st_mode) ? "a socket"
                                                  : "not a regular file";
    throw RunError(input.path.string() + ": cannot read " + input.what + ": it is " + kind +
                   ", not a regular file");
  }
}

}  // namespace

std::string sample_file_header(std::int32_t columns, std::int32_t rows) {
  return std::to_string(columns) + " " + std::to_string(rows) + "\n0 0\n";
}

void append_sample_row(std::string& text, const std::int32_t* codes, std::int32_t columns) {
  std::array<char, 16> digits{};
  for (std::int32_t column = 0; column < columns; ++column) {
    if (column > 0) text += ' ';
    const auto written = std::to_chars(digits.data(), digits.data() + digits.size(), codes[column]);
    text.append(digits.data(), written.ptr);
  }
  text += '\n';
}

std::string format_sample_file(const SampleGrid& samples) {
  std::string text = sample_file_header(samples.columns, samples.rows);
  for (std::int32_t row = 0; row < samples.rows; ++row) {
    append_sample_row(text,
                      samples.codes.data() +
                          static_cast<std::size_t>(row) * static_cast<std::size_t>(samples.columns),
                      samples.columns);
  }
  return text;
}

std::vector<bool> choose_known_cells(std::size_t cell_count, std::vector<std::uint32_t> candidates,
                                     double fraction, std::uint64_t seed) {
  const auto wanted =
      static_cast<std::size_t>(std::floor(fraction * static_cast<double>(candidates.size()) + 0.5));
  std::vector<std::uint32_t>& pool = candidates;
  pcg32 generator(seed);
  // The first `wanted` places of a partial Fisher-Yates shuffle.
  for (std::size_t i = 0; i < wanted; ++i) {
    const auto j = i + draw_below(generator, static_cast<std::uint32_t>(pool.size() - i));
    std::swap(pool[i], pool[j]);
  }
  std::vector<bool> known(cell_count, false);
  for (std::size_t i = 0; i < wanted; ++i) known[pool[i]] = true;
  return known;
}

void run_import(const ImportOptions& options, std::ostream& out, std::ostream& warnings) {
  // Where the files go, and that none of them is taken.
  std::filesystem::path target = options.output.parent_path();
  if (target.empty()) target = ".";
  const std::string samples_name = options.output.filename().string();
  if (samples_name.empty() || samples_name == "." || samples_name == "..") {
    throw RunError("--output: \"" + options.output.string() + "\" is not a file name");
  }
  // The georeference names the sample raster in JSON, which holds UTF-8 only.
  if (tools::text_as_utf8(samples_name) != samples_name) {
    throw RunError("--output: the file name \"" + tools::text_as_utf8(samples_name) +
                   "\" (read as Latin-1) is not UTF-8 text; give a name in UTF-8");
  }
  if (samples_name == LEGEND_FILE_NAME || samples_name == tools::GEOREFERENCE_FILE_NAME) {
    throw RunError("--output: " + samples_name + " is the name of the legend or georeference");
  }
  const auto shown = [&](const std::string& name) {
    return options.output.has_parent_path() ? (target / name).string() : name;
  };
  std::error_code error;
  if (!std::filesystem::is_directory(target, error)) {
    throw RunError(target.string() + ": the output directory does not exist");
  }
  // Checked before the source is read: an import of a large raster would
  // otherwise fail only at its end.
  require_writable_directory(options.output.parent_path());
  const std::vector<std::string> names{LEGEND_FILE_NAME, tools::GEOREFERENCE_FILE_NAME,
                                       samples_name};
  const std::vector<std::string> placing_order{tools::GEOREFERENCE_FILE_NAME, LEGEND_FILE_NAME,
                                               samples_name};
  // No output may take the place of a file the import reads, however it is
  // spelled: with --force the run would replace its own input.
  const std::vector<InputFile> inputs = input_files(options);
  check_inputs_readable(inputs);
  for (const std::string& name : names) {
    for (const InputFile& input : inputs) {
      if (output_takes_input(target / name, input.path)) {
        throw RunError(shown(name) + ": is " + input.what + ", " + input.path.string() +
                       ": not writing over it (give --output DIR/" + samples_name +
                       " to write the files elsewhere)");
      }
    }
  }
  if (!options.force) {
    std::vector<std::string> taken;
    for (const std::string& name : existing_names(target, names)) {
      taken.push_back(shown(name));
    }
    if (!taken.empty()) {
      throw RunError("output exists, nothing written (use --force to replace): " +
                     list_text(taken));
    }
  }
  std::optional<std::vector<SourceLegendEntry>> legend;
  if (options.legend) legend = read_source_legend(*options.legend);

  // The source as codes on the grid.
  if (!std::filesystem::exists(options.source, error)) {
    throw RunError(options.source.string() + ": no such file");
  }
  ImportedSource imported;
  // Vector first: a CSV of points could otherwise be taken for a gridded
  // x, y, z raster.
  if (holds_vector_layers(options.source)) {
    imported = import_points(options, legend);
  } else {
    Dataset dataset =
        open_dataset(options.source, GDAL_OF_RASTER, nullptr, "a raster or vector source");
    imported = import_raster(*dataset, options);
  }
  CodedGrid& grid = imported.grid;
  const GridGeometry& geometry = grid.geometry;

  // The study area: a cell outside it holds no class, whatever the source.
  std::optional<std::vector<bool>> inside;
  if (options.area || options.area_raster) {
    const auto& area_file = options.area ? *options.area : *options.area_raster;
    inside =
        options.area ? polygon_area(area_file, geometry) : raster_cells(area_file, geometry, false);
    std::size_t dropped = 0;
    for (std::size_t i = 0; i < grid.codes.size(); ++i) {
      if ((*inside)[i] || !grid.codes.has_code(i)) continue;
      ++dropped;
      grid.codes.set(i, std::nullopt);
    }
    const auto inside_count =
        static_cast<std::size_t>(std::count(inside->begin(), inside->end(), true));
    imported.notes.push_back("study area from " + area_file.string() + " (cells whose centre " +
                             (options.area ? "lies in a polygon" : "is not no data there") +
                             "): " + std::to_string(inside_count) + " of " +
                             std::to_string(geometry.cell_count()) + " cells");
    if (dropped > 0) {
      imported.notes.push_back(counted(dropped, "cell") + " with a class" +
                               (imported.is_raster ? "" : " from points") +
                               (dropped == 1 ? " lies" : " lie") + " outside that study area and " +
                               (dropped == 1 ? "is" : "are") + " left out");
    }
  }

  // The classes.
  // Counted once: the codes found, and the cells of each.
  std::map<std::int32_t, std::int64_t> cells_of_code;
  {
    for (std::size_t i = 0; i < grid.codes.size(); ++i) {
      const std::optional<std::int32_t> code = grid.codes[i];
      if (code) ++cells_of_code[*code];
    }
  }
  std::set<std::int32_t> codes_found;
  for (const auto& [code, cells] : cells_of_code) codes_found.insert(code);
  // A code that fills the raster's whole border, or most of its cells, is
  // often a sea or a frame without a no-data tag: it would become a class.
  if (imported.is_raster && geometry.columns > 2 && geometry.rows > 2) {
    const auto code_at = [&](std::int32_t column, std::int32_t row) {
      return grid.codes[static_cast<std::size_t>(row) * static_cast<std::size_t>(geometry.columns) +
                        static_cast<std::size_t>(column)];
    };
    std::optional<std::int32_t> border = code_at(0, 0);
    for (std::int32_t c = 0; c < geometry.columns && border; ++c) {
      if (code_at(c, 0) != border || code_at(c, geometry.rows - 1) != border) border.reset();
    }
    for (std::int32_t r = 0; r < geometry.rows && border; ++r) {
      if (code_at(0, r) != border || code_at(geometry.columns - 1, r) != border) border.reset();
    }
    const auto total = static_cast<double>(geometry.cell_count());
    for (const auto& [code, cells] : cells_of_code) {
      const bool fills_border = border && *border == code;
      const double share = static_cast<double>(cells) / total;
      if (cells_of_code.size() > 1 && (fills_border || share > 0.5)) {
        char percent[32];
        std::snprintf(percent, sizeof percent, "%.0f %%", 100.0 * share);
        report_warning(warnings, "code " + std::to_string(code) + " of " + options.source.string() +
                                     " " +
                                     (fills_border ? "fills the raster's whole border and " : "") +
                                     "covers " + percent +
                                     " of its cells, yet the raster does not mark it as no "
                                     "data: if it is outside the study area (a sea, a "
                                     "frame), give --nodata " +
                                     std::to_string(code));
      }
    }
  }
  const std::vector<tools::SourceClass> classes =
      map_classes(codes_found, legend, options.legend ? options.legend->string() : "",
                  imported.names, imported.colours, options.source.string());
  const bool like_grid = !imported.is_raster && options.like;
  check_run_memory(geometry, static_cast<std::int32_t>(classes.size()), available_memory_bytes(),
                   options.source.string(), like_grid ? geometry.cell_size : 0.0, "",
                   like_grid ? LIKE_RASTER_ADVICE : CELL_SIZE_ADVICE);
  std::map<std::int32_t, std::int32_t> class_of_code;
  for (const tools::SourceClass& entry : classes) {
    class_of_code[entry.source_code] = entry.class_code;
    if (!codes_found.contains(entry.source_code)) {
      report_warning(warnings, "class " + std::to_string(entry.class_code) + " (code " +
                                   std::to_string(entry.source_code) + ", " + entry.name +
                                   ") of the legend has no cell; catfield-estimate needs every "
                                   "class");
    }
  }

  // Known, unknown and outside cells.
  std::size_t with_class = 0;
  for (const auto& [code, cells] : cells_of_code) with_class += static_cast<std::size_t>(cells);
  std::optional<std::vector<bool>> known;
  if (options.known_fraction) {
    // Cell indices fit 32 bits: no grid has more cells than the
    // simulator's largest raster.
    std::vector<std::uint32_t> candidates;
    candidates.reserve(with_class);
    for (std::size_t i = 0; i < grid.codes.size(); ++i) {
      if (grid.codes.has_code(i)) candidates.push_back(static_cast<std::uint32_t>(i));
    }
    known = choose_known_cells(geometry.cell_count(), std::move(candidates),
                               *options.known_fraction, options.seed);
    if (with_class > 0 && std::find(known->begin(), known->end(), true) == known->end()) {
      warnings << "catfield-import: warning: --known-fraction "
               << number_text(*options.known_fraction) << " of the " << with_class
               << " cells with a class keeps none of them known; catfield-estimate needs known "
                  "cells\n";
    }
  } else if (options.known_mask) {
    known = raster_cells(*options.known_mask, geometry, true);
  }
  // The class of each place of the cells' code table.
  std::vector<std::int32_t> class_of_place{NODATA_VALUE};
  for (const std::int32_t code : grid.codes.table()) {
    const auto found = class_of_code.find(code);
    // A code left out of every cell since (by --nodata or the study area)
    // has no class and no cell.
    class_of_place.push_back(found == class_of_code.end() ? NODATA_VALUE : found->second);
  }
  // The sample raster's code of a cell: its class where known, unknown
  // where a class is hidden or a point is missing in the study area, else
  // outside.
  const auto sample_code = [&](std::size_t i) {
    const std::uint8_t place = grid.codes.place(i);
    if (place != 0) return !known || (*known)[i] ? class_of_place[place] : UNKNOWN_VALUE;
    return !imported.is_raster && (!inside || (*inside)[i]) ? UNKNOWN_VALUE : NODATA_VALUE;
  };

  // The files, staged and then moved into place together.
  tools::RunGeoreference georeference;
  georeference.samples_file = samples_name;
  georeference.source = options.source.string();
  georeference.columns = geometry.columns;
  georeference.rows = geometry.rows;
  georeference.x_upper_left = geometry.x_left;
  georeference.y_upper_left = geometry.y_top;
  georeference.cell_size = geometry.cell_size;
  georeference.crs_wkt = geometry.crs_wkt;
  georeference.classes = classes;
  std::size_t outside = 0;
  std::size_t unknown = 0;
  {
    // The georeference holds the sample raster's fingerprint and is placed
    // first, the sample raster last: a run stopped between two renames
    // leaves a new georeference beside the earlier sample raster, which its
    // readers refuse. The legend is read only when it is named.
    const StagingDirectory staging(target, ".catfield-import-");
    {
      // The sample raster's text is written a block of rows at a time, so
      // that a large grid never needs its whole text in memory.
      StagedFile samples_file(staging / samples_name);
      tools::Fingerprint fingerprint;
      std::string text = sample_file_header(geometry.columns, geometry.rows);
      std::vector<std::int32_t> row(static_cast<std::size_t>(geometry.columns));
      constexpr std::size_t BLOCK_BYTES = std::size_t{1} << 20U;
      std::size_t i = 0;
      for (std::int32_t r = 0; r < geometry.rows; ++r) {
        for (std::int32_t& code : row) {
          code = sample_code(i++);
          if (code == NODATA_VALUE) ++outside;
          if (code == UNKNOWN_VALUE) ++unknown;
        }
        append_sample_row(text, row.data(), geometry.columns);
        if (text.size() >= BLOCK_BYTES || r + 1 == geometry.rows) {
          fingerprint.add(text);
          samples_file.write(text);
          text.clear();
        }
      }
      georeference.samples_fingerprint = fingerprint.text();
      samples_file.name_as_new();
    }
    // Only the counts are needed from here on.
    grid.codes.release();
    known.reset();
    inside.reset();
    create_new_file(staging / LEGEND_FILE_NAME,
                    format_run_legend(classes, samples_name, georeference.source));
    create_new_file(staging / tools::GEOREFERENCE_FILE_NAME,
                    tools::format_georeference(georeference));
    // The sample raster last: once it is there, its legend and georeference are.
    staging.publish_files(target, placing_order, names, options.force);
  }

  // The report.
  const std::size_t known_count = geometry.cell_count() - outside - unknown;
  out << options.source.string() << ": " << geometry.columns << " x " << geometry.rows
      << " cells of " << number_text(geometry.cell_size) << ", upper-left corner "
      << number_text(geometry.x_left) << " " << number_text(geometry.y_top) << ", CRS "
      << crs_label(geometry.crs_wkt) << "\n";
  for (const std::string& note : imported.notes) out << note << "\n";
  out << "classes:";
  for (const tools::SourceClass& entry : classes) {
    out << (entry.class_code == 1 ? " " : ", ") << entry.source_code << " -> " << entry.class_code
        << " \"" << entry.name << "\"";
  }
  out << "\ncells: " << known_count << " known, " << unknown << " unknown, " << outside
      << " outside the study area";
  if (options.known_fraction) {
    out << " (known: a random " << number_text(*options.known_fraction) << " of the " << with_class
        << " cells with a class, seed " << options.seed << ")";
  } else if (options.known_mask) {
    out << " (known where " << options.known_mask->string() << " is non-zero)";
  }
  out << "\nwrote " << shown(samples_name) << ", " << shown(LEGEND_FILE_NAME) << ", "
      << shown(tools::GEOREFERENCE_FILE_NAME) << "\n";
}

}  // namespace catfield::import_tool
