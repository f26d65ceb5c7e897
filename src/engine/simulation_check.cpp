/*
 * Hides part of the known cells of the sample at a time, simulates the grid from the rest, and
 * turns the classes the hidden cells received into probabilities. Within a fold, threads share one
 * read-only copy of the inputs and draw realization numbers from an atomic counter; their counts
 * are merged under a mutex. The resulting predictions are either scored directly or pooled with
 * kriged predictions of the same cells to find a kriging weight. The weight fit searches on the
 * Brier score, corrected for the number of realizations, and then compares accuracies.
 */
#include "engine/simulation_check.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/limits.h"
#include "engine/pcg64_generator.h"
#include "engine/realization_step.h"
#include "engine/realization_work.h"

namespace catfield {

FoldPredictions simulate_known_cells_by_folds(const RunInputs& inputs,
                                              const SimulationCheckSettings& settings) {
  const std::int32_t class_count = std::max(inputs.parameters.class_count, 0);
  const auto classes = static_cast<std::size_t>(class_count);
  struct Cell {
    std::int32_t column;
    std::int32_t row;
    std::int32_t class_code;
  };
  // The index of a cell in this list ties everything together: it decides the fold, and it selects
  // the cell's block of class_count entries in both the counts and the probabilities.
  std::vector<Cell> known;
  for (std::int32_t r = 1; r <= inputs.sample_rows; ++r) {
    for (std::int32_t c = 1; c <= inputs.sample_columns; ++c) {
      const std::int32_t code = inputs.sample_grid.at(c, r);
      if (code >= 1 && code <= class_count) known.push_back({c, r, code});
    }
  }
  FoldPredictions predictions;
  predictions.class_count = class_count;
  for (const Cell& cell : known) predictions.classes.push_back(cell.class_code);
  predictions.probabilities.assign(known.size() * classes, 0.0);
  const auto cell_count = static_cast<std::int64_t>(known.size());
  // No more folds than cells, so that none is empty: 3 known cells with 10 folds asked for give 3
  // folds of one cell each. A single fold would hide every known cell, so below two folds the
  // probabilities stay 0.
  const auto folds =
      static_cast<std::int32_t>(std::min<std::int64_t>(std::max(settings.folds, 1), cell_count));
  const std::int32_t realizations = std::max(settings.realizations, 1);
  if (cell_count == 0 || folds < 2) return predictions;

  // One copy of the sample: each fold in turn makes its own known cells
  // unknown, has its realizations simulated, and gets them back.
  auto fold_inputs = std::make_unique<RunInputs>(inputs);
  // counts[i * K + k - 1]: realizations in which known cell i held class k.
  std::vector<std::int64_t> counts(known.size() * classes, 0);
  const std::int32_t threads = std::clamp(settings.threads, 1, realizations);
  for (std::int32_t fold = 0; fold < folds; ++fold) {
    const auto first = static_cast<std::size_t>(fold);
    const auto step = static_cast<std::size_t>(folds);
    for (std::size_t i = first; i < known.size(); i += step) {
      fold_inputs->sample_grid.at(known[i].column, known[i].row) = UNKNOWN_VALUE;
    }
    std::atomic<std::int32_t> next_realization{0};
    std::mutex mutex;
    std::exception_ptr failure;
    // Each thread runs this with its own grid and its own counts, so the lock is taken just once
    // per thread and fold, to add them up. Integer sums come out the same in whatever order the
    // threads finish.
    const auto work = [&] {
      try {
        auto realization = std::make_unique<RealizationWork>();
        realization->working_grid = CategoryGrid(0, 0);
        std::vector<std::int64_t> local(counts.size(), 0);
        for (std::int32_t r = next_realization.fetch_add(1); r < realizations;
             r = next_realization.fetch_add(1)) {
          Pcg64Generator generator = start_pcg64(inputs.parameters.seed);
          // Streams 2^40 values apart: far more than a realization takes.
          const auto job =
              static_cast<std::uint64_t>(fold) * static_cast<std::uint64_t>(realizations) +
              static_cast<std::uint64_t>(r);
          // The stream follows from the fold and the realization number, not from the thread that
          // happens to take it. With 20 realizations, realization 3 of fold 2 is job 43 and starts
          // 44 x 2^40 values in.
          advance_generator(generator, (job + 1U) << 40U);
          simulate_realization(*fold_inputs, *realization, generator);
          for (std::size_t i = first; i < known.size(); i += step) {
            const std::int32_t code = realization->working_grid.at(known[i].column, known[i].row);
            if (code >= 1 && code <= class_count) {
              ++local[i * classes + static_cast<std::size_t>(code - 1)];
            }
          }
        }
        const std::lock_guard lock(mutex);
        for (std::size_t n = 0; n < counts.size(); ++n) counts[n] += local[n];
      } catch (...) {
        // An exception leaving a thread's function would end the program, so the first one is kept
        // for the calling thread. Moving the counter to the end makes the other threads stop after
        // their current realization.
        const std::lock_guard lock(mutex);
        if (!failure) failure = std::current_exception();
        next_realization.store(realizations);
      }
    };
    std::vector<std::thread> pool;
    for (std::int32_t t = 1; t < threads; ++t) pool.emplace_back(work);
    // The calling thread works too, hence one started thread fewer. All must be joined before the
    // failure is read and before the sample they read is changed again.
    work();
    for (std::thread& thread : pool) thread.join();
    if (failure) std::rethrow_exception(failure);
    for (std::size_t i = first; i < known.size(); i += step) {
      // Without this the next fold would be simulated with this fold's cells missing as well.
      fold_inputs->sample_grid.at(known[i].column, known[i].row) = known[i].class_code;
    }
  }

  // A cell takes the shares of its classes over the realizations.
  for (std::size_t i = 0; i < known.size(); ++i) {
    const std::int64_t* cell_counts = &counts[i * classes];
    // Codes outside 1..class_count were not counted, so the total can be below the number of
    // realizations. Counts of 5 and 15 give 0.25 and 0.75; a cell never counted keeps zeros.
    std::int64_t total = 0;
    for (std::size_t k = 0; k < classes; ++k) total += cell_counts[k];
    for (std::size_t k = 0; k < classes; ++k) {
      predictions.probabilities[i * classes + k] =
          total > 0 ? static_cast<double>(cell_counts[k]) / static_cast<double>(total) : 0.0;
    }
  }
  return predictions;
}

PredictionScore check_simulation_by_folds(const RunInputs& inputs,
                                          const SimulationCheckSettings& settings) {
  return score_predictions(simulate_known_cells_by_folds(inputs, settings));
}

double pool_brier_at_map_realizations(const FoldPredictions& kriged,
                                      const FoldPredictions& simulated, std::int32_t steps,
                                      std::int32_t check_realizations,
                                      std::int32_t map_realizations) {
  const double brier = score_predictions(pool_predictions(kriged, simulated, steps)).brier;
  const auto cells = simulated.classes.size();
  // A single realization gives no estimate of the scatter, as n - 1 would be 0 below.
  if (check_realizations < 2 || map_realizations <= check_realizations || cells == 0 ||
      simulated.probabilities.size() != kriged.probabilities.size()) {
    return brier;
  }
  // The mean over the cells of the unbiased estimate of sum_k S_k (1 - S_k).
  double variance_sum = 0.0;
  for (const double share : simulated.probabilities) variance_sum += share * (1.0 - share);
  const double n = static_cast<double>(check_realizations);
  const double spread = variance_sum / static_cast<double>(cells) * n / (n - 1.0);
  const double simulation_weight =
      static_cast<double>(POOL_STEPS - steps) / static_cast<double>(POOL_STEPS);
  // With n = 20, N = 100, a spread of 0.5 and equal weights, 0.25 x 0.04 x 0.5 = 0.005 is taken
  // off. At steps = POOL_STEPS the simulation has no weight and the score stays as it is.
  return brier - simulation_weight * simulation_weight *
                     (1.0 / n - 1.0 / static_cast<double>(map_realizations)) * spread;
}

std::int32_t fit_pool_steps(const FoldPredictions& kriged, const FoldPredictions& simulated,
                            std::int32_t check_realizations, std::int32_t map_realizations) {
  if (kriged.classes.empty() || kriged.probabilities.size() != simulated.probabilities.size()) {
    return POOL_STEPS;
  }
  std::int32_t best = POOL_STEPS;
  double best_brier = pool_brier_at_map_realizations(kriged, simulated, POOL_STEPS,
                                                     check_realizations, map_realizations);
  // Going down from kriging alone with a strict comparison leaves a tie at the larger kriging
  // weight.
  for (std::int32_t steps = POOL_STEPS - 1; steps >= 0; --steps) {
    const double brier = pool_brier_at_map_realizations(kriged, simulated, steps,
                                                        check_realizations, map_realizations);
    if (brier < best_brier) {
      best = steps;
      best_brier = brier;
    }
  }
  return best;
}

std::int32_t fit_pool_weight(const FoldPredictions& kriged, const FoldPredictions& simulated,
                             std::int32_t check_realizations, std::int32_t map_realizations) {
  if (kriged.classes.empty() || kriged.probabilities.size() != simulated.probabilities.size()) {
    return POOL_STEPS;
  }
  const std::int32_t best = fit_pool_steps(kriged, simulated, check_realizations, map_realizations);
  const double pooled = score_predictions(pool_predictions(kriged, simulated, best)).accuracy;
  // Equal accuracy is not enough: the pool must be strictly better, or the weight is 0.
  return pooled > score_predictions(simulated).accuracy ? best : 0;
}

}  // namespace catfield
