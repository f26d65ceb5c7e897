// The phases of an export: sources, study area, legend, checks, then one
// staged and published set of files per source.
#include "export/export_run.h"

#include <ogr_spatialref.h>

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>

#include "core/file_names.h"
#include "core/run_error.h"
#include "export/ascii_grid.h"
#include "export/class_table.h"
#include "export/export_layers.h"
#include "export/georeference.h"
#include "export/geotiff_file.h"
#include "export/run_georeference.h"
#include "export/stack_files.h"
#include "export/study_area.h"
#include "input/input_file.h"
#include "input/parameter_file.h"
#include "input/run_inputs.h"
#include "output/file_placement.h"

namespace catfield::export_tool {
namespace {

std::filesystem::path input_directory(const ExportOptions& options) {
  if (std::filesystem::is_directory(options.input)) return options.input;
  const auto parent = options.input.parent_path();
  return parent.empty() ? std::filesystem::path(".") : parent;
}

std::string stem_of(const SourceRaster& source) {
  return source.path.stem().string();
}

// The study area from --samples, or from SAMPLES.TXT beside the rasters when
// it is there; std::nullopt when there is none.
std::optional<StudyArea> load_study_area(const ExportOptions& options) {
  if (options.samples_file) return read_study_area(*options.samples_file);
  const auto beside = input_directory(options) / SAMPLE_FILE_NAME;
  std::error_code error;
  if (!std::filesystem::exists(beside, error)) return std::nullopt;
  return read_study_area(beside);
}

// True for the rasters whose cells without a result the text cannot show:
// the probability rasters and OPCON.TXT, which hold 0 and class 1 there. A
// realization shows "**" outside the study area and code 0 beyond the sample
// raster, and is masked too when the sample raster is known.
bool needs_study_area(const SourceRaster& source) {
  return source.kind == tools::RasterKind::real ||
         source.path.filename() == MOST_PROBABLE_FILE_NAME;
}

// The georeference catfield-import left beside the sample raster, when there
// is one: beside --samples when given, else in the run directory.
std::optional<tools::RunGeoreference> load_run_georeference(const ExportOptions& options) {
  const std::filesystem::path directory =
      options.samples_file ? options.samples_file->parent_path() : input_directory(options);
  return tools::find_georeference(directory.empty() ? std::filesystem::path(".") : directory);
}

// The grid of the run, when PARAMETERS.TXT beside the rasters reads: the
// size every raster of the run has. None without a readable file: the export
// needs no parameter file, and one that does not read says nothing of the
// rasters.
struct RunGrid {
  std::int32_t columns = 0;
  std::int32_t rows = 0;
  std::int32_t class_count = 0;
};

std::optional<RunGrid> run_grid(const ExportOptions& options) {
  const std::filesystem::path path = input_directory(options) / PARAMETER_FILE_NAME;
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
  auto inputs = std::make_unique<RunInputs>();
  try {
    read_input_file(path.string(),
                    [&](std::istream& in) { parse_parameter_file(in, path.string(), *inputs); });
  } catch (const RunError&) {
    return std::nullopt;
  }
  return RunGrid{inputs->parameters.grid_columns, inputs->parameters.grid_rows,
                 inputs->parameters.class_count};
}

// Refuses a georeference that describes another sample raster than the
// run's, or another number of classes: a sidecar of a training import, say,
// beside a run made from other samples.
void check_georeference_fits(const tools::RunGeoreference& run, const ExportOptions& options,
                             const StudyArea* study_area, const std::optional<RunGrid>& grid) {
  const std::filesystem::path directory =
      options.samples_file ? options.samples_file->parent_path() : input_directory(options);
  tools::RunShape shape;
  shape.samples_path = options.samples_file.value_or(input_directory(options) / SAMPLE_FILE_NAME);
  if (study_area != nullptr) {
    shape.columns = study_area->columns;
    shape.rows = study_area->rows;
  }
  if (grid) shape.class_count = grid->class_count;
  if (const auto misfit = tools::georeference_misfit(run, shape)) {
    throw RunError((directory / tools::GEOREFERENCE_FILE_NAME).string() + ": " + *misfit +
                   ": it belongs to another import; nothing written");
  }
}

// Refuses, before any work, a system in the georeference that GDAL cannot
// read, naming the entry rather than the first file that would fail on it.
void check_sidecar_crs(const std::string& wkt, const ExportOptions& options) {
  OGRSpatialReference reference;
  if (reference.importFromWkt(wkt.c_str()) == OGRERR_NONE) return;
  const std::filesystem::path directory =
      options.samples_file ? options.samples_file->parent_path() : input_directory(options);
  throw RunError((directory / tools::GEOREFERENCE_FILE_NAME).string() +
                 ": \"crs_wkt\" is not a coordinate reference system GDAL reads; give --crs, or "
                 "import the run again");
}

// Codes a class raster's fields can hold, indexed from the smallest.
using FieldCodeSet = std::array<bool, tools::FIELD_CODE_COUNT>;

std::size_t field_code_index(std::int32_t code) {
  return static_cast<std::size_t>(code - tools::SMALLEST_FIELD_CODE);
}

// What the first reading of a source found: its header as written and as
// the rows complete it (a count too large for the header is 0 there) and,
// for a class raster, the codes its cells hold where they hold a result.
struct SourceScan {
  tools::RasterHeader written_header;
  tools::RasterHeader header;
  FieldCodeSet codes{};
};

// Reads a source through, a row at a time, checking every line.
SourceScan scan_source(const SourceRaster& source, const StudyArea* study_area) {
  SourceScan scan;
  tools::read_raster_rows(source.path, [&](tools::RasterRowReader& reader) {
    scan.written_header = reader.header();
    if (source.kind == tools::RasterKind::integer) {
      std::vector<std::optional<std::int32_t>> row;
      while (!reader.at_end()) {
        reader.read_integer_row(row);
        mask_class_row(row, reader.rows_read(), study_area);
        for (const auto& cell : row) {
          if (cell) scan.codes[field_code_index(*cell)] = true;
        }
      }
    } else {
      std::vector<double> row;
      while (!reader.at_end()) reader.read_real_row(row);
    }
    scan.header = reader.header();
  });
  return scan;
}

// The class a probability raster is of: KRIGEDPnn holds class nn; PROBABnn
// takes the lowest free number, so that in a directory of several runs of K
// classes PROBAB(K+1) is class 1 of the second run. None for maxprob.TXT and
// KRIGEDMAX.TXT, which hold the probability of each cell's most probable
// class.
std::optional<std::int32_t> probability_class(const SourceRaster& source,
                                              std::optional<std::int32_t> class_count) {
  const std::string name = source.path.filename().string();
  if (const auto kriged = numbered_file_number(name, KRIGED_PROBABILITY_BASE)) return *kriged;
  const auto number = numbered_file_number(name, PROBABILITY_BASE);
  if (!number || *number < 1) return std::nullopt;
  if (!class_count || *class_count < 1 || *number <= *class_count) return *number;
  return (*number - 1) % *class_count + 1;
}

// The description and metadata of a probability raster's band: the class's
// name and the code it is written with in the class rasters, and its number
// in the run.
BandLabel probability_label(const SourceRaster& source, const ClassTable& classes,
                            std::optional<std::int32_t> class_count) {
  const std::optional<std::int32_t> k = probability_class(source, class_count);
  if (!k) return {"probability of the most probable class", {}};
  const auto recoded = classes.recode.find(*k);
  const std::int32_t code = recoded == classes.recode.end() ? *k : recoded->second;
  const auto entry = std::find_if(classes.entries.begin(), classes.entries.end(),
                                  [&](const ClassEntry& e) { return e.code == code; });
  const std::string name =
      entry != classes.entries.end() ? entry->name : "class " + std::to_string(*k);
  return {"probability of " + name + " (code " + std::to_string(code) + ")",
          {"CLASS_NAME=" + name, "CLASS_CODE=" + std::to_string(code),
           "CLASS_NUMBER=" + std::to_string(*k)}};
}

[[noreturn]] void changed_meanwhile(const SourceRaster& source) {
  throw RunError(source.path.string() +
                 ": changed while it was being exported (it reads differently the second "
                 "time); nothing written");
}

// Writes the files of one source into the staging directory, reading the
// source once more a row at a time and handing each row to every format;
// returns their names (every staged name that starts with the source's stem
// and a dot: stems are distinct file names of one directory, so none is
// another's).
std::vector<std::string> stage_outputs(const SourceRaster& source, const SourceScan& scan,
                                       const ExportOptions& options, const std::string& crs_wkt,
                                       const tools::RunGeoreference* run,
                                       const StudyArea* study_area, const ClassTable& classes,
                                       std::optional<std::int32_t> class_count,
                                       const StagingDirectory& staging) {
  const std::string stem = stem_of(source);
  const std::string source_name = source.path.filename().string();
  const FieldCodes written_code = written_codes(classes);
  tools::read_raster_rows(source.path, [&](tools::RasterRowReader& reader) {
    if (reader.header() != scan.written_header) changed_meanwhile(source);
    const tools::RasterHeader& header = scan.header;
    // The next row, which must be there and as wide as the first time.
    const auto next_row = [&](auto& cells, auto read_row) {
      if (reader.at_end()) changed_meanwhile(source);
      (reader.*read_row)(cells);
      if (reader.header().columns != header.columns) changed_meanwhile(source);
    };
    Georeference place = place_raster(header, options, crs_wkt);
    if (run != nullptr) place_by_run(place, header.rows, *run, options);
    const bool classes_kind = source.kind == tools::RasterKind::integer;
    std::optional<GeotiffWriter> tiff;
    if (options.write_geotiff && classes_kind) {
      tiff.emplace(staging / (stem + ".tif"), header.columns, header.rows, place, classes,
                   source_name);
    } else if (options.write_geotiff) {
      tiff.emplace(staging / (stem + ".tif"), header.columns, header.rows, place, source_name,
                   probability_label(source, classes, class_count));
    }
    std::optional<AsciiGridWriter> ascii;
    if (options.write_ascii) {
      ascii.emplace(staging / (stem + ".asc"), header.columns, header.rows, place,
                    classes_kind ? class_nodata(classes) : EXPORT_NODATA);
    }
    const auto write = [&](const auto& cells) {
      if (tiff) tiff->write_row(std::span(cells));
      if (ascii) ascii->write_row(std::span(cells));
    };
    if (classes_kind) {
      std::vector<std::optional<std::int32_t>> row;
      while (reader.rows_read() < header.rows) {
        next_row(row, &tools::RasterRowReader::read_integer_row);
        mask_class_row(row, reader.rows_read(), study_area);
        for (auto& cell : row) {
          if (!cell) continue;
          // A code the first reading did not find may not fit the file's type.
          if (!scan.codes[field_code_index(*cell)]) changed_meanwhile(source);
          cell = written_code[field_code_index(*cell)];
        }
        write(row);
      }
    } else {
      std::vector<double> values;
      std::vector<std::optional<double>> row;
      while (reader.rows_read() < header.rows) {
        next_row(values, &tools::RasterRowReader::read_real_row);
        mask_probability_row(values, reader.rows_read(), study_area, row);
        write(row);
      }
    }
    if (!reader.at_end()) changed_meanwhile(source);
    if (tiff) tiff->finish();
    if (ascii) ascii->finish();
  });
  if (options.write_ascii && !crs_wkt.empty()) {
    create_new_file(staging / (stem + ".prj"), crs_as_prj(crs_wkt));
  }
  // Whatever GDAL wrote beside the main file is part of the set.
  std::vector<std::string> produced;
  for (const auto& entry : std::filesystem::directory_iterator(staging.path())) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(stem + ".")) produced.push_back(name);
  }
  std::sort(produced.begin(), produced.end());
  return produced;
}

std::string joined(const std::vector<std::string>& names) {
  std::string list;
  for (const std::string& name : names) list += (list.empty() ? "" : ", ") + name;
  return list;
}

bool is_realization(const SourceRaster& source) {
  return numbered_file_number(source.path.filename().string(), REALIZATION_BASE).has_value();
}

bool is_class_probability(const SourceRaster& source) {
  return numbered_file_number(source.path.filename().string(), PROBABILITY_BASE).has_value();
}

// The stack files that describe the files of `source`: an earlier export's
// stack beside this export's new rasters would show the earlier ones.
std::vector<std::string> stack_names(const SourceRaster& source) {
  if (is_class_probability(source)) {
    return {PROBABILITY_STACK_NAME, std::string(PROBABILITY_STACK_NAME) + ".aux.xml"};
  }
  if (is_realization(source)) return {REALIZATION_STACK_NAME};
  return {};
}

// The probability rasters of the stack in class order, each class once.
// Throws RunError when two are of one class (the files of two runs).
std::vector<const SourceRaster*> probability_bands(const std::vector<SourceRaster>& sources,
                                                   std::optional<std::int32_t> class_count) {
  std::map<std::int32_t, const SourceRaster*> by_class;
  for (const SourceRaster& source : sources) {
    if (!is_class_probability(source)) continue;
    const std::optional<std::int32_t> k = probability_class(source, class_count);
    if (!k) continue;
    const auto [earlier, fresh] = by_class.emplace(*k, &source);
    if (!fresh) {
      throw RunError("--stack: " + earlier->second->path.string() + " and " + source.path.string() +
                     " are both of class " + std::to_string(*k) +
                     " (the directory holds the files of more than one run); export the files "
                     "of one run; nothing written");
    }
  }
  std::vector<const SourceRaster*> bands;
  bands.reserve(by_class.size());
  for (const auto& [k, source] : by_class) bands.push_back(source);
  return bands;
}

// Writes the stacks of --stack into the staging folder from the GeoTIFFs
// staged there, and counts them among the files written.
void write_stacks(const std::vector<SourceRaster>& sources,
                  const std::vector<const SourceRaster*>& probabilities,
                  const StagingDirectory& staging, const std::filesystem::path& input,
                  std::set<std::string>& produced,
                  std::vector<std::pair<std::filesystem::path, std::string>>& written) {
  const auto staged_tiff = [&](const SourceRaster& source) {
    return staging / (stem_of(source) + ".tif");
  };
  const auto add_produced = [&](const std::string& main) {
    for (const auto& entry : std::filesystem::directory_iterator(staging.path())) {
      const std::string name = entry.path().filename().string();
      if (name == main || name.starts_with(main + ".")) {
        produced.insert(name);
        written.emplace_back(input, name);
      }
    }
  };
  if (!probabilities.empty()) {
    std::vector<std::filesystem::path> bands;
    bands.reserve(probabilities.size());
    for (const SourceRaster* source : probabilities) bands.push_back(staged_tiff(*source));
    write_probability_stack(staging / PROBABILITY_STACK_NAME, bands);
    add_produced(PROBABILITY_STACK_NAME);
  }
  std::vector<const SourceRaster*> realizations;
  for (const SourceRaster& source : sources) {
    if (is_realization(source)) realizations.push_back(&source);
  }
  std::sort(realizations.begin(), realizations.end(),
            [](const SourceRaster* a, const SourceRaster* b) { return a->path < b->path; });
  if (!realizations.empty()) {
    std::vector<std::filesystem::path> files;
    files.reserve(realizations.size());
    for (const SourceRaster* source : realizations) files.push_back(staged_tiff(*source));
    write_realization_stack(staging / REALIZATION_STACK_NAME, files);
    add_produced(REALIZATION_STACK_NAME);
  }
}

// Name of the folder an export writes into by default, in the directory of
// the rasters.
constexpr const char* DEFAULT_OUTPUT_FOLDER = "gis";

// The folder the export's files make: --output-dir, else "gis" beside the
// rasters; written without a trailing separator, so that its parent is the
// directory that holds it.
std::filesystem::path output_folder(const ExportOptions& options) {
  std::filesystem::path folder =
      options.output_dir.value_or(input_directory(options) / DEFAULT_OUTPUT_FOLDER);
  if (!folder.has_filename() && folder.has_parent_path()) folder = folder.parent_path();
  // A folder named through a link is the user's choice: the folder it leads
  // to is replaced, never the link.
  std::error_code error;
  if (std::filesystem::is_symlink(folder, error) && std::filesystem::is_directory(folder, error)) {
    folder = std::filesystem::canonical(folder, error);
  }
  return folder;
}

std::filesystem::path folder_parent(const std::filesystem::path& folder) {
  const std::filesystem::path parent = folder.parent_path();
  return parent.empty() ? std::filesystem::path(".") : parent;
}

bool same_entry(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code error;
  return std::filesystem::equivalent(a, b, error) && !error;
}

// Refuses, before anything is read, an output folder that cannot be placed
// whole: a missing parent, a file of that name, the run directory or the
// working directory (which the export's rename would move away from under
// the user), or a folder holding a folder, which cannot be carried into the
// new set.
void check_output_folder(const std::filesystem::path& folder, const ExportOptions& options) {
  std::error_code error;
  const std::filesystem::path parent = folder_parent(folder);
  if (!std::filesystem::is_directory(parent, error)) {
    throw RunError(folder.string() + ": cannot be made: the directory " + parent.string() +
                   " does not exist");
  }
  const auto status = std::filesystem::status(folder, error);
  if (!std::filesystem::exists(status)) return;
  if (!std::filesystem::is_directory(status)) {
    throw RunError(folder.string() + ": exists and is not a folder; nothing written");
  }
  const std::string own =
      ": the export places its files as one folder, which takes this one's place; give "
      "--output-dir a folder of its own";
  if (same_entry(folder, input_directory(options))) {
    throw RunError(folder.string() + ": is the directory of the rasters" + own);
  }
  if (same_entry(folder, ".")) {
    throw RunError(folder.string() + ": is the working directory" + own);
  }
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.is_directory(error) && !entry.is_symlink(error)) {
      const std::string name = entry.path().filename().string();
      std::string message = folder.string() + ": holds the folder " + name;
      message += own;
      message += " (or move " + name + " out)";
      throw RunError(message);
    }
  }
}

// Places the staged set as `folder`. A new folder is the staging folder
// renamed. An existing one is replaced in one exchange of names, after the
// staging folder has received a hard link of each file of it that the export
// does not write (or, with --force, replace as stale), so that the earlier
// files the export leaves alone stay. The earlier folder, under the staging
// name after the exchange, is then removed, unless it holds a file that
// came in meanwhile, which stays there with a warning.
void place_output_folder(StagingDirectory& staging, const std::filesystem::path& folder,
                         const std::set<std::string>& produced, const std::set<std::string>& stale,
                         bool force, std::ostream& warnings) {
  std::error_code error;
  if (!std::filesystem::exists(std::filesystem::symlink_status(folder, error))) {
    staging.flush();
    try {
      staging.become_folder(folder);
    } catch (const NameTaken&) {
      throw RunError(folder.string() +
                     ": was made by another program while the export ran; "
                     "nothing written");
    }
    return;
  }
  std::vector<std::string> carried;
  std::vector<std::string> taken;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    const bool replaced = produced.contains(name) || (force && stale.contains(name));
    if (replaced && !force) taken.push_back(entry.path().string());
    if (replaced) continue;
    const auto status = entry.symlink_status();
    std::error_code carry_error;
    if (std::filesystem::is_symlink(status)) {
      std::filesystem::copy_symlink(entry.path(), staging / name, carry_error);
    } else if (std::filesystem::is_regular_file(status)) {
      std::filesystem::create_hard_link(entry.path(), staging / name, carry_error);
    } else {
      throw RunError(entry.path().string() +
                     ": is neither a file nor a link, and cannot be carried into the new set "
                     "of files; nothing written");
    }
    if (carry_error) {
      throw RunError(entry.path().string() + ": cannot be carried into the new set of files (" +
                     carry_error.message() + "); nothing written");
    }
    carried.push_back(name);
  }
  if (!taken.empty()) {
    throw RunError("output exists, nothing written (use --force to replace): " + joined(taken));
  }
  staging.flush();
  staging.exchange_with_folder(folder);
  // The staging name now holds the earlier folder: whatever it holds that
  // was neither carried nor replaced came in during the exchange.
  std::vector<std::string> newcomers;
  for (const auto& entry : std::filesystem::directory_iterator(staging.path())) {
    const std::string name = entry.path().filename().string();
    const bool replaced = produced.contains(name) || (force && stale.contains(name));
    const bool was_carried = std::find(carried.begin(), carried.end(), name) != carried.end() &&
                             (std::filesystem::is_symlink(entry.symlink_status()) ||
                              same_entry(entry.path(), folder / name));
    if (!replaced && !was_carried) newcomers.push_back(name);
  }
  if (!newcomers.empty()) {
    const std::filesystem::path kept = staging.path();
    staging.keep();
    report_warning(warnings, kept.string() + ": holds the earlier " + folder.string() +
                                 ", kept because " + joined(newcomers) +
                                 " came into it while the export ran; take what you need from "
                                 "it, then delete it");
  }
}

}  // namespace

std::vector<SourceRaster> find_sources(const ExportOptions& options) {
  std::vector<SourceRaster> sources;
  std::error_code error;
  if (std::filesystem::is_directory(options.input, error)) {
    std::filesystem::directory_iterator entries(options.input, error);
    for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
      const std::filesystem::path& path = entries->path();
      const auto kind = tools::raster_kind_of(path);
      if (!kind) continue;
      // A link named like a raster whose file is gone is the user's to see,
      // whatever the order in which the directory lists it.
      std::error_code status_error;
      const auto status = std::filesystem::status(path, status_error);
      if (status.type() == std::filesystem::file_type::not_found &&
          std::filesystem::is_symlink(std::filesystem::symlink_status(path, status_error))) {
        throw RunError(path.string() + ": is a symbolic link to " +
                       std::filesystem::read_symlink(path, status_error).string() +
                       ", which does not exist");
      }
      if (std::filesystem::is_regular_file(status)) sources.push_back({path, *kind});
    }
    if (error) {
      throw RunError(options.input.string() + ": cannot list the directory: " + error.message());
    }
    std::sort(sources.begin(), sources.end(),
              [](const SourceRaster& a, const SourceRaster& b) { return a.path < b.path; });
    if (sources.empty()) {
      throw RunError(options.input.string() +
                     ": holds no REALIZnn.TXT, PROBABnn.TXT, OPCON.TXT or maxprob.TXT");
    }
    return sources;
  }
  if (!std::filesystem::exists(options.input, error)) {
    throw RunError(options.input.string() + ": no such file or directory");
  }
  const auto kind = options.kind ? options.kind : tools::raster_kind_of(options.input);
  if (!kind) {
    throw RunError(options.input.string() +
                   ": the name tells neither a class nor a probability raster; give --kind");
  }
  sources.push_back({options.input, *kind});
  return sources;
}

std::vector<std::string> output_names(const SourceRaster& source, const ExportOptions& options) {
  const std::string stem = stem_of(source);
  std::vector<std::string> names;
  if (options.write_geotiff) {
    names.push_back(stem + ".tif");
    names.push_back(stem + ".tif.aux.xml");
  }
  if (options.write_ascii) {
    names.push_back(stem + ".asc");
    names.push_back(stem + ".prj");
    names.push_back(stem + ".asc.aux.xml");
  }
  return names;
}

void run_export(const ExportOptions& options, std::ostream& out, std::ostream& warnings) {
  start_gdal();
  const std::vector<SourceRaster> sources = find_sources(options);
  const std::filesystem::path target = output_folder(options);
  check_output_folder(target, options);
  const std::optional<tools::RunGeoreference> run = load_run_georeference(options);
  const std::string crs_wkt = options.crs.empty() && run ? run->crs_wkt : resolve_crs(options.crs);
  if (options.crs.empty() && run && !crs_wkt.empty()) check_sidecar_crs(crs_wkt, options);
  std::optional<std::vector<LegendEntry>> legend;
  if (options.legend_file) legend = read_legend(options.legend_file->string());
  const std::optional<StudyArea> study_area = load_study_area(options);

  // Check every input and every output name before writing anything, and
  // gather the class codes so that all class rasters share one legend.
  std::set<std::int32_t> codes;
  std::vector<std::string> taken;
  std::vector<SourceScan> scans;
  std::vector<std::string> taken_stacks;
  const auto grid = run_grid(options);
  const std::optional<std::int32_t> class_count =
      grid ? std::optional(grid->class_count) : std::nullopt;
  const std::vector<const SourceRaster*> stacked_probabilities =
      options.stack ? probability_bands(sources, class_count) : std::vector<const SourceRaster*>{};
  if (run) check_georeference_fits(*run, options, study_area ? &*study_area : nullptr, grid);
  for (const SourceRaster& source : sources) {
    scans.push_back(scan_source(source, study_area ? &*study_area : nullptr));
    const tools::RasterHeader& header = scans.back().header;
    // A count of 10000 or more is asterisks in the header, and the rows
    // alone tell it: a file cut at a line end would pass for a smaller one.
    const tools::RasterHeader& written = scans.back().written_header;
    if (grid && (written.columns == 0 || written.rows == 0) &&
        (header.columns != grid->columns || header.rows != grid->rows)) {
      throw RunError(source.path.string() + ": has " + std::to_string(header.columns) + " x " +
                     std::to_string(header.rows) +
                     " cells as its rows tell (its header has no room for the count), but " +
                     std::string(PARAMETER_FILE_NAME) + " gives " + std::to_string(grid->columns) +
                     " x " + std::to_string(grid->rows) +
                     ": the file is cut short or of another run; nothing written");
    }
    for (std::size_t index = 0; index < tools::FIELD_CODE_COUNT; ++index) {
      if (scans.back().codes[index]) {
        codes.insert(static_cast<std::int32_t>(index) + tools::SMALLEST_FIELD_CODE);
      }
    }
    if (study_area && (study_area->columns < header.columns || study_area->rows < header.rows)) {
      report_warning(warnings, source.path.string() + " has " + std::to_string(header.columns) +
                                   " x " + std::to_string(header.rows) +
                                   " cells, the sample raster " +
                                   std::to_string(study_area->columns) + " x " +
                                   std::to_string(study_area->rows) +
                                   ": the cells beyond the sample raster were never simulated and "
                                   "are exported as no data");
    } else if (study_area &&
               (study_area->columns != header.columns || study_area->rows != header.rows)) {
      report_warning(warnings, source.path.string() + " has " + std::to_string(header.columns) +
                                   " x " + std::to_string(header.rows) +
                                   " cells, the sample raster " +
                                   std::to_string(study_area->columns) + " x " +
                                   std::to_string(study_area->rows) +
                                   ": only the sample raster's cells within the raster are used");
    }
    if (!options.force) {
      std::vector<std::string> names = output_names(source, options);
      for (const std::string& name : stack_names(source)) {
        if (std::find(taken_stacks.begin(), taken_stacks.end(), name) != taken_stacks.end()) {
          continue;
        }
        taken_stacks.push_back(name);
        names.push_back(name);
      }
      for (const std::string& name : existing_names(target, names)) {
        taken.push_back((target / name).string());
      }
    }
  }
  if (!taken.empty()) {
    throw RunError("output exists, nothing written (use --force to replace): " + joined(taken));
  }
  const bool masked_sources = std::any_of(sources.begin(), sources.end(), needs_study_area);
  if (!study_area && masked_sources) {
    report_warning(warnings, "no sample raster (" + std::string(SAMPLE_FILE_NAME) +
                                 " beside the rasters, or --samples): cells outside the study area "
                                 "cannot be told apart in the probability rasters and OPCON.TXT "
                                 "and are exported as written (probability 0, class 1)");
  }
  // An imported run's classes are written with the source's own codes and
  // names unless a legend is given.
  const bool source_classes = run && !legend && !run->classes.empty();
  const ClassTable classes =
      source_classes ? source_class_table(codes, *run) : build_class_table(codes, legend);
  if (run) {
    out << "placed by " << (input_directory(options) / tools::GEOREFERENCE_FILE_NAME).string()
        << (source_classes ? ", classes written with their source codes" : "") << "\n";
  }
  const bool class_sources = std::any_of(
      sources.begin(), sources.end(),
      [](const SourceRaster& source) { return source.kind == tools::RasterKind::integer; });
  if (class_sources && class_nodata(classes) != EXPORT_NODATA) {
    warnings << "catfield-export: warning: a class is written with the code " << EXPORT_NODATA
             << ", so the class rasters mark no data with " << class_nodata(classes)
             << " instead\n";
  }
  for (const std::int32_t code : classes.unnamed) {
    report_warning(warnings, "class " + std::to_string(code) +
                                 " has no name in the legend; it is named \"class " +
                                 std::to_string(code) + "\"");
  }
  // Every file of the export is written into one staging folder beside the
  // output folder, which then takes the output folder's place in one rename:
  // a GIS sees the earlier set or the new one, never a mix, whenever the
  // export stops.
  StagingDirectory staging(folder_parent(target), ".catfield-export-",
                           StagingDirectory::Access::as_new_folder);
  std::set<std::string> produced;
  std::set<std::string> stale;
  std::vector<std::pair<std::filesystem::path, std::string>> written;
  for (std::size_t index = 0; index < sources.size(); ++index) {
    const SourceRaster& source = sources[index];
    std::vector<std::string> staged;
    try {
      staged = stage_outputs(source, scans[index], options, crs_wkt, run ? &*run : nullptr,
                             study_area ? &*study_area : nullptr, classes, class_count, staging);
    } catch (const RunError& failure) {
      // A file being written is named where it was to go: the hidden
      // staging folder means nothing to the user.
      std::string message = failure.what();
      const std::string hidden = staging.path().string();
      for (auto at = message.find(hidden); at != std::string::npos;
           at = message.find(hidden, at + target.string().size())) {
        message.replace(at, hidden.size(), target.string());
      }
      throw RunError(message);
    }
    for (const std::string& name : staged) {
      produced.insert(name);
      written.emplace_back(source.path, name);
    }
    for (const std::string& name : output_names(source, options)) stale.insert(name);
    for (const std::string& name : stack_names(source)) stale.insert(name);
  }
  if (options.stack) {
    write_stacks(sources, stacked_probabilities, staging, options.input, produced, written);
  }
  place_output_folder(staging, target, produced, stale, options.force, warnings);
  for (const auto& [source, name] : written) {
    out << source.string() << " -> " << (target / name).string() << "\n";
  }
}

}  // namespace catfield::export_tool
