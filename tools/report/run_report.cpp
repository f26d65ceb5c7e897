/*
 * Gathers what the report needs to know of one run directory into a single RunReport, which
 * load_run fills step by step and returns. The parameters and the sample raster come first,
 * because the readers after them check their files against that grid size and class count or take
 * their defaults from it. Realizations follow; each leaves a name and a fingerprint at the same
 * index, and later steps use these to identify the generator, find repeated maps and explain
 * absent summary files. Files that contradict the parameters mostly stop the load with a RunError,
 * while many absent ones only add a sentence to the report's notes. Class styles and the
 * georeference are settled last, just before the reference map that is read with them.
 */
#include "run_report.h"

#include <algorithm>
#include <functional>
#include <istream>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "core/file_names.h"
#include "core/generator_seed.h"
#include "core/limits.h"
#include "core/realization_fingerprint.h"
#include "core/run_error.h"
#include "core/usable_cpus.h"
#include "input/input_file.h"
#include "input/input_warnings.h"
#include "input/parameter_file.h"
#include "input/sample_file.h"
#include "output/generator_record.h"
#include "progress_line.h"

namespace catfield::report {
namespace {

namespace fs = std::filesystem;

// The two paths are compared as they are spelled, without asking the file system. A file named
// through another spelling of the run directory therefore keeps its whole path in messages and
// notes.
std::string display_name(const fs::path& path, const fs::path& directory) {
  return path.parent_path() == directory ? path.filename().string() : path.string();
}

// Hands the file to `parse` through the one opener of input files, which
// names the file for every way that fails (a directory among them).
void read_input(const fs::path& path, const std::function<void(std::istream&)>& parse) {
  read_input_file(path.string(), parse);
}

// Compares the raster's size with the simulation grid, which may be larger than the sample raster.
// Callers run it straight after reading a file, before the cells are checked or stored, so later
// steps can rely on every stored raster having the grid's columns and rows.
void check_header(const tools::RasterHeader& header, const std::string& name,
                  const SimulationParameters& parameters) {
  if (header.columns == parameters.grid_columns && header.rows == parameters.grid_rows) return;
  throw RunError(name + ": the header gives " + std::to_string(header.columns) + " columns and " +
                 std::to_string(header.rows) + " rows, but PARAMETERS.TXT gives " +
                 std::to_string(parameters.grid_columns) + " columns and " +
                 std::to_string(parameters.grid_rows) +
                 " rows: the file does not belong to this run");
}

// True for a valid realization; throws for a code that no realization of this
// run can hold (0 beyond the sample raster, a class, or K + 1 for a failed
// draw).
bool check_realization_codes(const tools::IntegerRaster& raster, const std::string& name,
                             std::int32_t class_count) {
  // With 3 classes, codes 0 to 3 pass, 4 makes the realization invalid, and -1 or 5 throws. The
  // scan goes on after a failed draw, so an impossible code further down is still reported.
  bool valid = true;
  for (std::int32_t row = 1; row <= raster.header.rows; ++row) {
    for (std::int32_t column = 1; column <= raster.header.columns; ++column) {
      const auto code = raster.at(column, row);
      // A cell without a value says nothing about validity and is passed over.
      if (!code) continue;
      if (*code < 0 || *code > class_count + 1) {
        throw RunError(name + ": row " + std::to_string(row) + ", column " +
                       std::to_string(column) + ": code " + std::to_string(*code) +
                       " is not a class of this run (1 to " + std::to_string(class_count) + ")");
      }
      if (*code == class_count + 1) valid = false;
    }
  }
  return valid;
}

// Lays the cells out row by row, with row 1 first and columns ascending, so the position in the
// vector alone gives a cell's place. The sizes must already have passed the limits in read_inputs,
// since they are cast to an unsigned type for the reservation.
AreaMask make_area_mask(const RunInputs& inputs) {
  AreaMask mask;
  mask.columns = inputs.parameters.grid_columns;
  mask.rows = inputs.parameters.grid_rows;
  mask.cells.reserve(static_cast<std::size_t>(mask.columns) * static_cast<std::size_t>(mask.rows));
  const std::int32_t sample_columns = inputs.sample_columns;
  const std::int32_t sample_rows = inputs.sample_rows;
  for (std::int32_t row = 1; row <= mask.rows; ++row) {
    for (std::int32_t column = 1; column <= mask.columns; ++column) {
      // The grid may reach past the sample raster, and this test must come first: it keeps the
      // lookup below within the sample raster. With a grid of 5 columns and a sample raster of 4,
      // column 5 of every row becomes not_simulated.
      if (column > sample_columns || row > sample_rows) {
        mask.cells.push_back(CellKind::not_simulated);
      } else if (inputs.sample_grid.at(column, row) == NODATA_VALUE) {
        mask.cells.push_back(CellKind::outside_study_area);
      } else {
        mask.cells.push_back(CellKind::simulated);
      }
    }
  }
  return mask;
}

// Returns inputs that are parsed, within the simulator's limits and counted, or throws. The caller
// owns the result; load_run stores it in the report, where the other readers look up the
// parameters.
std::unique_ptr<RunInputs> read_inputs(const fs::path& directory) {
  const fs::path parameters = directory / PARAMETER_FILE_NAME;
  std::error_code error;
  // The error_code overloads return false when the file system itself fails, so that case ends in
  // the same RunError as a directory that is not there.
  if (!fs::is_directory(directory, error)) {
    throw RunError(directory.string() + ": no such directory");
  }
  if (!fs::exists(parameters, error)) {
    throw RunError(directory.string() +
                   ": no catfield run here: PARAMETERS.TXT is missing (give the run directory)");
  }
  auto inputs = std::make_unique<RunInputs>();
  read_input(parameters, [&](std::istream& in) {
    parse_parameter_file(in, std::string(PARAMETER_FILE_NAME), *inputs);
  });
  const SimulationParameters& p = inputs->parameters;
  // Checked before the sample file is parsed and before anything is sized by these numbers. The
  // product is taken in 64 bits because 32 may not hold it: 50,000 x 50,000 is 2,500,000,000,
  // above the signed 32-bit maximum of 2,147,483,647.
  if (p.class_count < 1 || p.class_count > MAX_CATEGORIES || p.grid_columns < 1 ||
      p.grid_rows < 1 ||
      static_cast<std::int64_t>(p.grid_columns) * static_cast<std::int64_t>(p.grid_rows) >
          MAX_GRID_CELLS) {
    throw RunError(std::string(PARAMETER_FILE_NAME) + ": " + std::to_string(p.class_count) +
                   " classes on " + std::to_string(p.grid_columns) + " x " +
                   std::to_string(p.grid_rows) + " cells is beyond what catfield simulates");
  }
  // Parsed into the same object as the parameters and only after them, so the parser finds the
  // run's parameters already filled in.
  read_input(directory / SAMPLE_FILE_NAME, [&](std::istream& in) {
    parse_sample_file(in, std::string(SAMPLE_FILE_NAME), *inputs);
  });
  // Needs the sample raster, so it comes after both files are parsed.
  count_study_area_cells(*inputs);
  return inputs;
}

// True when the directory holds any file that the end of a run writes.
bool has_summary_files(const fs::path& directory) {
  // One file is enough for true. The answer separates a run whose realization files were not kept
  // from a directory in which no run has written results.
  std::error_code error;
  for (const std::string_view name :
       {MOST_PROBABLE_FILE_NAME, MAX_PROBABILITY_FILE_NAME, PROPORTIONS_FILE_NAME}) {
    if (fs::exists(directory / name, error)) return true;
  }
  return !find_numbered_files(directory, PROBABILITY_BASE).empty();
}

// A positive thread count from the options wins; zero or a negative number means as many threads
// as there are usable CPUs.
std::int32_t worker_count(const ReportOptions& options) {
  if (options.threads > 0) return options.threads;
  return usable_cpu_count();
}

void read_realizations(const ReportOptions& options, RunReport& report, std::ostream& progress) {
  const SimulationParameters& p = report.inputs->parameters;
  // Files named in the options are taken as given, in their order, and the directory is searched
  // only when none are named. The flag remembers which of the two happened, for the wording of the
  // note below.
  std::vector<fs::path> files = options.realization_files;
  const bool found = files.empty();
  if (found) files = find_numbered_files(report.run_directory, REALIZATION_BASE);
  // The lag defaults to the run's search radius and is held between 1 and MAX_LAG, so a radius of
  // 0 still counts lag 1.
  const std::int32_t max_lag =
      std::clamp(options.max_lag.value_or(p.search_radius), std::int32_t{1}, MAX_LAG);
  // Set up before the early return below, so that a run without realization files still carries
  // counts sized for its classes, with nothing added to them.
  report.transitions = TransitionCounts(p.class_count, max_lag);
  if (files.empty()) {
    // A run made with --no-realization-files leaves its summary files alone.
    if (!has_summary_files(report.run_directory)) {
      throw RunError(report.run_directory.string() +
                     ": no realization files (REALIZnn.TXT): catfield has not run here");
    }
    report.notes.push_back(
        "There are no realization files (REALIZnn.TXT): the run was made with "
        "--no-realization-files, or they were moved away. The report shows the summary files; "
        "realization maps and the transition probabilities the realizations reproduce are "
        "left out.");
    return;
  }
  // On a large raster with a long radius the counting takes seconds per
  // realization: shared among the cores, and its progress shown.
  const std::int32_t threads = worker_count(options);
  ProgressLine shown(progress, "counting the transitions of " + std::to_string(files.size()) +
                                   (files.size() == 1 ? " realization" : " realizations") +
                                   " (lags 1 to " + std::to_string(max_lag) + ")");
  // Names and fingerprints are appended once per file, valid or not, so index i means the same
  // realization in both lists. identify_generator and flag_identical_realizations depend on that.
  for (std::size_t index = 0; index < files.size(); ++index) {
    const fs::path& file = files[index];
    const std::string name = display_name(file, report.run_directory);
    tools::IntegerRaster raster = tools::read_integer_raster(file);
    report.paths_read.push_back(file);
    // Size first, then codes: a file of another grid is refused for its size before any of its
    // cells is judged.
    check_header(raster.header, name, p);
    const bool valid = check_realization_codes(raster, name, p.class_count);
    report.realization_names.push_back(name);
    RealizationFingerprint fingerprint;
    // Every cell enters the fingerprint, those without a value as NODATA_VALUE. The result is
    // later compared with the fingerprints in GENERATOR.TXT, so changing what is added here, or
    // its order, could break that match.
    for (const std::optional<std::int32_t>& cell : raster.cells) {
      fingerprint.add(cell.value_or(NODATA_VALUE));
    }
    report.realization_fingerprints.push_back(fingerprint.value());
    // A realization with a failed draw adds nothing to the transition counts, but it keeps its
    // name and fingerprint and can still be shown as a map.
    if (valid) {
      add_transition_pairs(raster, report.transitions, threads, [&](double done) {
        // Turns progress within one file into progress over all of them: halfway through the
        // second of 4 files gives (1 + 0.5) / 4 = 0.375.
        shown.update((static_cast<double>(index) + done) / static_cast<double>(files.size()));
      });
    } else {
      report.invalid_realization_names.push_back(name);
    }
    // Keeps the first rasters, up to the number of maps asked for; the others are freed at the end
    // of their turn. The raster is moved away here, so anything that reads its cells must come
    // before this. std::cmp_less compares the values correctly even if one side is signed.
    if (std::cmp_less(report.shown_realizations.size(), options.realization_maps)) {
      report.shown_realizations.push_back({name, std::move(raster)});
    }
    // Brings the display to the end of this file's share also when the realization was invalid and
    // nothing was counted.
    shown.update(static_cast<double>(index + 1) / static_cast<double>(files.size()));
  }
  shown.finish();

  // The file list is not empty at this point and each file added a name, so front and back exist.
  const std::string range =
      report.realization_names.size() == 1
          ? report.realization_names.front()
          : report.realization_names.front() + " to " + report.realization_names.back();
  report.notes.push_back(
      "The realizations are the " + std::to_string(files.size()) + " files " + range +
      (found ? ", every REALIZnn.TXT found in the run directory. "
             : ", as named on the command line. ") +
      "The simulator does not record which REALIZnn.TXT files a run wrote (each realization "
      "takes the lowest free number), so the report takes the files it is given; where a "
      "directory holds several runs, name the files of one run with --realization.");
  // A different number of files is only noted. The counts and the later steps go by the files
  // actually taken, not by the number in the parameters.
  if (std::cmp_not_equal(files.size(), p.realization_count)) {
    report.notes.push_back("PARAMETERS.TXT asks for " + std::to_string(p.realization_count) +
                           " realizations, but " + std::to_string(files.size()) +
                           " realization files are taken.");
  }
  if (!report.invalid_realization_names.empty()) {
    report.notes.push_back(std::to_string(report.invalid_realization_names.size()) +
                           " realization(s) hold failed draws and are left out of the "
                           "reproduced transition probabilities, as the simulator leaves them "
                           "out of its statistics.");
  }
}

// "A, B and C".
std::string listed(const std::vector<std::string>& names) {
  // The word "and" stands only before the last name, so two names give "A and B"; one name comes
  // back unchanged and an empty list gives an empty text.
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += i + 1 == names.size() ? " and " : ", ";
    text += names[i];
  }
  return text;
}

// Must run after read_realizations, because the notes at its end depend on which realizations were
// found and which of them were valid.
void read_summaries(const ReportOptions& options, RunReport& report) {
  const SimulationParameters& p = report.inputs->parameters;
  const fs::path& directory = report.run_directory;
  // The summary files that are not here, by name.
  std::vector<std::string> missing;

  std::vector<fs::path> probability_files = options.probability_files;
  if (probability_files.empty())
    probability_files = find_numbered_files(directory, PROBABILITY_BASE);
  // Probability files are taken as a full set or not at all. Position stands for the class, so
  // with 4 classes a set of 3 or 5 files could not be assigned and stops the report.
  if (!probability_files.empty() && std::cmp_not_equal(probability_files.size(), p.class_count)) {
    throw RunError(directory.string() + ": " + std::to_string(probability_files.size()) +
                   " probability files (PROBABnn.TXT) for " + std::to_string(p.class_count) +
                   " classes: name the files of this run, class 1 first, with --probability");
  }
  for (const fs::path& file : probability_files) {
    const std::string name = display_name(file, directory);
    tools::RealRaster raster = tools::read_real_raster(file);
    report.paths_read.push_back(file);
    check_header(raster.header, name, p);
    report.class_probabilities.push_back({name, std::move(raster)});
  }
  // Held apart from the list of missing names, since a run may leave out its probability files on
  // request, whereas the absence of a summary file means that the run did not end normally.
  const bool probabilities_missing = probability_files.empty();

  std::error_code error;
  // The optional rasters here share one order: read, record the path, check against the
  // parameters, then move into the report. A file that fails a check throws before it is stored.
  if (fs::exists(directory / MOST_PROBABLE_FILE_NAME, error)) {
    tools::IntegerRaster raster = tools::read_integer_raster(directory / MOST_PROBABLE_FILE_NAME);
    report.paths_read.push_back(directory / MOST_PROBABLE_FILE_NAME);
    check_header(raster.header, std::string(MOST_PROBABLE_FILE_NAME), p);
    // Called for the exception on an impossible code; the returned validity is not used, as it
    // matters only for realizations.
    check_realization_codes(raster, std::string(MOST_PROBABLE_FILE_NAME), p.class_count);
    report.most_probable =
        NamedRaster<tools::IntegerRaster>{std::string(MOST_PROBABLE_FILE_NAME), std::move(raster)};
  } else {
    missing.emplace_back(MOST_PROBABLE_FILE_NAME);
  }
  if (fs::exists(directory / MAX_PROBABILITY_FILE_NAME, error)) {
    tools::RealRaster raster = tools::read_real_raster(directory / MAX_PROBABILITY_FILE_NAME);
    report.paths_read.push_back(directory / MAX_PROBABILITY_FILE_NAME);
    check_header(raster.header, std::string(MAX_PROBABILITY_FILE_NAME), p);
    report.max_probability =
        NamedRaster<tools::RealRaster>{std::string(MAX_PROBABILITY_FILE_NAME), std::move(raster)};
  } else {
    missing.emplace_back(MAX_PROBABILITY_FILE_NAME);
  }
  // The kriged map is read only when the run made one.
  if (fs::exists(directory / KRIGED_CLASS_FILE_NAME, error)) {
    // If the kriged files are absent, their fields stay unset and nothing is added to the missing
    // names, so a run without kriging gets no note about them.
    tools::IntegerRaster raster = tools::read_integer_raster(directory / KRIGED_CLASS_FILE_NAME);
    report.paths_read.push_back(directory / KRIGED_CLASS_FILE_NAME);
    check_header(raster.header, std::string(KRIGED_CLASS_FILE_NAME), p);
    check_realization_codes(raster, std::string(KRIGED_CLASS_FILE_NAME), p.class_count);
    report.kriged_class =
        NamedRaster<tools::IntegerRaster>{std::string(KRIGED_CLASS_FILE_NAME), std::move(raster)};
  }
  if (fs::exists(directory / KRIGED_MAX_FILE_NAME, error)) {
    tools::RealRaster raster = tools::read_real_raster(directory / KRIGED_MAX_FILE_NAME);
    report.paths_read.push_back(directory / KRIGED_MAX_FILE_NAME);
    check_header(raster.header, std::string(KRIGED_MAX_FILE_NAME), p);
    report.kriged_max_probability =
        NamedRaster<tools::RealRaster>{std::string(KRIGED_MAX_FILE_NAME), std::move(raster)};
  }
  if (fs::exists(directory / KRIGING_CHECK_FILE_NAME, error)) {
    report.paths_read.push_back(directory / KRIGING_CHECK_FILE_NAME);
    read_input(directory / KRIGING_CHECK_FILE_NAME, [&](std::istream& in) {
      std::string line;
      while (std::getline(in, line)) {
        // std::getline cuts at the line feed only, so a file with Windows line ends leaves a
        // carriage return on each line. It is removed before the test for emptiness, so that blank
        // lines of such files are dropped too.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) report.kriging_check.push_back(line);
      }
    });
  }
  if (fs::exists(directory / PROPORTIONS_FILE_NAME, error)) {
    report.paths_read.push_back(directory / PROPORTIONS_FILE_NAME);
    read_input(directory / PROPORTIONS_FILE_NAME, [&](std::istream& in) {
      report.proportions =
          parse_proportions_file(in, std::string(PROPORTIONS_FILE_NAME), p.class_count);
    });
  } else {
    missing.emplace_back(PROPORTIONS_FILE_NAME);
  }
  // The order of these branches decides which explanation is given. When every realization is
  // invalid, that alone explains the absent files, so it is tested before the general case of an
  // unfinished run. The last two branches are reached only when no summary file is missing, and
  // differ in whether realization files exist. The test for a non-empty list keeps 0 invalid out
  // of 0 realizations from counting as "none valid".
  if ((!missing.empty() || probabilities_missing) && !report.realization_names.empty() &&
      report.invalid_realization_names.size() == report.realization_names.size()) {
    // The simulator writes no end-of-run file when no realization is valid.
    report.notes.push_back(
        "No realization is valid: every one holds a failed draw, so the run ended without "
        "probability and summary files (PROBABnn.TXT, OPCON.TXT, maxprob.TXT, "
        "proportions.txt), as the simulator does when no realization is valid. Their parts of "
        "the report are left out; the legend and the maps show where the draws failed.");
  } else if (!missing.empty()) {
    // Added only here, at the front, so the sentence names the probability files first:
    // "PROBABnn.TXT, OPCON.TXT and proportions.txt" if those are absent.
    if (probabilities_missing) missing.insert(missing.begin(), "PROBABnn.TXT");
    report.notes.push_back("Some end-of-run files (" + listed(missing) +
                           ") are missing: the run did not reach its end, and their parts of "
                           "the report are left out.");
  } else if (probabilities_missing && report.realization_names.empty()) {
    report.notes.push_back(
        "There are no probability files (PROBABnn.TXT): the run was made with "
        "--no-probability-files, or they were moved away; the class probability maps are left "
        "out.");
  } else if (probabilities_missing) {
    report.notes.push_back(
        "There are no probability files (PROBABnn.TXT): the run was made with "
        "--no-probability-files, or did not reach its end; the class probability maps are "
        "left out.");
  }
}

// The number of a numbered file as the simulator writes it: 01 to 99.
std::optional<std::int32_t> written_file_number(std::string_view name, std::string_view base) {
  // A number below 1 is treated like a name that does not match at all, so find_numbered_files
  // passes over such a file instead of failing.
  const std::optional<std::int32_t> number = numbered_file_number(name, base);
  if (!number || *number < 1) return std::nullopt;
  return number;
}

// How the page draws and names the classes, and where the grid lies: the
// georeference of an imported run when it fits the run (its sample raster's
// name and size, its class count), else the LEGEND.TXT beside the sample
// raster when it lists classes of the run, then a --legend file over either.
// A georeference or LEGEND.TXT that does not fit is said (as a warning and on
// the page) rather than shown; a --legend that does not fit stops the report.
void read_class_styles(const ReportOptions& options, RunReport& report) {
  const std::int32_t class_count = report.inputs->parameters.class_count;
  // The palette comes first, so the classes have a style even if no names are found; the sources
  // below change these styles.
  report.styles = palette_styles(class_count);
  const std::string georeference_name(tools::GEOREFERENCE_FILE_NAME);
  auto georeference = tools::find_georeference(report.run_directory);
  bool named = false;
  if (georeference) {
    report.paths_read.push_back(report.run_directory / georeference_name);
    // A georeference of other data (a training import's, say) is left out
    // whole: its place, units and names would describe another map. The
    // run's own files still make a sound report, so it is said, not fatal.
    const RunInputs& inputs = *report.inputs;
    tools::RunShape shape;
    shape.samples_path = SAMPLE_FILE_NAME;
    shape.columns = inputs.sample_columns;
    shape.rows = inputs.sample_rows;
    shape.class_count = class_count;
    // A result here is the text of the reason; no result means that the georeference fits the run.
    if (const auto misfit = tools::georeference_misfit(*georeference, shape)) {
      const std::string note = georeference_name + ": " + *misfit +
                               ": it belongs to another import, and neither its place, units "
                               "nor class names are used";
      report_warning(note);
      report.notes.push_back(note);
      // Emptying it skips the whole block below, so neither units nor names are taken. It also
      // leaves "named" false, which gives LEGEND.TXT its turn.
      georeference.reset();
    }
  }
  if (georeference) {
    report.units = describe_georeference(*georeference);
    // A georeference may fit and yet list no classes. Its units and place are then still used,
    // while the class names may come from LEGEND.TXT.
    if (!georeference->classes.empty()) {
      apply_source_classes(report.styles, georeference->classes);
      named = true;
    }
    // The move comes last because the units and class names above are still read from the local
    // value.
    report.georeference = std::move(georeference);
  }
  const fs::path run_legend = report.run_directory / "LEGEND.TXT";
  std::error_code error;
  if (!named && fs::is_regular_file(run_legend, error)) {
    // The legend is applied to a copy, which replaces the styles only if the whole file was
    // accepted. If it throws midway, the styles stay as they were instead of half changed.
    ClassStyles styles = report.styles;
    try {
      read_input(run_legend, [&](std::istream& in) { apply_legend(styles, in, "LEGEND.TXT"); });
      report.styles = std::move(styles);
      report.paths_read.push_back(run_legend);
    } catch (const RunError& fault) {
      report.notes.push_back(std::string(fault.what()) +
                             ": LEGEND.TXT is no legend of this run's classes, and its names "
                             "are not shown (give one with --legend)");
    }
  }
  // Applied last, so it overrides what the sources above have set. There is no catch here: a fault
  // in a file the user named leaves load_run as an exception.
  if (options.legend_file) {
    report.paths_read.push_back(*options.legend_file);
    read_input(*options.legend_file, [&](std::istream& in) {
      apply_legend(report.styles, in, display_name(*options.legend_file, report.run_directory));
    });
  }
}

// Does nothing unless a reference file is given. It passes on the styles and the georeference, so
// read_class_styles must have finished first.
void read_reference(const ReportOptions& options, RunReport& report) {
  if (!options.reference_file) return;
  const SimulationParameters& p = report.inputs->parameters;
  report.paths_read.push_back(*options.reference_file);
  report.reference = read_reference_map(
      *options.reference_file, display_name(*options.reference_file, report.run_directory),
      p.grid_columns, p.grid_rows, report.styles, report.georeference);
}

}  // namespace

// Returns the matching regular files in ascending order of number, or an empty list when there are
// none. For the probability files this order is what assigns file to class; for realizations it
// sets the order of the report. A directory that cannot be listed throws, so an empty result does
// mean that nothing matched.
std::vector<fs::path> find_numbered_files(const fs::path& directory, std::string_view base) {
  std::vector<std::pair<std::int32_t, fs::path>> numbered;
  std::error_code error;
  // The loop and the test of an entry share one error code. A failed test only skips its entry,
  // because the increment that follows sets the code anew; only a failure to open or advance the
  // listing survives to the check after the loop.
  for (fs::directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
    if (!it->is_regular_file(error)) continue;
    if (const auto number = written_file_number(it->path().filename().string(), base)) {
      numbered.emplace_back(*number, it->path());
    }
  }
  if (error) throw RunError(directory.string() + ": cannot list the directory: " + error.message());
  // Directory order is unspecified. Pairs sort by number first, so 9 comes before 10, and then by
  // path if two numbers are equal.
  std::sort(numbered.begin(), numbered.end());
  std::vector<fs::path> files;
  files.reserve(numbered.size());
  for (auto& entry : numbered) files.push_back(std::move(entry.second));
  return files;
}

namespace {

// Realizations that are the same map are no independent draws: each group of
// them is named, on standard error and in the report.
void flag_identical_realizations(RunReport& report) {
  // Marks realizations already placed in a group, so that each group is reported once, from its
  // first member. Fingerprints 7, 9, 7 give one group of the first and third; the third is then
  // skipped when its turn comes.
  std::vector<bool> grouped(report.realization_names.size(), false);
  for (std::size_t i = 0; i < report.realization_names.size(); ++i) {
    if (grouped[i]) continue;
    std::vector<std::string> group{report.realization_names[i]};
    for (std::size_t j = i + 1; j < report.realization_names.size(); ++j) {
      // Fingerprints are compared rather than cells, as the rasters beyond the shown maps are no
      // longer held.
      if (report.realization_fingerprints[j] == report.realization_fingerprints[i]) {
        grouped[j] = true;
        group.push_back(report.realization_names[j]);
      }
    }
    if (group.size() < 2) continue;
    const std::string note = listed(group) +
                             " are the same map, cell for cell: they count as one realization, "
                             "not " +
                             std::to_string(group.size()) +
                             " equally likely ones, and every statistic over the realizations "
                             "weighs that map " +
                             std::to_string(group.size()) + " times.";
    report_warning(note);
    report.notes.push_back(note);
  }
}

// The options beyond the classic method of the run's last record in
// RUNOPTIONS.TXT, and the target shares its proportion control held.
void read_run_options(RunReport& report) {
  const fs::path path = report.run_directory / RUN_OPTIONS_RECORD_FILE_NAME;
  std::error_code error;
  if (!fs::exists(path, error)) return;
  report.paths_read.push_back(path);
  // Overwritten by each line that is not blank, so the last such line of the file remains: the
  // latest record if runs append to it.
  std::string last;
  read_input(path, [&](std::istream& in) {
    std::string line;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty()) last = line;
    }
  });
  if (last.empty()) return;
  report.run_options = last;
  std::istringstream words(last);
  std::string word;
  // Skips to just after the word "targets". If the word does not occur, the stream is used up, the
  // loop below reads nothing, and no targets are set.
  while (words >> word && word != "targets") {
  }
  std::vector<double> targets;
  while (words >> word) {
    char* end = nullptr;
    const double value = std::strtod(word.c_str(), &end);
    // The whole word must be a number; one such as "0.3x" or a following option name ends the
    // list.
    if (end != word.c_str() + word.size()) break;
    targets.push_back(value);
  }
  // The shares are kept only if there is exactly one per class. With 3 classes, "targets 0.2 0.3
  // 0.5" is accepted, and a list of two is left out. As the class count is at least 1, an empty
  // list does not pass.
  if (std::ssize(targets) == report.inputs->parameters.class_count) {
    report.proportion_targets = targets;
  }
}

// Which generator made the realizations, as far as GENERATOR.TXT tells; and
// the seed's reduction, which only the default generator makes.
void identify_generator(RunReport& report) {
  const fs::path record_path = report.run_directory / GENERATOR_RECORD_FILE_NAME;
  const std::string record_name(GENERATOR_RECORD_FILE_NAME);
  // Stays empty when there is no record file, and then no realization finds a match below.
  std::vector<Pcg64RunRecord> runs;
  std::error_code error;
  const bool recorded = fs::exists(record_path, error);
  if (recorded) {
    report.paths_read.push_back(record_path);
    read_input(record_path, [&](std::istream& in) {
      const std::string text((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
      runs = parse_generator_record(text);
    });
  }
  std::vector<std::string> pcg64_names;
  std::vector<std::int32_t> seeds;
  for (std::size_t i = 0; i < report.realization_names.size(); ++i) {
    std::optional<std::int32_t> seed;
    for (const Pcg64RunRecord& run : runs) {
      for (const std::uint64_t fingerprint : run.fingerprints) {
        // The search does not stop at a match, so if several records hold the same fingerprint,
        // the seed of the last one is kept.
        if (fingerprint == report.realization_fingerprints[i]) seed = run.seed;
      }
    }
    // One entry per realization, empty where no record matches, so the list stays in step with the
    // realization names.
    report.pcg64_seeds.push_back(seed);
    if (seed) {
      pcg64_names.push_back(report.realization_names[i]);
      // Each seed is listed once, in order of first appearance: realizations with seeds 7, 7 and
      // 12 are described as "seed 7, 12".
      if (std::find(seeds.begin(), seeds.end(), *seed) == seeds.end()) seeds.push_back(*seed);
    }
  }
  // With no realizations this compares 0 with 0 and comes out true, which is why the branch below
  // sets it back to false.
  report.pcg64_run = pcg64_names.size() == report.realization_names.size();
  if (report.realization_names.empty()) {
    // Without realizations nothing tells which generator made the run.
    report.pcg64_run = false;
    if (auto warning = seed_reduction_warning(*report.inputs)) report_warning(*warning);
    return;
  }

  std::string seed_list;
  for (const std::int32_t seed : seeds) {
    seed_list += seed_list.empty() ? "" : ", ";
    seed_list += std::to_string(seed);
  }
  const std::string which = record_name + " records every finished run with --generator pcg64";
  if (report.pcg64_run) {
    report.notes.push_back("Generator: every realization was made with --generator pcg64 (seed " +
                           seed_list + "), as " + record_name + " records.");
  } else if (pcg64_names.empty()) {
    report.notes.push_back(
        "Generator: the default congruential generator. " + which +
        (recorded ? ", and lists none of these realizations." : ", and there is none here."));
  } else {
    report.notes.push_back("Generator: " + listed(pcg64_names) +
                           " were made with --generator pcg64 (seed " + seed_list + "), as " +
                           record_name +
                           " records; the others are listed in no record, so the default "
                           "congruential generator made them. The realizations come from "
                           "more than one run.");
  }
  // The warning concerns the default generator, so it is left out only when every realization is
  // known to come from pcg64; a mixed set still gets it.
  if (!report.pcg64_run) {
    if (auto warning = seed_reduction_warning(*report.inputs)) report_warning(*warning);
  }
}

}  // namespace

// The order of the calls matters. The inputs are needed throughout; the realizations must precede
// the generator, repeat and summary steps, which read their names, fingerprints or validity; and
// the styles must precede the reference map. Each step appends to the same notes, so this is also
// the order of the notes. A RunError from any step passes through to the caller, and no partial
// report is returned.
RunReport load_run(const ReportOptions& options, std::ostream& progress) {
  RunReport report;
  report.run_directory = options.run_directory;
  // An assignment, not an addition, so it has to stand before the readers that append their own
  // paths.
  report.paths_read = {options.run_directory, options.run_directory / PARAMETER_FILE_NAME,
                       options.run_directory / SAMPLE_FILE_NAME};
  report.inputs = read_inputs(options.run_directory);
  report.mask = make_area_mask(*report.inputs);
  read_realizations(options, report, progress);
  identify_generator(report);
  read_run_options(report);
  flag_identical_realizations(report);
  read_summaries(options, report);
  read_class_styles(options, report);
  read_reference(options, report);
  return report;
}

}  // namespace catfield::report
