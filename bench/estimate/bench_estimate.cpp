// Time to estimate a parameter file from a 500 x 500 fully known training
// raster of 10 classes with a search radius of 300: pair count, chain fit,
// the table of every lag and its text, then the cross-validation of the
// default model choice and the nugget fit. Prints the figures of each phase.
#include <chrono>
#include <cstdio>
#include <memory>
#include <random>

#include "core/category_grid.h"
#include "estimate/cross_validation.h"
#include "estimate/pair_counts.h"
#include "estimate/parameter_text.h"
#include "estimate/training_raster.h"
#include "estimate/transition_model.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Patches of classes: every cell takes the class of the nearest of 600
// random centres, the classes drawn with unequal weights.
catfield::estimate::TrainingRaster patch_raster() {
  std::mt19937 generator(42);
  const auto uniform = [&] { return static_cast<double>(generator()) / 4294967296.0; };
  struct Centre {
    double column, row;
    std::int32_t class_code;
  };
  std::vector<Centre> centres;
  for (std::int32_t n = 0; n < 600; ++n) {
    const double u = uniform();
    centres.push_back(
        {uniform() * 500.0, uniform() * 500.0, 1 + static_cast<std::int32_t>(10.0 * u * u)});
  }
  for (std::int32_t k = 1; k <= 10; ++k) centres[static_cast<std::size_t>(k - 1)].class_code = k;
  auto grid = std::make_unique<catfield::CategoryGrid>();
  for (std::int32_t row = 1; row <= 500; ++row) {
    for (std::int32_t column = 1; column <= 500; ++column) {
      double best = 1e300;
      for (const Centre& centre : centres) {
        const double dc = centre.column - column;
        const double dr = centre.row - row;
        const double d = dc * dc + dr * dr;
        if (d < best) {
          best = d;
          grid->at(column, row) = centre.class_code;
        }
      }
    }
  }
  return catfield::estimate::make_training_raster(500, 500, *grid, "patches");
}

}  // namespace

int main() {
  using namespace catfield::estimate;
  const TrainingRaster raster = patch_raster();
  const std::vector<double> proportions = class_proportions(raster);
  double best_total = 1e300;
  for (int repeat = 1; repeat <= 3; ++repeat) {
    const Clock::time_point start = Clock::now();
    const PairCounts counts = count_pairs(raster, 300, PairDirection::all);
    const double count_time = seconds_since(start);
    Clock::time_point phase = Clock::now();
    const MarkovFit fit = fit_markov_chain(counts, proportions);
    const double fit_time = seconds_since(phase);
    phase = Clock::now();
    ParameterFileContent content;
    content.seed = 12345;
    content.realization_count = 20;
    content.grid_columns = 500;
    content.grid_rows = 500;
    content.proportions = proportions;
    content.table = markov_transitions(fit, 300);
    const std::string text = format_parameter_file(content);
    const double write_time = seconds_since(phase);
    const double total = seconds_since(start);
    best_total = std::min(best_total, total);
    std::printf(
        "run %d: 500 x 500 cells, 10 classes, R = 300: pair count %.3f s, Markov fit %.3f s "
        "(%d iterations, %s), table and text %.3f s (%zu bytes); total %.3f s\n",
        repeat, count_time, fit_time, fit.iterations, fit.converged ? "converged" : "unconverged",
        write_time, text.size(), total);
  }
  std::printf("best total: %.3f s\n", best_total);

  // The default workflow also scores the three models on held-out folds.
  const Clock::time_point start = Clock::now();
  const CrossValidation validation =
      cross_validate(raster, 300, PairDirection::all, proportions,
                     {ModelKind::markov, ModelKind::nugget, ModelKind::empirical});
  const double validation_time = seconds_since(start);
  std::printf("cross-validation of markov, nugget and empirical (%d folds): %.3f s, chose %s\n",
              CROSS_VALIDATION_FOLDS, validation_time, model_name(validation.chosen));
  Clock::time_point phase = Clock::now();
  const MarkovFit nugget =
      fit_nugget_chain(count_pairs(raster, 300, PairDirection::all), proportions,
                       fit_markov_chain(count_pairs(raster, 300, PairDirection::all), proportions));
  std::printf(
      "nugget fit with its two pair counts and its Markov start: %.3f s (%d iterations, %s)\n",
      seconds_since(phase), nugget.iterations, nugget.converged ? "converged" : "unconverged");
  return 0;
}
