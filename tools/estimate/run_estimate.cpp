#include "estimate/run_estimate.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/georeference_sidecar.h"
#include "core/category_grid.h"
#include "core/limits.h"
#include "core/run_error.h"
#include "estimate/anisotropy_estimate.h"
#include "estimate/class_legend.h"
#include "estimate/cross_validation.h"
#include "estimate/diagnostic_report.h"
#include "estimate/model_estimate.h"
#include "estimate/pair_counts.h"
#include "estimate/parameter_text.h"
#include "estimate/soft_calibration.h"
#include "estimate/training_raster.h"
#include "estimate/transition_model.h"
#include "input/input_file.h"
#include "input/sample_file.h"
#include "input/soft_data.h"
#include "output/file_placement.h"

namespace catfield::estimate {

namespace {

TrainingRaster read_training_raster(const std::string& path,
                                    std::optional<std::int32_t> class_count) {
  std::int32_t columns = 0;
  std::int32_t rows = 0;
  auto grid = std::make_unique<CategoryGrid>();
  read_input_file(path,
                  [&](std::istream& in) { parse_sample_raster(in, path, columns, rows, *grid); });
  return make_training_raster(columns, rows, *grid, path, class_count);
}

void write_output_file(const std::string& path, const std::string& bytes, bool force) {
  if (force) {
    replace_file(path, bytes);
  } else {
    create_new_file(path, bytes);
  }
}

// What an output's name held before the run: nothing, a file's bytes, or a
// symbolic link's target.
struct EarlierEntry {
  enum class Kind { none, file, link } kind = Kind::none;
  std::string content;
};

EarlierEntry keep_earlier_entry(const std::string& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) return {};
  if (S_ISLNK(status.st_mode)) {
    std::error_code error;
    const auto target = std::filesystem::read_symlink(path, error);
    if (error) throw RunError(path + ": cannot read the link: " + error.message());
    return {EarlierEntry::Kind::link, target.string()};
  }
  std::string bytes;
  read_input_file(path, [&](std::istream& in) {
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  });
  return {EarlierEntry::Kind::file, bytes};
}

// Puts back what `path` held; a failure here leaves the new file, which
// the caller's error then names.
void restore_earlier_entry(const std::string& path, const EarlierEntry& earlier) {
  switch (earlier.kind) {
    case EarlierEntry::Kind::none:
      ::unlink(path.c_str());
      return;
    case EarlierEntry::Kind::file:
      try {
        replace_file(path, earlier.content);
      } catch (const RunError&) {
      }
      return;
    case EarlierEntry::Kind::link: {
      std::error_code error;
      std::filesystem::remove(path, error);
      std::filesystem::create_symlink(earlier.content, path, error);
      return;
    }
  }
}

// Refuses, before any work, every output that could not be written or
// would take another's place: each directory must exist and take new files,
// each name be free
// (or, with --force, hold a file or a link), and no two outputs, nor an
// output and the raster read, be one place however they are spelled.
void check_output_places(const EstimateOptions& options) {
  const OutputPlace output = check_output_place(options.output, options.force);
  if (options.report && check_output_place(*options.report, options.force) == output) {
    throw RunError("--report and --output name the same file '" + options.output + "'");
  }
  // A directory that takes no new file would fail the run only after the fit.
  require_writable_directory(std::filesystem::path(options.output).parent_path());
  if (options.report) {
    require_writable_directory(std::filesystem::path(*options.report).parent_path());
  }
  // The raster read is the file the input name leads to: a link to it, or
  // another hard link, does not make an output name safe to write.
  struct stat status {};
  if (::lstat(options.input.c_str(), &status) == 0) {
    const OutputPlace input = place_of(options.input);
    for (const std::string* name : {&options.output, options.report ? &*options.report : nullptr}) {
      if (name != nullptr &&
          (place_of(*name) == input || output_takes_input(*name, options.input))) {
        throw RunError(*name + ": is the raster to learn from, " + options.input +
                       ": not writing over it");
      }
    }
  }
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

// Warnings about the class count: classes without a known cell, and, when
// K is not given, that a top class without cells cannot be seen.
std::vector<std::string> class_count_warnings(const EstimateOptions& options,
                                              const TrainingRaster& raster) {
  std::vector<std::string> warnings;
  for (const std::int32_t k : absent_classes(raster)) {
    warnings.push_back("class " + std::to_string(k) + " of " + std::to_string(raster.class_count) +
                       " has no known cell: its proportion is 0 and catfield never draws it");
  }
  if (!raster.class_count_given && raster.class_count < MAX_CATEGORIES) {
    warnings.push_back("K = " + std::to_string(raster.class_count) + ", the largest class in " +
                       options.input +
                       "; if the legend has more classes, give --classes K so that a class "
                       "without known cells keeps its place");
  }
  return warnings;
}

// A radius far shorter than the fitted mean lengths fits the chain to lags
// over which its classes barely change: the rates rest on a small loss of
// persistence. The warning names the classes whose mean length exceeds
// SHORT_RADIUS_FACTOR times the radius and suggests a radius of the longest.
std::optional<std::string> short_radius_warning(const ModelEstimate& model, std::int32_t radius,
                                                const TrainingRaster& raster) {
  if (!model.fitted || !model.fit_usable) return std::nullopt;
  const std::vector<double> lengths = mean_lengths(model.fit);
  std::vector<std::pair<double, std::int32_t>> long_classes;
  for (std::size_t k = 0; k < lengths.size(); ++k) {
    if (std::isfinite(lengths[k]) && lengths[k] > SHORT_RADIUS_FACTOR * radius) {
      long_classes.emplace_back(lengths[k], static_cast<std::int32_t>(k + 1));
    }
  }
  if (long_classes.empty()) return std::nullopt;
  std::sort(long_classes.begin(), long_classes.end(),
            [](const auto& a, const auto& b) { return a.first > b.first; });
  std::string list;
  for (std::size_t i = 0; i < long_classes.size() && i < 5; ++i) {
    char item[64];
    std::snprintf(item, sizeof item, "%sclass %d: %.1f", i == 0 ? "" : ", ", long_classes[i].second,
                  long_classes[i].first);
    list += item;
  }
  if (long_classes.size() > 5) list += ", ...";
  const std::int32_t largest_side = std::max(raster.columns, raster.rows) - 1;
  const double wanted = std::ceil(long_classes.front().first);
  const auto suggested = static_cast<std::int32_t>(
      std::min({wanted, static_cast<double>(MAX_LAG), static_cast<double>(largest_side)}));
  std::string advice;
  if (suggested > radius) {
    advice = "; give --radius " + std::to_string(suggested) +
             (suggested < wanted ? " (the longest the raster allows)" : "") + " or more";
  } else {
    advice = "; the raster allows no longer radius";
  }
  return "the search radius of " + std::to_string(radius) + (radius == 1 ? " cell" : " cells") +
         " is less than a third of the fitted mean lengths (" + list +
         " cells): the chain is fitted to lags over which these classes barely change" + advice;
}

}  // namespace

bool run_estimate(const EstimateOptions& options, std::ostream& out, std::ostream& err) {
  // Refuse at once what would be refused at the end, before any work.
  check_output_places(options);

  TrainingRaster raster = read_training_raster(options.input, options.classes);
  // Without --classes, an import's legend beside the raster gives K, so that
  // a top class without a known cell keeps its place.
  const std::optional<LegendClasses> legend =
      options.classes ? std::nullopt : classes_beside(options.input);
  std::vector<std::string> legend_warnings;
  if (legend) {
    const auto count = static_cast<std::int32_t>(legend->names.size());
    if (count >= raster.class_count) {
      raster.class_count = count;
      raster.class_count_given = true;
    } else {
      legend_warnings.push_back(legend->file + " lists " + std::to_string(count) +
                                " classes, but " + options.input + " holds class " +
                                std::to_string(raster.class_count) +
                                ": K is the largest class of the raster");
    }
  }
  std::optional<std::int32_t> given_radius = options.radius;
  if (options.radius_map_units) {
    // A distance in map units, in the cells of the import's georeference.
    const std::filesystem::path directory = std::filesystem::path(options.input).parent_path();
    const auto georeference = tools::find_georeference(directory.empty() ? "." : directory);
    if (!georeference || !(georeference->cell_size > 0.0)) {
      throw RunError("--radius-m needs the GEOREFERENCE.json that catfield-import writes beside " +
                     options.input + ", to know the cell size: give --radius in cells");
    }
    const double cells = std::round(*options.radius_map_units / georeference->cell_size);
    if (!(cells >= 1.0 && cells <= MAX_LAG)) {
      char text[160];
      std::snprintf(text, sizeof text,
                    "--radius-m %g is %.0f cells of %g: the radius must be 1 to %d cells",
                    *options.radius_map_units, cells, georeference->cell_size, MAX_LAG);
      throw RunError(text);
    }
    given_radius = static_cast<std::int32_t>(cells);
  }
  const std::int32_t radius = given_radius.value_or(default_radius(raster.columns, raster.rows));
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

  // A fit of many classes takes minutes: it says how it goes.
  const FitProgressReport progress([&err](const FitProgress& fit) {
    char line[240];
    std::snprintf(line, sizeof line,
                  "catfield-estimate: fitting the %s to %d classes (%lld parameters): "
                  "iteration %d of at most %d, %.0f s\n",
                  fit.nugget ? "Markov chain with nugget" : "Markov chain", fit.class_count,
                  static_cast<long long>(fit.parameter_count), fit.iteration, MAX_FIT_ITERATIONS,
                  fit.seconds);
    err << line << std::flush;
  });
  // The model: chosen by cross-validation, or as given (and then scored
  // only when asked).
  std::optional<CrossValidation> validation;
  ModelKind kind = options.model;
  std::vector<std::string> warnings;
  if (kind == ModelKind::automatic && raster.class_count > AUTO_CHAIN_MAX_CLASSES) {
    // The chains' fit grows far faster than the classes (minutes from 40 on,
    // hours near the largest count): the default stays quick and says so.
    validation =
        cross_validate(raster, radius, options.direction, proportions, {ModelKind::empirical});
    kind = ModelKind::empirical;
    warnings.push_back("K = " + std::to_string(raster.class_count) +
                       ": --model auto fits the Markov chains for at most " +
                       std::to_string(AUTO_CHAIN_MAX_CLASSES) +
                       " classes, as their fit takes minutes to hours beyond; the empirical "
                       "table is written (give --model markov or --model nugget to fit a chain "
                       "all the same)");
  } else if (kind == ModelKind::automatic) {
    validation = cross_validate(raster, radius, options.direction, proportions,
                                {ModelKind::markov, ModelKind::nugget, ModelKind::empirical},
                                options.shrink_rare_classes);
    kind = validation->chosen;
  } else if (options.cross_validate) {
    validation = cross_validate(raster, radius, options.direction, proportions, {kind},
                                options.shrink_rare_classes);
  }
  const ModelEstimate model =
      estimate_model(kind, counts, proportions, options.shrink_rare_classes);
  std::optional<AnisotropyEstimate> anisotropy;
  if (options.anisotropy) anisotropy = estimate_anisotropy(raster, radius, model.fit);

  ParameterFileContent content;
  content.seed = options.seed;
  content.realization_count = options.realizations;
  content.grid_columns = options.grid_columns.value_or(raster.columns);
  content.grid_rows = options.grid_rows.value_or(raster.rows);
  content.proportions = proportions;
  content.table = model.table;
  if (anisotropy && anisotropy->significant) {
    // Pairs across the grain reach lags up to radius / ratio.
    const double reach = std::ceil(static_cast<double>(radius) / anisotropy->ratio);
    content.table = markov_transitions(major_axis_chain(*anisotropy, model.fit),
                                       static_cast<std::int32_t>(std::min(reach, 1000.0)));
    content.search_radius = radius;
  }

  warnings.insert(warnings.begin(), legend_warnings.begin(), legend_warnings.end());
  for (std::string& warning : class_count_warnings(options, raster)) {
    warnings.push_back(std::move(warning));
  }
  for (std::string& warning : sparse_class_warnings(raster, counts)) {
    warnings.push_back(std::move(warning));
  }
  warnings.insert(warnings.end(), model.warnings.begin(), model.warnings.end());
  if (auto warning = short_radius_warning(model, radius, raster)) {
    warnings.push_back(std::move(*warning));
  }
  for (const std::string& warning : warnings) report_warning(err, warning);

  std::string report = format_report(
      {options, raster, counts, empirical, model, validation ? &*validation : nullptr, warnings});
  if (!model.shrink.classes.empty()) {
    char line[160];
    std::snprintf(line, sizeof line,
                  "\nrare classes drawn toward the pooled persistence (mean length %.3f), with "
                  "the weight (1 - pairs / %lld)^2 of the pairs from them at lags 1 to %d:\n",
                  model.shrink.pooled_length, static_cast<long long>(SHRINK_PAIRS), SHRINK_LAGS);
    report += line;
    for (const ShrunkClass& shrunk : model.shrink.classes) {
      std::snprintf(line, sizeof line,
                    "  class %d: %lld pairs, weight %.3f, mean length %.3f -> %.3f\n",
                    shrunk.class_code, static_cast<long long>(shrunk.pairs), shrunk.weight,
                    shrunk.fitted_length, shrunk.shrunk_length);
      report += line;
    }
  }
  if (legend && raster.class_count == static_cast<std::int32_t>(legend->names.size())) {
    report +=
        "\nclasses (K = " + std::to_string(raster.class_count) + " from " + legend->file + "):";
    for (std::size_t k = 0; k < legend->names.size(); ++k) {
      report += " " + std::to_string(k + 1) + " " +
                (legend->names[k].empty() ? std::string("(no name)") : legend->names[k]) +
                (k + 1 < legend->names.size() ? "," : "\n");
    }
  }
  if (anisotropy) {
    report += format_anisotropy_section(*anisotropy, model.fit, report_lags(radius));
    if (!anisotropy->fitted) {
      err << "catfield-estimate: anisotropy: not fitted (no usable Markov chain fit)\n";
    } else if (anisotropy->significant) {
      err << "catfield-estimate: anisotropy: significant (p = " << anisotropy->p_value
          << "); simulate with: catfield " << anisotropy_option(*anisotropy) << "\n";
    } else {
      err << "catfield-estimate: anisotropy: not significant (p = " << anisotropy->p_value
          << "); simulate without --anisotropy\n";
    }
  }
  // The soft data's calibration on the known cells, and the weight to give it.
  if (options.soft_data) {
    const SoftData soft =
        read_soft_data(*options.soft_data, raster.columns, raster.rows, raster.class_count);
    const SoftCalibration calibration =
        calibrate_soft_data(raster, soft, model.table, proportions, radius);
    report += soft_calibration_section(calibration, *options.soft_data);
  }
  const EarlierEntry earlier = options.report ? keep_earlier_entry(options.output) : EarlierEntry{};
  write_output_file(options.output, format_parameter_file(content), options.force);
  if (options.report) {
    try {
      write_output_file(*options.report, report, options.force);
    } catch (const RunError&) {
      // A parameter file without its report is not what was asked for: the
      // name gets back what it held, so that a failed run changes nothing.
      restore_earlier_entry(options.output, earlier);
      throw;
    }
  } else {
    out << report;
  }
  return model.fallback;
}

}  // namespace catfield::estimate
