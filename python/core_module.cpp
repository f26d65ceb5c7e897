// The compiled half of the Python package: the readers, the run held in
// memory and the writers of the programs, with numpy arrays in and out. The
// Python half (catfield/__init__.py) checks and converts the arguments and
// documents the calls; everything here trusts arrays of the stated dtype and
// shape.
#include <cpl_error.h>
#include <gdal.h>
#include <pybind11/functional.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/raster_text.h"
#include "core/category_grid.h"
#include "core/file_names.h"
#include "core/limits.h"
#include "core/realization_fingerprint.h"
#include "core/run_error.h"
#include "core/usable_cpus.h"
#include "driver/run_in_memory.h"
#include "driver/run_simulation.h"
#include "engine/run_generator.h"
#include "estimate/cross_validation.h"
#include "estimate/diagnostic_report.h"
#include "estimate/estimate_options.h"
#include "estimate/model_estimate.h"
#include "estimate/pair_counts.h"
#include "estimate/training_raster.h"
#include "estimate/transition_model.h"
#include "export/export_options.h"
#include "export/export_run.h"
#include "import/import_options.h"
#include "import/import_run.h"
#include "input/input_file.h"
#include "input/parameter_file.h"
#include "input/sample_file.h"
#include "output/file_placement.h"
#include "output/generator_record.h"
#include "output/raster_files.h"
#include "output/statistics.h"
#include "output/summary_files.h"

namespace py = pybind11;

namespace catfield {
namespace {

// The code of a cell outside the study area in the uint8 arrays of classes.
constexpr std::uint8_t OUTSIDE_BYTE = 255;

using IntArray = py::array_t<std::int32_t, py::array::c_style | py::array::forcecast>;
using DoubleArray = py::array_t<double, py::array::c_style | py::array::forcecast>;
using ByteArray = py::array_t<std::uint8_t, py::array::c_style | py::array::forcecast>;
using FloatArray = py::array_t<float, py::array::c_style | py::array::forcecast>;

// The extent of one axis, narrowed to the 32-bit counts that the grids and the text headers use.
// Axis 0 of a raster array is its rows and axis 1 its columns, the reverse of the order in which
// the grids take their sizes.
std::int32_t dimension(const py::array& array, py::ssize_t axis) {
  return static_cast<std::int32_t>(array.shape(axis));
}

// A file is written whole under a temporary identity and only then named:
// as a new file, or replacing the old one when asked to.
void place_file(const std::string& path, const std::string& text, bool overwrite) {
  if (overwrite) {
    replace_file(path, text);
  } else {
    create_new_file(path, text);
  }
}

// ---- PARAMETERS.TXT ----

py::dict read_parameters(const std::string& path) {
  // The parser fills inputs in place, so it starts from the empty state. The path is passed to the
  // parser as well as to the reader, beside the stream it parses.
  RunInputs inputs = empty_run_inputs();
  read_input_file(path, [&](std::istream& in) { parse_parameter_file(in, path, inputs); });
  const SimulationParameters& parameters = inputs.parameters;
  const std::int32_t k_count = parameters.class_count;
  // The lags up to the last one any block gives a non-zero value.
  std::int32_t lags = 0;
  for (std::int32_t lag = 1; lag <= MAX_LAG; ++lag) {
    // The break leaves only the innermost loop; lags < lag then turns false and ends this one too.
    // With non-zero values in lags 1 and 3 only, lags becomes 1, stays 1 at lag 2, becomes 3 at
    // lag 3 and keeps that value to the end, so the result holds lag 2 as an all-zero block and
    // drops the lags after 3.
    for (std::int32_t from = 1; from <= k_count && lags < lag; ++from) {
      for (std::int32_t to = 1; to <= k_count; ++to) {
        if (inputs.transition_table.at(from, to, lag) != 0.0) {
          lags = lag;
          break;
        }
      }
    }
  }
  DoubleArray proportions(k_count);
  for (std::int32_t k = 0; k < k_count; ++k) {
    proportions.mutable_at(k) = parameters.marginal_proportions[static_cast<std::size_t>(k)];
  }
  // Shape (lag, from, to). A table without a non-zero value gives lags = 0, hence an empty array
  // of shape (0, K, K) rather than an error.
  DoubleArray transitions({lags, k_count, k_count});
  for (std::int32_t lag = 1; lag <= lags; ++lag) {
    for (std::int32_t from = 1; from <= k_count; ++from) {
      for (std::int32_t to = 1; to <= k_count; ++to) {
        // The table counts lags and classes from 1 and the array from 0: the value for from 2, to
        // 1 at lag 3 lands in [2, 1, 0].
        transitions.mutable_at(lag - 1, from - 1, to - 1) =
            inputs.transition_table.at(from, to, lag);
      }
    }
  }
  py::dict result;
  result["classes"] = k_count;
  result["seed"] = parameters.seed;
  result["realizations"] = parameters.realization_count;
  result["columns"] = parameters.grid_columns;
  result["rows"] = parameters.grid_rows;
  // The parser's own count, which can differ from the first dimension of the transitions, since
  // that one ends at the last lag with a non-zero value.
  result["lag_count"] = parameters.lag_count;
  result["radius"] = parameters.search_radius;
  result["proportions"] = proportions;
  result["transitions"] = transitions;
  // Handed out so that the caller can pass it back as the seed_line argument of simulate.
  result["seed_line"] = inputs.seed_line;
  return result;
}

// The text reads back as exactly these doubles: each is written in its
// shortest exact decimal form.
std::string shortest_decimal(double value) {
  // The shortest form that reads back as the same double takes at most 24 characters, so 64 leave
  // room for every value and the error code needs no check. to_chars writes no terminating zero;
  // the string's length comes from result.ptr.
  std::array<char, 64> buffer{};
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  return std::string(buffer.data(), result.ptr);
}

// Builds the whole file as text. K is taken from the proportions and the number of lag blocks from
// the first axis of the transitions, which must have the shape (lags, K, K): at() checks each
// index and throws when the array is smaller or has another number of axes. The words after the
// numbers label the line for whoever opens the file.
std::string parameter_text(std::int32_t seed, std::int32_t realizations, std::int32_t columns,
                           std::int32_t rows, std::int32_t radius, const DoubleArray& proportions,
                           const DoubleArray& transitions) {
  const std::int32_t k_count = dimension(proportions, 0);
  const std::int32_t lags = dimension(transitions, 0);
  std::string text;
  text += std::to_string(k_count) + " " + std::to_string(seed) + " " +
          std::to_string(realizations) + "     classes, seed, realizations\n";
  text += std::to_string(columns) + " " + std::to_string(rows) + "     columns, rows\n";
  text += std::to_string(lags) + " " + std::to_string(radius) + "     lag blocks, search radius\n";
  for (std::int32_t k = 0; k < k_count; ++k) {
    if (k > 0) text += ' ';
    text += shortest_decimal(proportions.at(k));
  }
  text += "     marginal proportions\n";
  // Each block is its lag number on a line of its own, then K lines of K values, one line per from
  // class. The blocks run from 1 to lags without a gap, all-zero ones included, so that their
  // number agrees with the count written in the third line.
  for (std::int32_t lag = 1; lag <= lags; ++lag) {
    text += std::to_string(lag) + "\n";
    for (std::int32_t from = 0; from < k_count; ++from) {
      for (std::int32_t to = 0; to < k_count; ++to) {
        if (to > 0) text += ' ';
        text += shortest_decimal(transitions.at(lag - 1, from, to));
      }
      text += '\n';
    }
  }
  return text;
}

// The text is complete before place_file is called, so an array of the wrong shape throws while
// the path is still untouched.
void write_parameters(const std::string& path, std::int32_t seed, std::int32_t realizations,
                      std::int32_t columns, std::int32_t rows, std::int32_t radius,
                      const DoubleArray& proportions, const DoubleArray& transitions,
                      bool overwrite) {
  place_file(path,
             parameter_text(seed, realizations, columns, rows, radius, proportions, transitions),
             overwrite);
}

// ---- SAMPLES.TXT ----

IntArray read_samples(const std::string& path) {
  std::int32_t columns = 0;
  std::int32_t rows = 0;
  // Starts without cells because the size is known only once the header is parsed; the parser gets
  // the grid, columns and rows by reference and sets all three.
  CategoryGrid grid(0, 0);
  read_input_file(path,
                  [&](std::istream& in) { parse_sample_raster(in, path, columns, rows, grid); });
  IntArray samples({rows, columns});
  // One block copy is enough because both sides hold 32-bit codes row by row. It needs grid.cells
  // to have exactly rows * columns entries, the size the array was just given.
  std::memcpy(samples.mutable_data(), grid.cells.data(), grid.cells.size() * sizeof(std::int32_t));
  return samples;
}

// The header names columns before rows although the array has rows first: an array of shape (2, 3)
// gives "3 2", the line "0 0" and then two lines of three codes. Codes are written as they stand,
// the special negative or no-data ones included, without a check here.
void write_samples(const std::string& path, const IntArray& samples, bool overwrite) {
  const std::int32_t rows = dimension(samples, 0);
  const std::int32_t columns = dimension(samples, 1);
  std::string text = std::to_string(columns) + " " + std::to_string(rows) + "\n0 0\n";
  // A single pointer can walk the array because IntArray is requested in C order, which makes the
  // cells contiguous and puts them row by row.
  const std::int32_t* cells = samples.data();
  for (std::int32_t r = 0; r < rows; ++r) {
    for (std::int32_t c = 0; c < columns; ++c) {
      if (c > 0) text += ' ';
      text += std::to_string(*cells++);
    }
    text += '\n';
  }
  place_file(path, text, overwrite);
}

// ---- Text rasters ----

CategoryGrid grid_of_classes(const std::uint8_t* cells, std::int32_t columns, std::int32_t rows) {
  // Cell i of the input becomes cell i of the grid, so the bytes must come row by row and number
  // columns * rows. Only 255 is translated; each other byte, 0 included, keeps its value as a
  // code. The run's realization sink makes the opposite translation.
  CategoryGrid grid(columns, rows);
  for (std::size_t i = 0; i < grid.cells.size(); ++i) {
    grid.cells[i] = cells[i] == OUTSIDE_BYTE ? NODATA_VALUE : cells[i];
  }
  return grid;
}

// "classes", "probabilities" or "" (unknown) for a raster file name of a run.
std::string raster_kind(const std::string& path) {
  const auto kind = tools::raster_kind_of(path);
  if (!kind) return "";
  return *kind == tools::RasterKind::integer ? "classes" : "probabilities";
}

// A class raster as uint8, "**" (outside the study area) as 255.
ByteArray read_class_raster(const std::string& path) {
  const tools::IntegerRaster raster = tools::read_integer_raster(path);
  ByteArray cells({raster.header.rows, raster.header.columns});
  std::uint8_t* out = cells.mutable_data();
  for (std::size_t i = 0; i < raster.cells.size(); ++i) {
    const std::optional<std::int32_t> code = raster.cells[i];
    if (code && *code < 0) {
      // Row and column are counted from 1 for the message. In a raster of 5 columns, i = 7 gives
      // row 7 / 5 + 1 = 2 and column 7 % 5 + 1 = 3.
      const auto row =
          static_cast<std::int32_t>(i / static_cast<std::size_t>(raster.header.columns)) + 1;
      const auto column =
          static_cast<std::int32_t>(i % static_cast<std::size_t>(raster.header.columns)) + 1;
      throw RunError(path + ": row " + std::to_string(row) + ", column " + std::to_string(column) +
                     ": " + std::to_string(*code) + " is not a class code");
    }
    out[i] = code ? static_cast<std::uint8_t>(*code) : OUTSIDE_BYTE;
  }
  return cells;
}

// The reader's values are narrowed to float one by one, in the reader's row order, into an array
// of shape (rows, columns).
FloatArray read_probability_raster(const std::string& path) {
  const tools::RealRaster raster = tools::read_real_raster(path);
  FloatArray cells({raster.header.rows, raster.header.columns});
  float* out = cells.mutable_data();
  for (std::size_t i = 0; i < raster.cells.size(); ++i)
    out[i] = static_cast<float>(raster.cells[i]);
  return cells;
}

// The bytes go through a CategoryGrid because the text writers take one; this turns 255 back into
// the no-data code that they know. Header and rows are appended to one string, and the file is
// placed only when that string is complete.
void write_class_raster(const std::string& path, const ByteArray& cells, bool overwrite) {
  const std::int32_t rows = dimension(cells, 0);
  const std::int32_t columns = dimension(cells, 1);
  const CategoryGrid grid = grid_of_classes(cells.data(), columns, rows);
  std::string text;
  write_raster_header(text, columns, rows);
  write_integer_rows(text, grid, columns, rows);
  place_file(path, text, overwrite);
}

// As for a class raster, but the floats are copied unchanged: no value is translated, and none is
// checked to lie between 0 and 1.
void write_probability_raster(const std::string& path, const FloatArray& cells, bool overwrite) {
  const std::int32_t rows = dimension(cells, 0);
  const std::int32_t columns = dimension(cells, 1);
  FloatGrid grid(columns, rows);
  std::memcpy(grid.cells.data(), cells.data(), grid.cells.size() * sizeof(float));
  std::string text;
  write_raster_header(text, columns, rows);
  write_real_rows(text, grid, columns, rows);
  place_file(path, text, overwrite);
}

// ---- Estimating a model ----

estimate::ModelKind model_kind_of(const std::string& name) {
  using estimate::ModelKind;
  // Comparing with model_name makes the accepted words the same ones that the result reports for a
  // model. A new kind must be added to this list and, by hand, to the message below.
  for (const ModelKind kind :
       {ModelKind::automatic, ModelKind::markov, ModelKind::nugget, ModelKind::empirical}) {
    if (name == estimate::model_name(kind)) return kind;
  }
  throw py::value_error("model must be 'auto', 'markov', 'nugget' or 'empirical', not '" + name +
                        "'");
}

// The comparison is exact, capitals included. An unknown word becomes a ValueError in Python,
// raised while the options are filled and so before any counting starts.
estimate::PairDirection direction_of(const std::string& name) {
  if (name == "all") return estimate::PairDirection::all;
  if (name == "rows") return estimate::PairDirection::rows;
  if (name == "columns") return estimate::PairDirection::columns;
  throw py::value_error("direction must be 'all', 'rows' or 'columns', not '" + name + "'");
}

// The estimator's steps on a sample array, as catfield-estimate takes them
// on a file named `name`: the pair counts, the model chosen by
// cross-validation or as given, its warnings and its report.
py::dict estimate_model(const IntArray& samples, const std::string& name,
                        std::optional<std::int32_t> classes, const std::string& model,
                        std::optional<std::int32_t> radius_given, const std::string& direction,
                        bool cross_validate, std::int32_t seed, std::int32_t realizations) {
  using namespace estimate;
  // The options travel whole to format_report. The seed and the number of realizations influence
  // no computation here; they only reach the report.
  EstimateOptions options;
  options.input = name;
  options.classes = classes;
  options.model = model_kind_of(model);
  options.direction = direction_of(direction);
  options.cross_validate = cross_validate;
  options.radius = radius_given;
  options.seed = seed;
  options.realizations = realizations;
  const std::int32_t rows = dimension(samples, 0);
  const std::int32_t columns = dimension(samples, 1);
  CategoryGrid grid(columns, rows);
  std::memcpy(grid.cells.data(), samples.data(), grid.cells.size() * sizeof(std::int32_t));

  const TrainingRaster raster = make_training_raster(columns, rows, grid, name, classes);
  const std::int32_t radius = radius_given.value_or(default_radius(columns, rows));
  // Declared outside the unlocked block because the Python results are built from them after it.
  // They are optional so that they can be filled later, and validation can stay empty.
  std::optional<PairCounts> counts;
  std::optional<CrossValidation> validation;
  std::optional<ModelEstimate> estimate;
  std::vector<double> proportions;
  std::string report;
  std::vector<std::string> warnings;
  {
    // From here to the end of the block no Python object may be touched. The samples were copied
    // into the grid before, so the counting no longer reads the array. When something throws,
    // leaving the block takes the interpreter back before the exception reaches Python.
    py::gil_scoped_release unlocked;
    counts = count_pairs(raster, radius, options.direction);
    // One pair at any lag is enough, and the loop stops at the first lag that has one. A raster
    // with a single known cell leaves every total at 0 and ends in the error below, before any
    // model is fitted.
    bool any_pair = false;
    for (std::int32_t lag = 1; lag <= radius && !any_pair; ++lag) {
      any_pair = counts->lag_total(lag) > 0;
    }
    if (!any_pair) {
      throw RunError(name + ": no two known cells lie within lag " + std::to_string(radius) +
                     " of each other: there is nothing to estimate transitions from");
    }
    proportions = class_proportions(raster);
    // Computed whichever model is written, because the report receives the empirical table beside
    // the chosen one.
    const TransitionEstimate empirical = empirical_transitions(*counts);
    ModelKind kind = options.model;
    // For the automatic kind the three candidates are scored against each other and the winner
    // replaces kind, so that the estimate below never sees automatic. A model given by name is
    // scored alone, if asked, and stays as it is. Otherwise validation remains empty, which later
    // gives an empty list of scores and an empty reason.
    if (kind == ModelKind::automatic) {
      validation =
          estimate::cross_validate(raster, radius, options.direction, proportions,
                                   {ModelKind::markov, ModelKind::nugget, ModelKind::empirical});
      kind = validation->chosen;
    } else if (cross_validate) {
      validation = estimate::cross_validate(raster, radius, options.direction, proportions, {kind});
    }
    // The qualifier is needed: it picks the library's function and not the enclosing one of the
    // same name. The local variable called estimate does not get in the way, since a name before
    // :: is looked up among namespaces and types only.
    estimate = estimate::estimate_model(kind, *counts, proportions);
    for (const std::int32_t k : absent_classes(raster)) {
      warnings.push_back("class " + std::to_string(k) + " of " +
                         std::to_string(raster.class_count) +
                         " has no known cell: its proportion is 0 and catfield never draws it");
    }
    // Given only when K was derived from the largest code present and could still be larger. At
    // MAX_CATEGORIES no further class is possible, so the advice would be pointless.
    if (!raster.class_count_given && raster.class_count < MAX_CATEGORIES) {
      warnings.push_back("K = " + std::to_string(raster.class_count) + ", the largest class in " +
                         name +
                         "; if the legend has more classes, give classes=K so that a class "
                         "without known cells keeps its place");
    }
    for (std::string& warning : sparse_class_warnings(raster, *counts)) {
      warnings.push_back(std::move(warning));
    }
    warnings.insert(warnings.end(), estimate->warnings.begin(), estimate->warnings.end());
    // Comes after every warning has been added, since the report receives the list as it stands
    // now. A null pointer tells it that no cross-validation took place.
    report = format_report({options, raster, *counts, empirical, *estimate,
                            validation ? &*validation : nullptr, warnings});
  }

  const TransitionEstimate& table = estimate->table;
  const std::int32_t k_count = table.class_count;
  // The interpreter is held again, so arrays may be created. The copy below fills this one
  // straight through and so needs table.values to hold max_lag * K * K numbers ordered by lag,
  // then from, then to.
  DoubleArray transitions({table.max_lag, k_count, k_count});
  std::copy(table.values.begin(), table.values.end(), transitions.mutable_data());
  DoubleArray shares(k_count);
  std::copy(proportions.begin(), proportions.end(), shares.mutable_data());
  py::list scores;
  if (validation) {
    for (const ModelScore& score : validation->scores) {
      py::dict entry;
      entry["model"] = model_name(score.model);
      entry["pair_log_likelihood"] = score.pair_log_likelihood;
      entry["held_out_pairs"] = score.held_out_pairs;
      entry["accuracy"] = score.accuracy;
      entry["predicted_cells"] = score.predicted_cells;
      entry["failed_predictions"] = score.failed_predictions;
      entry["proportion_shift"] = score.proportion_shift;
      entry["fallback_folds"] = score.fallback_folds;
      scores.append(entry);
    }
  }
  py::dict result;
  result["proportions"] = shares;
  result["transitions"] = transitions;
  // The largest lag of the table that was produced, not the radius argument, so that it always
  // agrees with the first axis of the transitions.
  result["radius"] = table.max_lag;
  result["requested"] = model_name(estimate->requested);
  result["model"] = model_name(estimate->written);
  result["fallback"] = estimate->fallback;
  result["scores"] = scores;
  result["reason"] = validation ? validation->reason : std::string();
  result["warnings"] = warnings;
  result["report"] = report;
  return result;
}

// ---- catfield-import and catfield-export ----

// GDAL's own messages stay quiet while a tool runs, as in the tools: every
// failure is reported once, in the tool's error. The handler is this
// thread's alone, so that other users of GDAL in the process keep theirs.
class QuietGdal {
 public:
  // The drivers are registered first, then the quiet handler goes on top of the handlers of the
  // current thread. The object must therefore be created on the thread that does the GDAL work.
  QuietGdal() {
    GDALAllRegister();
    CPLPushErrorHandler(CPLQuietErrorHandler);
  }
  ~QuietGdal() { CPLPopErrorHandler(); }
  // Handlers form a stack, and each push needs exactly one pop. A copy would pop a second time on
  // its destruction and remove a handler that belongs to someone else.
  QuietGdal(const QuietGdal&) = delete;
  QuietGdal& operator=(const QuietGdal&) = delete;
};

// The lines of a tool's report and of its warnings, without the tool's name.
std::pair<std::vector<std::string>, std::vector<std::string>> lines_of(const std::string& report,
                                                                       const std::string& warnings,
                                                                       const std::string& prefix) {
  // Empty text gives an empty list, and a last line without a newline still counts. The prefix is
  // removed only where a line begins with it, so "catfield-import: warning: x" becomes "x", while
  // a continuation line of a longer warning is kept whole.
  std::pair<std::vector<std::string>, std::vector<std::string>> lines;
  std::istringstream report_lines(report);
  for (std::string line; std::getline(report_lines, line);) lines.first.push_back(line);
  std::istringstream warning_lines(warnings);
  for (std::string line; std::getline(warning_lines, line);) {
    if (line.starts_with(prefix)) line.erase(0, prefix.size());
    lines.second.push_back(line);
  }
  return lines;
}

// catfield-import with these command-line arguments: its report and its
// warnings.
std::pair<std::vector<std::string>, std::vector<std::string>> run_import_tool(
    const std::vector<std::string>& arguments) {
  // The arguments are parsed with the interpreter held; only the work itself runs without it. The
  // two streams collect what the tool would print. If run_import throws, the lines collected so
  // far are dropped and only the exception reaches the caller.
  const import_tool::ImportOptions options = import_tool::parse_import_arguments(arguments);
  std::ostringstream report;
  std::ostringstream warnings;
  {
    py::gil_scoped_release unlocked;
    const QuietGdal quiet;
    import_tool::run_import(options, report, warnings);
  }
  return lines_of(report.str(), warnings.str(), "catfield-import: warning: ");
}

// The same path as for the import tool, with this tool's own prefix. The prefix has to match the
// tool's wording exactly, or the warnings keep the tool's name in front.
std::pair<std::vector<std::string>, std::vector<std::string>> run_export_tool(
    const std::vector<std::string>& arguments) {
  const export_tool::ExportOptions options = export_tool::parse_export_arguments(arguments);
  std::ostringstream report;
  std::ostringstream warnings;
  {
    py::gil_scoped_release unlocked;
    const QuietGdal quiet;
    export_tool::run_export(options, report, warnings);
  }
  return lines_of(report.str(), warnings.str(), "catfield-export: warning: ");
}

// ---- The run ----

// "3, 7-9" for the numbers 3, 7, 8 and 9, in ascending order.
std::string number_ranges(const std::vector<std::int32_t>& numbers) {
  // Expects ascending numbers without duplicates. For 3, 7, 8, 9 the first pass finds last = i = 0
  // and writes "3"; the second starts at i = 1, moves last to 3 and adds ", 7-9"; i is then 4 and
  // the loop ends. Two neighbours are written as a range as well, "7-8".
  std::string text;
  for (std::size_t i = 0; i < numbers.size();) {
    std::size_t last = i;
    while (last + 1 < numbers.size() && numbers[last + 1] == numbers[last] + 1) ++last;
    if (!text.empty()) text += ", ";
    text += std::to_string(numbers[i]);
    if (last > i) text += "-" + std::to_string(numbers[last]);
    i = last + 1;
  }
  return text;
}

// The program's warning about the results of a kind that got no file.
std::string unnamed_text(const std::vector<std::int32_t>& unnamed, std::int32_t total,
                         const char* one, const char* many, const char* number_one,
                         const char* number_many, std::string_view base, const char* consequence) {
  // The noun follows the total, while the word in brackets and the verb follow the number of
  // results without a file. With total 5, the list {4} gives "1 of 5 realizations (realization 4)
  // has no file" and {2, 3} gives "2 of 5 realizations (realizations 2-3) have no file". Callers
  // must pass a list that is not empty.
  const bool single = unnamed.size() == 1;
  return std::to_string(unnamed.size()) + " of " + std::to_string(total) + " " +
         (total == 1 ? one : many) + " (" + (single ? number_one : number_many) + " " +
         number_ranges(unnamed) + (single ? ") has" : ") have") + " no file: every name from " +
         numbered_file_name(base, 1) + " to " + numbered_file_name(base, MAX_FILE_NUMBER) +
         " is taken" + consequence;
}

// The next free REALIZnn.TXT of `directory`, asked again whenever another
// writer takes a number first.
NextFreeName next_realization_name(const std::filesystem::path& directory) {
  // The directory is captured by value because the function outlives this call's argument. It
  // remembers no number: each call looks the next name up again, and returns nothing when none is
  // left.
  return [directory]() -> std::optional<std::filesystem::path> {
    const std::optional<std::string> name = next_numbered_name(REALIZATION_BASE, directory);
    if (!name) return std::nullopt;
    return directory / *name;
  };
}

// A realization's file, written and flushed under a temporary identity by
// one of the threads, or why it could not be.
struct StagedRealization {
  // Null without a failure means that no name was free when the file was due to be staged. It can
  // be set together with failure, when writing threw after the file was created, which is why
  // failure has to be looked at first.
  std::unique_ptr<StagedFile> file;
  std::exception_ptr failure;
};

// Writes the realizations' files as the program's workers do: several are
// written and flushed at once, each under a temporary identity, and then
// named in ascending order under the lowest free numbers. A failure to
// write realization r stops the writing at r's turn, the files before it
// named. Returns the realizations that got no file.
std::vector<std::int32_t> write_realization_files(const std::filesystem::path& directory,
                                                  const std::uint8_t* cells,
                                                  const SimulationParameters& parameters,
                                                  std::int32_t threads) {
  const std::int32_t columns = parameters.grid_columns;
  const std::int32_t rows = parameters.grid_rows;
  const std::int32_t count = parameters.realization_count;
  const std::size_t raster_cells = cell_count(columns, rows);
  const NextFreeName next_name = next_realization_name(directory);
  // Limits how many files wait under a temporary identity at once. With 3 threads and 14
  // realizations the window is 6 and the batches hold 6, 6 and 2. The lower bound of 1 keeps the
  // window positive; a window of 0 would leave the outer loop standing still.
  const std::int32_t window = 2 * std::max(1, threads);
  std::vector<std::int32_t> unnamed;
  for (std::int32_t first = 0; first < count; first += window) {
    const std::int32_t batch = std::min(window, count - first);
    std::vector<StagedRealization> staged(static_cast<std::size_t>(batch));
    // Shared by the whole team. Each next++ hands out an index once, so a slot is written by one
    // thread only and needs no lock, and a thread that finishes early simply takes the next index.
    std::atomic<std::int32_t> next{0};
    const auto stage = [&] {
      for (std::int32_t i = next++; i < batch; i = next++) {
        StagedRealization& slot = staged[static_cast<std::size_t>(i)];
        try {
          // Only a provisional name: several threads may be given the same one, since nothing is
          // taken yet. The final number is settled in the naming loop, which asks again. With no
          // name left the slot stays empty and the realization is counted there as having no file.
          const std::optional<std::filesystem::path> path = next_name();
          if (!path) continue;
          // The realizations lie one after the other in cells, so number first + i, counted from
          // 0, starts that many rasters in. The product is formed in size_t because it can exceed
          // 32 bits.
          const CategoryGrid grid = grid_of_classes(
              cells + raster_cells * static_cast<std::size_t>(first + i), columns, rows);
          slot.file = std::make_unique<StagedFile>(*path);
          write_raster_text(*slot.file, columns, rows, [&](std::string& text, std::int32_t r) {
            append_integer_row(text, grid, columns, r);
          });
          // Flushed here, inside the team, so that the naming loop gives a name only to files
          // whose contents are already written out.
          slot.file->flush();
        } catch (...) {
          // An exception that left a thread's function would end the process. It is stored instead
          // and thrown again by the calling thread when this realization's turn comes.
          slot.failure = std::current_exception();
        }
      }
    };
    std::vector<std::thread> team;
    // The calling thread works too, hence the count from 1: 4 threads and a batch of 3 give 2
    // extra threads plus the caller. With 1 thread none is started.
    for (std::int32_t t = 1; t < std::min(threads, batch); ++t) team.emplace_back(stage);
    stage();
    // Every slot must be finished before the loop below reads it, and the lambda refers to locals
    // of this batch, so no thread may outlive it.
    for (std::thread& member : team) member.join();
    // One thread names the files, in ascending order, so the numbers follow the realizations and
    // not the order in which the team finished.
    for (std::int32_t i = 0; i < batch; ++i) {
      StagedRealization& slot = staged[static_cast<std::size_t>(i)];
      if (slot.failure) std::rethrow_exception(slot.failure);
      if (!(slot.file && slot.file->name_as_new_under_free_name(next_name))) {
        // Realizations are reported counted from 1: with first = 6 and i = 1 this is realization
        // 8. The loop goes on, so later ones are still tried.
        unnamed.push_back(first + i + 1);
      }
      // Lets go of the file as soon as its turn is over instead of holding the whole batch until
      // the next one.
      slot.file.reset();
    }
  }
  return unnamed;
}

// A finished run: its realizations (when kept), its statistics and what it
// needs to write the files the program writes.
struct Simulation {
  SimulationParameters parameters{};
  GeneratorKind generator = DEFAULT_GENERATOR;
  RealizationStatistics statistics = empty_statistics();
  std::vector<std::string> warnings;
  std::vector<std::string> notes;
  py::object realizations = py::none();  // (n, rows, cols) uint8, or None
  std::int32_t threads = 1;              // for writing the realization files
  // One for each realization, in order, filled during the run whether or not the rasters are kept;
  // write_files puts them into the generator record. An entry stays 0 if its realization never
  // reached the sink.
  std::vector<std::uint64_t> fingerprints;

  // Shape (classes, rows, columns), built anew on every call. The loops must keep the order class,
  // row, column because out just moves on by one. With 2 rows of 4 columns, class 2, row 1, column
  // 3 is element 8 + 0 + 2 = 10, that is [1, 0, 2]. The statistics count from 1 and take the
  // column before the row.
  FloatArray probabilities() const {
    const std::int32_t k_count = parameters.class_count;
    const std::int32_t columns = parameters.grid_columns;
    const std::int32_t rows = parameters.grid_rows;
    FloatArray result({k_count, rows, columns});
    float* out = result.mutable_data();
    for (std::int32_t k = 1; k <= k_count; ++k) {
      for (std::int32_t r = 1; r <= rows; ++r) {
        for (std::int32_t c = 1; c <= columns; ++c) *out++ = class_probability(statistics, c, r, k);
      }
    }
    return result;
  }

  ByteArray most_probable() const {
    const std::int32_t columns = parameters.grid_columns;
    const std::int32_t rows = parameters.grid_rows;
    ByteArray result({rows, columns});
    std::uint8_t* out = result.mutable_data();
    for (std::int32_t r = 1; r <= rows; ++r) {
      for (std::int32_t c = 1; c <= columns; ++c) {
        *out++ = static_cast<std::uint8_t>(statistics.most_probable_class.at(c, r));
      }
    }
    return result;
  }

  // Shape (rows, columns), filled row by row; as elsewhere the statistics take the column first
  // and count from 1.
  FloatArray max_probability() const {
    const std::int32_t columns = parameters.grid_columns;
    const std::int32_t rows = parameters.grid_rows;
    FloatArray result({rows, columns});
    float* out = result.mutable_data();
    for (std::int32_t r = 1; r <= rows; ++r) {
      for (std::int32_t c = 1; c <= columns; ++c) *out++ = statistics.max_probability.at(c, r);
    }
    return result;
  }

  // (realizations, classes): each realization's class proportions, 0 for
  // every class of an invalid one.
  FloatArray proportions() const {
    const std::int32_t k_count = parameters.class_count;
    const std::int32_t count = parameters.realization_count;
    FloatArray result({count, k_count});
    for (std::int32_t i = 1; i <= count; ++i) {
      for (std::int32_t k = 1; k <= k_count; ++k) {
        result.mutable_at(i - 1, k - 1) = statistics.proportion(i, k);
      }
    }
    return result;
  }

  // The stored proportions are indexed from 0, unlike those of single realizations, and only the
  // first K entries are copied.
  FloatArray mean_proportions() const {
    const std::int32_t k_count = parameters.class_count;
    FloatArray result(k_count);
    for (std::int32_t k = 0; k < k_count; ++k) {
      result.mutable_at(k) = statistics.overall_proportions[static_cast<std::size_t>(k)];
    }
    return result;
  }

  // The files of the program's run, by the program's writers, in its order.
  // Returns the warnings about results that got no file.
  std::vector<std::string> write(const std::string& directory_name) const {
    // Everything that needs Python happens before the interpreter is released: kept holds a
    // reference that keeps the array's memory alive, and write_files gets only the bare pointer.
    // The pointer is null when the run did not keep its realizations.
    std::optional<ByteArray> kept;
    if (!realizations.is_none()) kept = realizations.cast<ByteArray>();
    const std::uint8_t* cells = kept ? kept->data() : nullptr;
    std::vector<std::string> messages;
    {
      py::gil_scoped_release unlocked;
      messages = write_files(std::filesystem::path(directory_name), cells);
    }
    return messages;
  }

  // Runs without the interpreter, so it must not touch the realizations member or create Python
  // objects; the cells arrive as a pointer for that reason.
  std::vector<std::string> write_files(const std::filesystem::path& directory,
                                       const std::uint8_t* cells) const {
    const std::int32_t columns = parameters.grid_columns;
    const std::int32_t rows = parameters.grid_rows;
    // Checked before the first file is written, so that a refusal leaves the directory as it was.
    require_summary_names_free(directory);
    // The numbered files there before, so that the record names the ones
    // this run wrote, as the program's does.
    const std::vector<std::string> earlier = generator == GeneratorKind::pcg64
                                                 ? numbered_names_present(directory)
                                                 : std::vector<std::string>{};
    std::vector<std::string> messages;
    // Without kept realizations their files are left out silently; the probability and summary
    // files are still written, from the statistics alone.
    if (cells != nullptr) {
      const std::vector<std::int32_t> unnamed =
          write_realization_files(directory, cells, parameters, threads);
      if (!unnamed.empty()) {
        messages.push_back(unnamed_text(unnamed, parameters.realization_count, "realization",
                                        "realizations", "realization", "realizations",
                                        REALIZATION_BASE,
                                        "; they still count in the probabilities, OPCON.TXT, "
                                        "maxprob.TXT and proportions.txt"));
      }
    }
    std::vector<std::int32_t> unnamed_classes;
    for (std::int32_t k = 1; k <= parameters.class_count; ++k) {
      // A class whose raster gets no name does not stop the loop: the classes after it are still
      // tried, and those left without a file are gathered into one message.
      if (!write_probability_file(directory, statistics, k, columns, rows)) {
        unnamed_classes.push_back(k);
      }
    }
    if (!unnamed_classes.empty()) {
      messages.push_back(unnamed_text(unnamed_classes, parameters.class_count, "probability raster",
                                      "probability rasters", "class", "classes", PROBABILITY_BASE,
                                      ""));
    }
    write_summary_files(directory, statistics, parameters);
    // Only this generator gets a record. The names written are those present now and absent from
    // the earlier list: with REALIZ01.TXT there before and REALIZ02.TXT added, just the second is
    // recorded. This has to follow the realization and probability files, or their names would be
    // missing.
    if (generator == GeneratorKind::pcg64) {
      std::vector<std::string> written;
      for (std::string& name : numbered_names_present(directory)) {
        if (std::find(earlier.begin(), earlier.end(), name) == earlier.end()) {
          written.push_back(std::move(name));
        }
      }
      append_generator_record(directory, Pcg64RunRecord{parameters.seed, fingerprints}, written);
    }
    return messages;
  }
};

// Runs the realizations with the interpreter free for other threads. The
// calling thread takes the interpreter back every tenth of a second to see
// whether Ctrl-C was pressed and to call `progress`; either stopping it ends
// the run once the realizations in flight are done, with the exception
// raised.
std::unique_ptr<Simulation> simulate(const IntArray& samples, std::int32_t class_count,
                                     const DoubleArray& proportions, const DoubleArray& transitions,
                                     std::int32_t radius, std::int32_t seed, std::int64_t seed_line,
                                     std::int32_t realizations, std::int32_t columns,
                                     std::int32_t rows, const std::string& generator,
                                     std::int32_t threads, bool keep_realizations,
                                     const py::object& progress, std::int32_t proportion_control,
                                     const std::optional<DoubleArray>& targets,
                                     const std::optional<FloatArray>& soft, double soft_weight,
                                     const std::optional<std::pair<double, double>>& anisotropy,
                                     bool soft_likelihood, bool control_along_path) {
  RunInputs inputs = empty_run_inputs();
  SimulationParameters& parameters = inputs.parameters;
  parameters.class_count = class_count;
  parameters.seed = seed;
  parameters.realization_count = realizations;
  parameters.grid_columns = columns;
  parameters.grid_rows = rows;
  // The number of lags is whatever the array holds, so transitions must have the shape (lags,
  // classes, classes); the loops below move it into a table that counts from 1.
  parameters.lag_count = dimension(transitions, 0);
  parameters.search_radius = radius;
  for (std::int32_t k = 0; k < class_count; ++k) {
    parameters.marginal_proportions[static_cast<std::size_t>(k)] = proportions.at(k);
  }
  inputs.seed_line = seed_line;
  // The table must have its size for this number of classes before any value is set through at().
  inputs.transition_table.resize(class_count);
  for (std::int32_t lag = 1; lag <= parameters.lag_count; ++lag) {
    for (std::int32_t from = 1; from <= class_count; ++from) {
      for (std::int32_t to = 1; to <= class_count; ++to) {
        inputs.transition_table.at(from, to, lag) = transitions.at(lag - 1, from - 1, to - 1);
      }
    }
  }
  // The size of the sample raster is taken from the array and kept apart from the grid's columns
  // and rows, which are arguments of their own and may differ.
  inputs.sample_rows = dimension(samples, 0);
  inputs.sample_columns = dimension(samples, 1);
  inputs.sample_grid.resize(inputs.sample_columns, inputs.sample_rows);
  std::memcpy(inputs.sample_grid.cells.data(), samples.data(),
              inputs.sample_grid.cells.size() * sizeof(std::int32_t));
  // The options beyond the classic method, as the program takes them.
  if (proportion_control > 0) {
    inputs.proportion_control.strength = proportion_control;
    inputs.proportion_control.rule =
        control_along_path ? ControlRule::path : ControlRule::running_share;
    // The targets, or the marginal proportions when none are given, are scaled to add up to 1:
    // targets 2, 1, 1 have total 4 and become 0.5, 0.25, 0.25. If all are 0 they stay 0, which
    // avoids a division by zero.
    double total = 0.0;
    for (std::int32_t k = 0; k < class_count; ++k) {
      total +=
          targets ? targets->at(k) : parameters.marginal_proportions[static_cast<std::size_t>(k)];
    }
    for (std::int32_t k = 0; k < class_count; ++k) {
      const double share =
          targets ? targets->at(k) : parameters.marginal_proportions[static_cast<std::size_t>(k)];
      inputs.proportion_control.targets[static_cast<std::size_t>(k)] =
          total > 0.0 ? share / total : 0.0;
    }
  }
  if (soft) {
    SoftData& data = inputs.soft_data;
    data.columns = inputs.sample_columns;
    data.rows = inputs.sample_rows;
    data.class_count = class_count;
    data.weight = soft_weight;
    data.likelihoods = soft_likelihood;
    const std::size_t sample_cells = cell_count(data.columns, data.rows);
    const auto classes = static_cast<std::size_t>(class_count);
    // The order of the axes changes here. The array comes as (class, row, column), while this list
    // keeps the K values of one cell side by side. With 5 columns and 3 classes, cell 7 is row 1,
    // column 2 counted from 0, and its class index 1 goes to place 7 * 3 + 1 = 22.
    data.probabilities.assign(sample_cells * classes, 0.0F);
    for (std::size_t cell = 0; cell < sample_cells; ++cell) {
      const auto row = static_cast<py::ssize_t>(cell / static_cast<std::size_t>(data.columns));
      const auto column = static_cast<py::ssize_t>(cell % static_cast<std::size_t>(data.columns));
      for (std::size_t k = 0; k < classes; ++k) {
        data.probabilities[cell * classes + k] = soft->at(static_cast<py::ssize_t>(k), row, column);
      }
    }
    // Called last, when the sizes, the weight, the likelihood flag and every probability are in
    // place.
    finish_soft_cells(data);
  }
  if (anisotropy) inputs.anisotropy = GeometricAnisotropy{anisotropy->first, anisotropy->second};

  auto simulation = std::make_unique<Simulation>();
  simulation->parameters = parameters;
  // Used later, when write stages the realization files: 0 or less means all usable processors.
  // The run itself gets the number as it was asked for.
  simulation->threads = threads > 0 ? threads : usable_cpu_count();
  const std::size_t cells = cell_count(columns, rows);
  std::uint8_t* kept = nullptr;
  if (keep_realizations) {
    // Allocated before the run, while the interpreter is held. The simulation keeps a reference to
    // this same array, so the raw pointer stays valid when the local handle goes and the sink can
    // fill it without Python.
    ByteArray array({realizations, rows, columns});
    kept = array.mutable_data();
    simulation->realizations = array;
  }

  InMemoryRunOptions options;
  options.requested_threads = threads;
  // An empty name leaves the choice to the run; the generator it used is read back from the
  // result.
  if (!generator.empty()) options.requested_generator = generator_of_name(generator);
  std::vector<std::uint64_t>& fingerprints = simulation->fingerprints;
  // Sized before the run starts, so that the sink only assigns to existing entries and never makes
  // the list grow.
  fingerprints.assign(static_cast<std::size_t>(realizations), 0);
  // Called while the interpreter is released, so it works on plain memory only. index counts from
  // 1, and a call writes nothing but the entry and the raster of its own index, so the order in
  // which realizations finish does not matter.
  options.realization_sink = [&](std::int32_t index, const CategoryGrid& grid) {
    fingerprints[static_cast<std::size_t>(index - 1)] =
        realization_fingerprint(grid, columns, rows);
    if (kept == nullptr) return;
    // With 3 rows and 4 columns, realization 3 starts at byte 12 * 2 = 24.
    std::uint8_t* out = kept + cells * static_cast<std::size_t>(index - 1);
    for (std::int32_t r = 1; r <= rows; ++r) {
      for (std::int32_t c = 1; c <= columns; ++c) {
        const std::int32_t code = grid.at(c, r);
        *out++ = code == NODATA_VALUE ? OUTSIDE_BYTE : static_cast<std::uint8_t>(code);
      }
    }
  };
  // Returning false asks the run to stop. Before doing so each path leaves a Python error set,
  // which is how the catch below tells what to raise.
  options.keep_going = [&](std::int32_t done, std::int32_t total) {
    py::gil_scoped_acquire locked;
    // Runs the pending Python signal handlers. A non-zero result means that one of them raised, as
    // the default one does for Ctrl-C, and its error is already set.
    if (PyErr_CheckSignals() != 0) return false;
    if (progress.is_none()) return true;
    try {
      // What the callback returns is ignored: it can stop the run only by raising.
      progress(done, total);
    } catch (py::error_already_set& error) {
      // The C++ exception has taken the error away from the interpreter. It is put back, so that
      // the run ends by its normal way of stopping and no Python exception has to pass through it.
      error.restore();
      return false;
    }
    return true;
  };

  std::optional<InMemoryRunResult> result;
  try {
    py::gil_scoped_release unlocked;
    // The options refer to locals of this function, kept and fingerprints among them, so the run
    // has to be finished before this function returns.
    result.emplace(run_in_memory(inputs, options));
  } catch (const RunStopped&) {
    // The interpreter is held again, because unlocked was destroyed on leaving the try block. A
    // pending error from a signal or from progress is raised in place of RunStopped; without one
    // the stop is passed on as it is.
    if (PyErr_Occurred() != nullptr) throw py::error_already_set();
    throw;
  }
  simulation->generator = result->generator;
  simulation->statistics = std::move(result->statistics);
  simulation->warnings = std::move(result->warnings);
  simulation->notes = std::move(result->notes);
  return simulation;
}

}  // namespace
}  // namespace catfield

PYBIND11_MODULE(_core, m) {
  using namespace catfield;
  m.doc() = "The compiled half of catfield: readers, the run in memory and writers.";
  // A RunError thrown by any function bound here arrives in Python as Error, a subclass of
  // RuntimeError. The value errors for a wrong model or direction name stay ordinary ValueErrors.
  py::register_exception<RunError>(m, "Error", PyExc_RuntimeError);
  m.attr("MAX_CLASSES") = MAX_CATEGORIES;
  m.attr("MAX_LAG") = MAX_LAG;
  m.attr("MAX_REALIZATIONS") = MAX_REALIZATIONS;
  m.attr("MAX_CELLS") = MAX_GRID_CELLS;
  m.attr("DEFAULT_PATH_STRENGTH") = DEFAULT_PATH_STRENGTH;
  // OUTSIDE and UNKNOWN are codes of the 32-bit sample arrays. OUTSIDE_CLASS is the byte that
  // stands for a cell outside the study area in the uint8 class arrays, so the two codes for
  // outside must not be mixed.
  m.attr("OUTSIDE") = NODATA_VALUE;
  m.attr("UNKNOWN") = UNKNOWN_VALUE;
  m.attr("OUTSIDE_CLASS") = OUTSIDE_BYTE;

  // The names given to py::arg are the keywords that Python callers may use, so renaming one
  // changes the interface. No argument has a default up to simulate, and the caller must pass them
  // all.
  m.def("read_parameters", &read_parameters, py::arg("path"));
  m.def("write_parameters", &write_parameters, py::arg("path"), py::arg("seed"),
        py::arg("realizations"), py::arg("columns"), py::arg("rows"), py::arg("radius"),
        py::arg("proportions"), py::arg("transitions"), py::arg("overwrite"));
  m.def("read_samples", &read_samples, py::arg("path"));
  m.def("estimate", &estimate_model, py::arg("samples"), py::arg("name"), py::arg("classes"),
        py::arg("model"), py::arg("radius"), py::arg("direction"), py::arg("cross_validate"),
        py::arg("seed"), py::arg("realizations"));
  m.def("run_import", &run_import_tool, py::arg("arguments"));
  m.def("run_export", &run_export_tool, py::arg("arguments"));
  m.attr("DEFAULT_ESTIMATE_SEED") = estimate::DEFAULT_SEED;
  m.attr("DEFAULT_ESTIMATE_REALIZATIONS") = estimate::DEFAULT_REALIZATIONS;
  m.def("write_samples", &write_samples, py::arg("path"), py::arg("samples"), py::arg("overwrite"));
  m.def("raster_kind", &raster_kind, py::arg("path"));
  m.def("read_class_raster", &read_class_raster, py::arg("path"));
  m.def("read_probability_raster", &read_probability_raster, py::arg("path"));
  m.def("write_class_raster", &write_class_raster, py::arg("path"), py::arg("cells"),
        py::arg("overwrite"));
  m.def("write_probability_raster", &write_probability_raster, py::arg("path"), py::arg("cells"),
        py::arg("overwrite"));

  // No constructor is bound, so Python gets its instances from simulate. The array properties are
  // computed again on each read, apart from realizations, which hands out the very array that
  // write later takes the cells from.
  py::class_<Simulation>(m, "Simulation")
      .def_property_readonly("realizations", [](const Simulation& s) { return s.realizations; })
      .def_property_readonly("probabilities", &Simulation::probabilities)
      .def_property_readonly("most_probable", &Simulation::most_probable)
      .def_property_readonly("max_probability", &Simulation::max_probability)
      .def_property_readonly("proportions", &Simulation::proportions)
      .def_property_readonly("mean_proportions", &Simulation::mean_proportions)
      .def_property_readonly(
          "valid_realizations",
          [](const Simulation& s) { return s.statistics.valid_realization_count; })
      .def_property_readonly(
          "generator", [](const Simulation& s) { return std::string(generator_name(s.generator)); })
      .def_property_readonly("warnings", [](const Simulation& s) { return s.warnings; })
      .def_property_readonly("notes", [](const Simulation& s) { return s.notes; })
      .def_property_readonly("seed", [](const Simulation& s) { return s.parameters.seed; })
      .def("write", &Simulation::write, py::arg("directory"));
  // Only the options beyond the classic method have defaults, and these switch them off. targets
  // and control_along_path count only with proportion_control above 0, and soft_weight and
  // soft_likelihood only when soft is given.
  m.def("simulate", &simulate, py::arg("samples"), py::arg("class_count"), py::arg("proportions"),
        py::arg("transitions"), py::arg("radius"), py::arg("seed"), py::arg("seed_line"),
        py::arg("realizations"), py::arg("columns"), py::arg("rows"), py::arg("generator"),
        py::arg("threads"), py::arg("keep_realizations"), py::arg("progress"),
        py::arg("proportion_control") = 0, py::arg("targets") = std::nullopt,
        py::arg("soft") = std::nullopt, py::arg("soft_weight") = 1.0,
        py::arg("anisotropy") = std::nullopt, py::arg("soft_likelihood") = false,
        py::arg("control_along_path") = false);
}
