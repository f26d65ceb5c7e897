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

PredictionScore check_simulation_by_folds(const RunInputs& inputs,
                                          const SimulationCheckSettings& settings) {
  const std::int32_t class_count = std::max(inputs.parameters.class_count, 0);
  const auto classes = static_cast<std::size_t>(class_count);
  struct Cell {
    std::int32_t column;
    std::int32_t row;
    std::int32_t class_code;
  };
  std::vector<Cell> known;
  for (std::int32_t r = 1; r <= inputs.sample_rows; ++r) {
    for (std::int32_t c = 1; c <= inputs.sample_columns; ++c) {
      const std::int32_t code = inputs.sample_grid.at(c, r);
      if (code >= 1 && code <= class_count) known.push_back({c, r, code});
    }
  }
  PredictionScore score;
  score.cells = static_cast<std::int64_t>(known.size());
  const auto folds =
      static_cast<std::int32_t>(std::min<std::int64_t>(std::max(settings.folds, 1), score.cells));
  const std::int32_t realizations = std::max(settings.realizations, 1);
  if (score.cells == 0 || folds < 2) return score;

  // The sample of each fold: its own known cells made unknown.
  std::vector<std::unique_ptr<RunInputs>> fold_inputs;
  for (std::int32_t f = 0; f < folds; ++f) {
    auto copy = std::make_unique<RunInputs>(inputs);
    for (std::size_t i = static_cast<std::size_t>(f); i < known.size();
         i += static_cast<std::size_t>(folds)) {
      copy->sample_grid.at(known[i].column, known[i].row) = UNKNOWN_VALUE;
    }
    fold_inputs.push_back(std::move(copy));
  }

  // counts[i * K + k - 1]: realizations in which known cell i held class k.
  std::vector<std::int64_t> counts(known.size() * classes, 0);
  const std::int64_t jobs = static_cast<std::int64_t>(folds) * realizations;
  std::atomic<std::int64_t> next_job{0};
  std::mutex mutex;
  std::exception_ptr failure;
  const auto work = [&] {
    auto realization = std::make_unique<RealizationWork>();
    realization->working_grid = CategoryGrid(0, 0);
    std::vector<std::int64_t> local(counts.size(), 0);
    try {
      for (std::int64_t job = next_job.fetch_add(1); job < jobs; job = next_job.fetch_add(1)) {
        const auto fold = static_cast<std::int32_t>(job / realizations);
        Pcg64Generator generator = start_pcg64(inputs.parameters.seed);
        // Streams 2^40 values apart: far more than a realization takes.
        advance_generator(generator, static_cast<std::uint64_t>(job + 1) << 40U);
        simulate_realization(*fold_inputs[static_cast<std::size_t>(fold)], *realization, generator);
        for (std::size_t i = static_cast<std::size_t>(fold); i < known.size();
             i += static_cast<std::size_t>(folds)) {
          const std::int32_t code = realization->working_grid.at(known[i].column, known[i].row);
          if (code >= 1 && code <= class_count) {
            ++local[i * classes + static_cast<std::size_t>(code - 1)];
          }
        }
      }
    } catch (...) {
      const std::lock_guard lock(mutex);
      if (!failure) failure = std::current_exception();
      next_job.store(jobs);
      return;
    }
    const std::lock_guard lock(mutex);
    for (std::size_t n = 0; n < counts.size(); ++n) counts[n] += local[n];
  };
  const auto threads =
      static_cast<std::int32_t>(std::clamp<std::int64_t>(settings.threads, 1, jobs));
  std::vector<std::thread> pool;
  for (std::int32_t t = 1; t < threads; ++t) pool.emplace_back(work);
  work();
  for (std::thread& thread : pool) thread.join();
  if (failure) std::rethrow_exception(failure);

  double hits = 0.0;
  double brier = 0.0;
  for (std::size_t i = 0; i < known.size(); ++i) {
    const std::int64_t* cell_counts = &counts[i * classes];
    std::int64_t total = 0;
    std::size_t best = 0;
    for (std::size_t k = 0; k < classes; ++k) {
      total += cell_counts[k];
      if (cell_counts[k] > cell_counts[best]) best = k;
    }
    if (static_cast<std::int32_t>(best) + 1 == known[i].class_code) hits += 1.0;
    double squares = 0.0;
    for (std::size_t k = 0; k < classes; ++k) {
      const double share =
          total > 0 ? static_cast<double>(cell_counts[k]) / static_cast<double>(total) : 0.0;
      const double miss =
          share - (static_cast<std::int32_t>(k) + 1 == known[i].class_code ? 1.0 : 0.0);
      squares += miss * miss;
    }
    brier += squares;
  }
  score.accuracy = hits / static_cast<double>(score.cells);
  score.brier = brier / static_cast<double>(score.cells);
  return score;
}

}  // namespace catfield
