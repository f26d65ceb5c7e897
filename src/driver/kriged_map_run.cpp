#include "driver/kriged_map_run.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "core/run_error.h"
#include "engine/simulation_check.h"
#include "input/run_memory.h"
#include "output/kriged_files.h"

namespace catfield {
namespace {

std::string class_list(const std::vector<std::int32_t>& classes) {
  std::string text;
  for (const std::int32_t k : classes) {
    if (!text.empty()) text += ", ";
    text += std::to_string(k);
  }
  return text;
}

std::string share_text(std::int64_t part, std::int64_t whole) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f %%",
                whole > 0 ? 100.0 * static_cast<double>(part) / static_cast<double>(whole) : 0.0);
  return text;
}

}  // namespace

KrigedRun prepare_kriged_map(const RunInputs& inputs, KrigingSettings settings,
                             std::int32_t threads) {
  require_kriged_names_free(inputs.parameters.class_count);
  settings.threads = threads;
  const auto start = std::chrono::steady_clock::now();
  KrigedRun run;
  KrigedMap& map = run.map;
  map = krige_indicator_map(inputs, settings, [&](std::int64_t done, std::int64_t total) {
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    report_note("kriging: " + std::to_string(done) + " of " + std::to_string(total) +
                " cells after " + std::to_string(static_cast<std::int64_t>(seconds)) + " s");
  });
  const KrigingTally& tally = map.tally;
  if (tally.clipped_cells > 0) {
    report_note("kriged map: " + std::to_string(tally.clipped_cells) + " of " +
                std::to_string(tally.cells) + " cells (" +
                share_text(tally.clipped_cells, tally.cells) +
                ") had a class probability below 0 or above 1, clipped and renormalised");
  }
  if (tally.without_neighbours > 0) {
    report_note("kriged map: " + std::to_string(tally.without_neighbours) +
                " cells have no known cell within the kriging radius and take the class "
                "proportions");
  }
  if (tally.regularised_systems > 0) {
    char share[32];
    std::snprintf(share, sizeof share, "%.2g %%", tally.largest_nugget_share * 100.0);
    const bool together = !tally.regularised_classes.empty() && tally.regularised_classes[0] == 0;
    report_warning("the indicator covariance of " +
                   (together ? std::string("the classes together")
                             : "class " + class_list(tally.regularised_classes)) +
                   " is not positive definite for the neighbours of " +
                   std::to_string(tally.regularised_systems) +
                   " estimates; they were regularised with a nugget of up to " + share +
                   " of the class's variance");
  }

  // Which map to trust: both rules predict each fifth of the known cells
  // from the other four fifths.
  SimulationCheckSettings check;
  check.realizations = std::clamp(inputs.parameters.realization_count, 1, 10);
  const PredictionScore kriged = check_kriging_by_folds(inputs, settings, check.folds);
  if (kriged.cells < 2) {
    run.check_lines.emplace_back("no check on the known cells: the sample holds fewer than two");
    report_note(run.check_lines.back());
    return run;
  }
  // As many realizations in flight as the memory holds, as for the run.
  const RunSize size{inputs.sample_columns,          inputs.sample_rows,
                     inputs.parameters.grid_columns, inputs.parameters.grid_rows,
                     inputs.parameters.class_count,  check.realizations};
  check.threads = workers_that_fit(size, std::min(threads, check.realizations));
  const PredictionScore simulated = check_simulation_by_folds(inputs, check);
  const std::string folds = std::to_string(check.folds) + " folds";
  run.check_lines.push_back("check on the known cells, kriged map (" + folds +
                            "): " + score_text(kriged));
  run.check_lines.push_back(
      "check on the known cells, simulation (" + folds + ", " + std::to_string(check.realizations) +
      (check.realizations == 1 ? " realization each): " : " realizations each): ") +
      score_text(simulated));
  const bool kriged_better =
      kriged.accuracy > simulated.accuracy ||
      (kriged.accuracy == simulated.accuracy && kriged.brier <= simulated.brier);
  run.check_lines.emplace_back(
      kriged_better
          ? "the kriged map predicts the known cells better: prefer KRIGED.TXT to OPCON.TXT"
          : "the simulation predicts the known cells better: prefer OPCON.TXT to KRIGED.TXT");
  for (const std::string& line : run.check_lines) report_note(line);
  return run;
}

void write_kriged_map(const KrigedRun& run, const RunInputs& inputs) {
  std::string text;
  for (const std::string& line : run.check_lines) text += line + "\r\n";
  write_kriged_files(run.map.probabilities, run.map.most_probable, run.map.max_probability, text,
                     inputs.parameters.grid_columns, inputs.parameters.grid_rows);
}

}  // namespace catfield
