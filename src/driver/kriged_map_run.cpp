/*
 * Makes the kriged map in two stages that bracket the simulation. The first stage kriges the grid,
 * then predicts the known cells fold by fold with both kriging and simulation, and fits from those
 * predictions the weight at which the two are mixed. The second stage needs the finished
 * realization statistics: it applies that weight to the estimated cells and writes the rasters
 * with the check's lines. KrigedRun carries the map, the weight and the lines from one stage to
 * the other, and the map in it stays purely kriged until the second stage pools a copy.
 */
#include "driver/kriged_map_run.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "core/run_error.h"
#include "engine/simulation_check.h"
#include "input/run_memory.h"
#include "output/kriged_files.h"
#include "output/statistics.h"

namespace catfield {
namespace {

// Joins the class numbers with commas, so 2 and 5 give "2, 5"; an empty list gives an empty text.
std::string class_list(const std::vector<std::int32_t>& classes) {
  std::string text;
  for (const std::int32_t k : classes) {
    if (!text.empty()) text += ", ";
    text += std::to_string(k);
  }
  return text;
}

// A whole of zero gives "0.0 %" instead of a division by zero; 1 of 8 gives "12.5 %".
std::string share_text(std::int64_t part, std::int64_t whole) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f %%",
                whole > 0 ? 100.0 * static_cast<double>(part) / static_cast<double>(whole) : 0.0);
  return text;
}

// "kriging 0.65, simulation 0.35".
std::string pool_text(std::int32_t steps) {
  char text[64];
  std::snprintf(text, sizeof text, "kriging %.2f, simulation %.2f",
                static_cast<double>(steps) / static_cast<double>(POOL_STEPS),
                static_cast<double>(POOL_STEPS - steps) / static_cast<double>(POOL_STEPS));
  return text;
}

}  // namespace

KrigedRun prepare_kriged_map(const RunInputs& inputs, KrigingSettings settings,
                             std::int32_t threads) {
  // Comes first so that a name already taken ends the run before any time is spent on kriging.
  require_kriged_names_free(inputs.parameters.class_count);
  // `settings` is this function's own copy; the thread count set here serves both the map and the
  // kriging of the folds below.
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
  report_note("kriged map: " + map.covariance_reading);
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
    // The share is a fraction, printed as a percentage with two significant digits so that a tiny
    // nugget does not show as zero: 0.00001 prints as "0.001 %".
    std::snprintf(share, sizeof share, "%.2g %%", tally.largest_nugget_share * 100.0);
    // Classes count from 1, so a leading 0 in the list marks a covariance shared by the classes
    // together, not that of a single class.
    const bool together = !tally.regularised_classes.empty() && tally.regularised_classes[0] == 0;
    report_warning("the indicator covariance of " +
                   (together ? std::string("the classes together")
                             : "class " + class_list(tally.regularised_classes)) +
                   " is not positive definite for the neighbours of " +
                   std::to_string(tally.regularised_systems) +
                   " estimates; they were regularised with a nugget of up to " + share +
                   " of the class's variance");
  }

  // Which map to trust: both rules predict each tenth of the known cells
  // from the other nine tenths, and the mix of the two that predicts them
  // best is the kriged map. Ten folds rather than fewer, and up to 20
  // realizations per fold, because the check is biased against the
  // simulation, whose accuracy falls faster than kriging's as known cells
  // thin out and whose frequencies are noisier from fewer realizations: a
  // check nearer the map's own density and realizations picks the weight
  // that holds on the map.
  SimulationCheckSettings check;
  // A run of 1000 realizations checks with 20, a run of 5 with 5, and a count below 1 is raised to
  // 1.
  check.realizations = std::clamp(inputs.parameters.realization_count, 1, 20);
  const FoldPredictions kriged = krige_known_cells_by_folds(inputs, settings, check.folds);
  // Returning here leaves pool_steps at its default, POOL_STEPS, so write_kriged_map skips the
  // pooling; the single line added here still reaches the written check text.
  if (kriged.classes.size() < 2) {
    run.check_lines.emplace_back(
        "no check on the known cells: the sample holds fewer than two; the kriged map is "
        "kriging alone");
    report_note(run.check_lines.back());
    return run;
  }
  // As many realizations in flight as the memory holds, as for the run.
  const RunSize size{inputs.sample_columns,          inputs.sample_rows,
                     inputs.parameters.grid_columns, inputs.parameters.grid_rows,
                     inputs.parameters.class_count,  check.realizations};
  // No more workers are asked for than there are realizations: 8 threads with 5 realizations ask
  // for 5. This must be set before the simulation of the folds, which reads it from `check`.
  check.threads = workers_that_fit(size, std::min(threads, check.realizations));
  const FoldPredictions simulated = simulate_known_cells_by_folds(inputs, check);
  // The fit is given both realization counts because the check may use fewer than the run, whose
  // frequencies are the ones pooled in the end.
  run.pool_steps =
      fit_pool_weight(kriged, simulated, check.realizations, inputs.parameters.realization_count);
  const PredictionScore kriging_score = score_predictions(kriged);
  const PredictionScore simulation_score = score_predictions(simulated);
  const PredictionScore pooled_score =
      score_predictions(pool_predictions(kriged, simulated, run.pool_steps));
  const std::string folds = std::to_string(check.folds) + " folds";
  run.check_lines.push_back("check on the known cells, kriging alone (" + folds +
                            "): " + score_text(kriging_score));
  run.check_lines.push_back(
      "check on the known cells, simulation (" + folds + ", " + std::to_string(check.realizations) +
      (check.realizations == 1 ? " realization each): " : " realizations each): ") +
      score_text(simulation_score));
  run.check_lines.push_back("check on the known cells, kriged map (" + pool_text(run.pool_steps) +
                            ", the mix of the lowest Brier score if more accurate than the "
                            "simulation alone): " +
                            score_text(pooled_score));
  // Accuracy decides, and the Brier score, where lower is better, only breaks an exact tie. If
  // both are equal the simulation is preferred.
  const bool kriged_better = pooled_score.accuracy > simulation_score.accuracy ||
                             (pooled_score.accuracy == simulation_score.accuracy &&
                              pooled_score.brier < simulation_score.brier);
  run.check_lines.emplace_back(
      kriged_better
          ? "the kriged map predicts the known cells better: prefer KRIGED.TXT to OPCON.TXT"
          : "the kriged map predicts the known cells no better than the simulation: prefer "
            "OPCON.TXT to KRIGED.TXT");
  for (const std::string& line : run.check_lines) report_note(line);
  return run;
}

void write_kriged_map(const KrigedRun& run, const RunInputs& inputs,
                      const RealizationStatistics& statistics) {
  // The pool of the kriged probabilities with the simulation's frequencies
  // (the PROBABnn.TXT values) at the fitted weight, on the estimated cells;
  // known cells and cells outside the study area are the same in both.
  KrigedMap map = run.map;
  // At full kriging weight the frequencies would count for nothing, and without a valid
  // realization there are none to mix in; either way the map is written as kriged.
  if (run.pool_steps < POOL_STEPS && statistics.valid_realization_count > 0) {
    const std::int32_t class_count = inputs.parameters.class_count;
    const double weight = static_cast<double>(run.pool_steps) / static_cast<double>(POOL_STEPS);
    // At least 1, so that the remainder and the division below never have a zero divisor.
    const auto width = static_cast<std::size_t>(std::max(inputs.parameters.grid_columns, 1));
    for (const std::int32_t cell : map.estimated_cells) {
      const auto offset = static_cast<std::size_t>(cell);
      // Cells are numbered row by row from 0, while the statistics take columns and rows from 1:
      // with a width of 100, cell 250 is column 51, row 3.
      const auto c = static_cast<std::int32_t>(offset % width) + 1;
      const auto r = static_cast<std::int32_t>(offset / width) + 1;
      std::int32_t best = 1;
      // Starts below any probability so that class 1 is taken first; the strict comparison below
      // then keeps the lowest class number on a tie.
      double best_value = -1.0;
      for (std::int32_t k = 1; k <= class_count; ++k) {
        // A reference into the copied map: the kriged value must be read before the pooled one
        // replaces it. With weight 0.65, a kriged 0.40 and a frequency of 0.60 give 0.26 + 0.21 =
        // 0.47.
        float& stored = map.probabilities[static_cast<std::size_t>(k - 1)].cells[offset];
        const double value =
            weight * static_cast<double>(stored) +
            (1.0 - weight) * static_cast<double>(class_probability(statistics, c, r, k));
        stored = static_cast<float>(value);
        // Compares the double, not the stored float, so classes that differ only beyond float
        // precision are still ranked.
        if (value > best_value) {
          best = k;
          best_value = value;
        }
      }
      // Both rasters are renewed from the pooled values; left as kriged, they could contradict the
      // probabilities written beside them.
      map.most_probable.cells[offset] = best;
      map.max_probability.cells[offset] = static_cast<float>(best_value);
    }
  }
  std::string text;
  for (const std::string& line : run.check_lines) text += line + "\r\n";
  write_kriged_files(map.probabilities, map.most_probable, map.max_probability, text,
                     inputs.parameters.grid_columns, inputs.parameters.grid_rows);
}

}  // namespace catfield
