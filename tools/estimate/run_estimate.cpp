#include "estimate/run_estimate.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/category_grid.h"
#include "core/run_error.h"
#include "estimate/diagnostic_report.h"
#include "estimate/pair_counts.h"
#include "estimate/parameter_text.h"
#include "estimate/training_raster.h"
#include "estimate/transition_model.h"
#include "input/input_file.h"
#include "input/sample_file.h"
#include "output/file_placement.h"

namespace catfield::estimate {

namespace {

TrainingRaster read_training_raster(const std::string& path) {
  std::int32_t columns = 0;
  std::int32_t rows = 0;
  auto grid = std::make_unique<CategoryGrid>();
  read_input_file(path,
                  [&](std::istream& in) { parse_sample_raster(in, path, columns, rows, *grid); });
  return make_training_raster(columns, rows, *grid, path);
}

void write_output_file(const std::string& path, const std::string& bytes, bool force) {
  if (force) {
    replace_file(path, bytes);
  } else {
    create_new_file(path, bytes);
  }
}

// Lags at which some class pair has no pair of cells: zero entries of the
// empirical table.
std::int32_t count_lags_with_zero_entries(const PairCounts& counts) {
  std::int32_t lags = 0;
  for (std::int32_t lag = 1; lag <= counts.max_lag; ++lag) {
    bool zero = false;
    for (std::int32_t i = 1; i <= counts.class_count; ++i) {
      for (std::int32_t j = 1; j <= counts.class_count; ++j) {
        zero = zero || counts.at(i, j, lag) == 0;
      }
    }
    if (zero) ++lags;
  }
  return lags;
}

bool same_path(const std::string& first, const std::string& second) {
  return std::filesystem::absolute(first).lexically_normal() ==
         std::filesystem::absolute(second).lexically_normal();
}

const char* direction_word(PairDirection direction) {
  switch (direction) {
    case PairDirection::rows:
      return " along raster rows";
    case PairDirection::columns:
      return " along raster columns";
    case PairDirection::all:
      break;
  }
  return "";
}

}  // namespace

void run_estimate(const EstimateOptions& options, std::ostream& out, std::ostream& err) {
  // Refuse at once what would be refused at the end, before any work.
  if (!options.force) {
    for (const std::string* name : {&options.output, options.report ? &*options.report : nullptr}) {
      if (name != nullptr && name_is_taken(*name)) {
        throw RunError(*name + " exists; give --force to replace it");
      }
    }
  }
  if (options.report && same_path(*options.report, options.output)) {
    throw RunError("--report and --output name the same file '" + options.output + "'");
  }

  const TrainingRaster raster = read_training_raster(options.input);
  const std::int32_t radius = options.radius.value_or(default_radius(raster.columns, raster.rows));
  const PairCounts counts = count_pairs(raster, radius, options.direction);
  bool any_pair = false;
  for (std::int32_t lag = 1; lag <= radius && !any_pair; ++lag) {
    any_pair = counts.lag_total(lag) > 0;
  }
  if (!any_pair) {
    throw RunError(options.input + ": no two known cells lie within lag " + std::to_string(radius) +
                   " of each other" + direction_word(options.direction) +
                   ": there is nothing to estimate transitions from");
  }

  const std::vector<double> proportions = class_proportions(raster);
  const TransitionEstimate empirical = empirical_transitions(counts);
  const MarkovFit fit = fit_markov_chain(counts, proportions);
  const TransitionEstimate fitted = markov_transitions(fit, radius);

  if (options.model == ModelKind::empirical) {
    if (const std::optional<EmptyRow> empty = find_empty_row(counts)) {
      throw RunError(options.input + ": no pair of known cells at lag " +
                     std::to_string(empty->lag) + direction_word(options.direction) +
                     " starts in class " + std::to_string(empty->from_class) +
                     ", so its empirical row is empty; use --model markov or a smaller --radius");
    }
  }

  ParameterFileContent content;
  content.seed = options.seed;
  content.realization_count = options.realizations;
  content.grid_columns = options.grid_columns.value_or(raster.columns);
  content.grid_rows = options.grid_rows.value_or(raster.rows);
  content.proportions = proportions;
  content.table = options.model == ModelKind::markov ? fitted : empirical;

  std::vector<std::string> warnings = sparse_class_warnings(raster, counts);
  if (options.model == ModelKind::empirical) {
    if (const std::int32_t lags = count_lags_with_zero_entries(counts); lags > 0) {
      warnings.push_back("the empirical table has zero entries at " + std::to_string(lags) +
                         " of its " + std::to_string(radius) +
                         " lags: catfield's draw fails for a cell whose neighbours rule out every "
                         "class (--model markov has no zero entry)");
    }
  }
  for (const std::string& warning : warnings) {
    err << "catfield-estimate: warning: " << warning << "\n";
  }

  write_output_file(options.output, format_parameter_file(content), options.force);
  const std::string report =
      format_report({options, raster, counts, empirical, fit, fitted, warnings});
  if (options.report) {
    write_output_file(*options.report, report, options.force);
  } else {
    out << report;
  }
}

}  // namespace catfield::estimate
