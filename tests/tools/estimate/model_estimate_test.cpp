// The tables that catfield-estimate writes for each model: the pooled and
// smoothed empirical table, classes without cells, the nugget chain, the
// fallbacks of a chain fit that runs away, and the held-out prediction,
// which must agree with the simulator's own conditional distribution.
#include "estimate/model_estimate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "core/category_grid.h"
#include "engine/conditional_distribution.h"
#include "engine/neighbour_search.h"
#include "engine/occupancy_map.h"
#include "estimate/cross_validation.h"
#include "estimate_test_support.h"
#include "reference_engine.h"

namespace catfield::estimate {
namespace {

using testing::next_uniform;
using testing::raster_from_rows;

// Every row a distribution, and every entry towards a present class
// positive: no combination of neighbours can then rule out every class.
void expect_drawable(const TransitionEstimate& table, const std::vector<double>& proportions) {
  for (std::int32_t lag = 1; lag <= table.max_lag; ++lag) {
    for (std::int32_t i = 1; i <= table.class_count; ++i) {
      double total = 0.0;
      for (std::int32_t j = 1; j <= table.class_count; ++j) {
        const double value = table.at(i, j, lag);
        const bool present = proportions[static_cast<std::size_t>(j - 1)] > 0.0;
        if (present) {
          ASSERT_GT(value, 0.0) << "T(" << i << "," << j << "," << lag << ")";
        } else {
          ASSERT_EQ(value, 0.0) << "T(" << i << "," << j << "," << lag << ") of an absent class";
        }
        total += value;
      }
      ASSERT_NEAR(total, 1.0, 1e-12) << "row " << i << " lag " << lag;
    }
  }
}

TEST(SmoothedEmpirical, SparseRowsBorrowFromNearbyLagsAndAreDrawnTowardsTheProportions) {
  // Both classes have far fewer than 30 pairs at every lag, so each row
  // takes the pairs of all three lags.
  const TrainingRaster raster = raster_from_rows({{1, 1, 1, 1, 1, 0, 2, 2}});
  const PairCounts counts = count_pairs(raster, 3, PairDirection::all);
  const std::vector<double> p = class_proportions(raster);  // 5/7, 2/7
  const SmoothedEmpirical result = smoothed_empirical_transitions(counts, p);
  expect_drawable(result.table, p);
  // Class 1 at lag 1: 8 pairs (1, 1) of its own, too few: with lags 1 to 3
  // it has 8 + 6 + 4 + (lag 2: 1 -> 2 once, lag 3: 1 -> 2 twice) = 21 pairs,
  // fewer than 30, and there is no further lag: the row uses all three.
  EXPECT_NEAR(result.table.at(1, 1, 1), (18.0 + 5.0 * 5.0 / 7.0) / (21.0 + 5.0), 1e-15);
  EXPECT_NEAR(result.table.at(1, 2, 1), (3.0 + 5.0 * 2.0 / 7.0) / (21.0 + 5.0), 1e-15);
  ASSERT_FALSE(result.pooled.empty());
  EXPECT_EQ(result.pooled.front().from_class, 1);
  EXPECT_EQ(result.pooled.front().first_lag, 1);
  EXPECT_EQ(result.pooled.front().last_lag, 3);
  EXPECT_EQ(result.pooled.front().pairs, 21);
  EXPECT_TRUE(result.unestimated_classes.empty());
}

TEST(SmoothedEmpirical, ClassesWithoutCellsOrWithoutPairs) {
  // K = 4: class 2 has no cell, class 4 one cell without a pair within the
  // radius, class 3 the pairs with class 1.
  const TrainingRaster raster = raster_from_rows({{1, 1, 3, 1, 3, 0, 0, 0, 4}});
  ASSERT_EQ(raster.class_count, 4);
  const PairCounts counts = count_pairs(raster, 2, PairDirection::all);
  const std::vector<double> p = class_proportions(raster);
  const SmoothedEmpirical result = smoothed_empirical_transitions(counts, p);
  expect_drawable(result.table, p);
  EXPECT_EQ(result.unestimated_classes, std::vector<std::int32_t>{4});
  for (std::int32_t lag = 1; lag <= 2; ++lag) {
    for (std::int32_t j = 1; j <= 4; ++j) {
      // No cell of class 2, no pair of class 4: their rows are the
      // proportions.
      EXPECT_DOUBLE_EQ(result.table.at(2, j, lag), p[static_cast<std::size_t>(j - 1)]);
      EXPECT_DOUBLE_EQ(result.table.at(4, j, lag), p[static_cast<std::size_t>(j - 1)]);
    }
  }
  // So they are in every model's table, said in one warning, a fallback.
  for (const ModelKind kind : {ModelKind::markov, ModelKind::nugget, ModelKind::empirical}) {
    const ModelEstimate estimate = estimate_model(kind, counts, p);
    EXPECT_TRUE(estimate.fallback) << model_name(kind);
    ASSERT_FALSE(estimate.warnings.empty()) << model_name(kind);
    EXPECT_EQ(estimate.warnings.front().rfind("class 4 has no pair of known cells within lag 2", 0),
              0u);
    expect_drawable(estimate.table, p);
    for (std::int32_t j = 1; j <= 4; ++j) {
      EXPECT_DOUBLE_EQ(estimate.table.at(4, j, 1), p[static_cast<std::size_t>(j - 1)]);
    }
  }
}

TEST(MarkovFit, AbsentClassGetsNoRateAndIsNeverEntered) {
  std::mt19937 generator(5);
  std::vector<std::vector<std::int32_t>> rows(30, std::vector<std::int32_t>(30));
  for (std::size_t r = 0; r < rows.size(); ++r) {
    for (std::size_t c = 0; c < rows[r].size(); ++c) {
      // Bands of classes 1, 3 and 4; class 2 never occurs.
      rows[r][c] = next_uniform(generator) < 0.3 ? 0 : std::array{1, 3, 4}[(c / 10) % 3];
    }
  }
  const TrainingRaster raster = raster_from_rows(rows);
  const PairCounts counts = count_pairs(raster, 6, PairDirection::all);
  const std::vector<double> p = class_proportions(raster);
  ASSERT_EQ(p[1], 0.0);
  for (const ModelKind kind : {ModelKind::markov, ModelKind::nugget, ModelKind::empirical}) {
    const ModelEstimate estimate = estimate_model(kind, counts, p);
    EXPECT_FALSE(estimate.fallback) << model_name(kind);
    EXPECT_EQ(estimate.written, kind);
    expect_drawable(estimate.table, p);
    for (std::int32_t k = 1; k <= 4; ++k) {
      EXPECT_EQ(estimate.fit.rate(2, k), 0.0);
      EXPECT_EQ(estimate.fit.rate(k, 2), 0.0);
    }
  }
}

// Along rows the classes alternate, 1 2 1 2: a cell differs from its
// neighbour at lag 1 and equals it at lag 2. No reversible chain comes
// below the proportions at any lag, so its best fit runs its rates away to
// infinity; the fallbacks must end in a usable table and say so.
TEST(ModelEstimate, ChainThatRunsAwayFallsBackAndSaysSo) {
  std::vector<std::vector<std::int32_t>> rows(20, std::vector<std::int32_t>(40));
  for (auto& row : rows) {
    for (std::size_t c = 0; c < row.size(); ++c) row[c] = 1 + static_cast<std::int32_t>(c % 2);
  }
  const TrainingRaster raster = raster_from_rows(rows);
  const PairCounts counts = count_pairs(raster, 4, PairDirection::rows);
  const std::vector<double> p = class_proportions(raster);
  const MarkovFit unbounded = fit_markov_chain(counts, p);
  EXPECT_FALSE(fit_is_usable(unbounded));

  const ModelEstimate markov = estimate_model(ModelKind::markov, counts, p);
  EXPECT_TRUE(markov.fallback);
  EXPECT_TRUE(markov.fit.bounded);
  ASSERT_EQ(markov.warnings.size(), 1u);
  EXPECT_NE(markov.warnings[0].find("rates kept within bounds"), std::string::npos);
  EXPECT_EQ(markov.attempts.size(), 3u);
  expect_drawable(markov.table, p);

  // The empirical table follows the alternation, which cross-validation sees.
  const ModelEstimate empirical = estimate_model(ModelKind::empirical, counts, p);
  EXPECT_FALSE(empirical.fallback);
  EXPECT_LT(empirical.table.at(1, 1, 1), 0.2);
  EXPECT_GT(empirical.table.at(1, 1, 2), 0.8);
  const CrossValidation validation =
      cross_validate(raster, 4, PairDirection::rows, p,
                     {ModelKind::markov, ModelKind::nugget, ModelKind::empirical});
  ASSERT_EQ(validation.scores.size(), 3u);
  EXPECT_EQ(validation.chosen, ModelKind::empirical) << validation.reason;
  for (const ModelScore& score : validation.scores) {
    EXPECT_TRUE(std::isfinite(score.pair_log_likelihood));
    EXPECT_EQ(score.failed_predictions, 0);
    EXPECT_EQ(score.predicted_cells, 800);
  }
}

// The choice among scored models: fallback folds count against a model only
// when its table of the whole data falls back too, and the held-out
// log-likelihood decides between equally accurate models.
TEST(ChooseModel, CountsFallbackFoldsOnlyWhenTheWholeFitFallsBack) {
  struct Score {
    double accuracy;
    double log_likelihood;
    std::int32_t fallback_folds;
    bool full_fallback;
  };
  struct Case {
    const char* what;
    Score markov, nugget, empirical;
    ModelKind chosen;
    const char* best;  // as the reason names it
  };
  const Case cases[] = {
      {"a fold fell back, the whole fit holds",
       {0.60, -0.9, 1, false},
       {0.60, -0.9, 0, false},
       {0.55, -1.0, 0, false},
       ModelKind::markov,
       "markov)"},
      {"the whole fit falls back too",
       {0.60, -0.9, 1, true},
       {0.50, -1.1, 2, true},
       {0.55, -1.0, 0, false},
       ModelKind::empirical,
       "empirical)"},
      {"every model falls back",
       {0.60, -0.9, 1, true},
       {0.50, -1.1, 2, true},
       {0.55, -1.0, 1, true},
       ModelKind::markov,
       "markov)"},
      {"equal accuracy, the likelihood decides the best",
       {0.40, -1.2, 0, false},
       {0.80, -0.5, 0, false},
       {0.80, -0.4, 0, false},
       ModelKind::nugget,
       "empirical)"},
      {"the simplest within one standard error",
       {0.79, -0.5, 0, false},
       {0.80, -0.4, 0, false},
       {0.80, -0.3, 0, false},
       ModelKind::markov,
       "empirical)"},
  };
  for (const Case& c : cases) {
    CrossValidation validation;
    const std::pair<ModelKind, Score> scores[] = {{ModelKind::markov, c.markov},
                                                  {ModelKind::nugget, c.nugget},
                                                  {ModelKind::empirical, c.empirical}};
    for (const auto& [kind, score] : scores) {
      ModelScore model;
      model.model = kind;
      model.accuracy = score.accuracy;
      model.pair_log_likelihood = score.log_likelihood;
      model.predicted_cells = 1000;
      model.fallback_folds = score.fallback_folds;
      model.full_fallback = score.full_fallback;
      validation.scores.push_back(model);
    }
    choose_model(validation);
    EXPECT_EQ(validation.chosen, c.chosen) << c.what << ": " << validation.reason;
    EXPECT_NE(validation.reason.find(c.best), std::string::npos)
        << c.what << ": " << validation.reason;
  }
}

TEST(FitIsUsable, RejectsUnconvergedAndRunawayFits) {
  MarkovFit fit;
  fit.class_count = 2;
  fit.converged = true;
  fit.rate_matrix = {-0.5, 0.5, 0.5, -0.5};
  EXPECT_TRUE(fit_is_usable(fit));
  fit.converged = false;
  EXPECT_FALSE(fit_is_usable(fit));
  fit.converged = true;
  fit.rate_matrix = {-3.7e8, 3.7e8, 3.7e8, -3.7e8};
  EXPECT_FALSE(fit_is_usable(fit));
  fit.rate_matrix = {std::nan(""), 0.0, 0.0, 0.0};
  EXPECT_FALSE(fit_is_usable(fit));
}

// Rows of a persistent two-class chain in which one cell in four is then
// replaced by a class drawn from the proportions: persistence drops at once
// between lag 0 and lag 1, then decays slowly.
TEST(NuggetFit, FollowsTheDropAtTheFirstLagThatTheChainMisses) {
  std::mt19937 generator(99);
  std::vector<std::vector<std::int32_t>> rows(200, std::vector<std::int32_t>(200));
  for (auto& row : rows) {
    std::int32_t state = next_uniform(generator) < 0.5 ? 1 : 2;
    for (auto& cell : row) {
      if (next_uniform(generator) < 0.05) state = 3 - state;
      cell = next_uniform(generator) < 0.25 ? (next_uniform(generator) < 0.5 ? 1 : 2) : state;
    }
  }
  const TrainingRaster raster = raster_from_rows(rows);
  const PairCounts counts = count_pairs(raster, 10, PairDirection::rows);
  const std::vector<double> p = class_proportions(raster);
  const ModelEstimate markov = estimate_model(ModelKind::markov, counts, p);
  const ModelEstimate nugget = estimate_model(ModelKind::nugget, counts, p);
  ASSERT_EQ(nugget.written, ModelKind::nugget);
  EXPECT_LT(nugget.fit.divergence, 0.2 * markov.fit.divergence);
  // A cell keeps its class with probability 0.75 and is then of the class
  // of its chain's neighbour; otherwise it matches at random: at lag 1 the
  // same class with about 0.75^2 0.95 + (1 - 0.75^2) 0.5 = 0.75.
  const TransitionEstimate empirical = empirical_transitions(counts);
  for (std::int32_t k = 1; k <= 2; ++k) {
    const auto n = static_cast<std::size_t>(k - 1);
    EXPECT_GT(nugget.fit.nugget_shares[n], 0.25);
    EXPECT_LT(nugget.fit.nugget_shares[n], 0.6);
    EXPECT_NEAR(nugget.table.at(k, k, 1), empirical.at(k, k, 1), 0.01);
    EXPECT_GT(std::fabs(markov.table.at(k, k, 1) - empirical.at(k, k, 1)), 0.03);
  }
  expect_drawable(nugget.table, p);
}

// The held-out prediction of cross-validation picks the class the
// simulator's own search and conditional distribution make most probable.
TEST(HeldOutPrediction, AgreesWithTheSimulatorsConditionalDistribution) {
  std::mt19937 generator(31);
  constexpr std::int32_t k_count = 3;
  struct Case {
    std::int32_t columns, rows, radius;
    double known;  // share of known cells
  };
  for (const Case& test : {Case{23, 17, 1, 0.12}, Case{23, 17, 3, 0.12}, Case{23, 17, 6, 0.12},
                           Case{70, 45, 30, 0.01}, Case{40, 30, 60, 0.002}}) {
    const std::int32_t columns = test.columns;
    const std::int32_t rows = test.rows;
    const std::int32_t radius = test.radius;
    std::vector<std::vector<std::int32_t>> cells(
        static_cast<std::size_t>(rows),
        std::vector<std::int32_t>(static_cast<std::size_t>(columns), 0));
    auto grid = std::make_unique<CategoryGrid>(columns, rows);
    for (std::int32_t r = 1; r <= rows; ++r) {
      for (std::int32_t c = 1; c <= columns; ++c) {
        const double u = next_uniform(generator);
        const std::int32_t code =
            u < test.known ? 1 + static_cast<std::int32_t>(next_uniform(generator) * k_count)
                           : (u < test.known + 0.03 ? NODATA_VALUE : 0);
        cells[static_cast<std::size_t>(r - 1)][static_cast<std::size_t>(c - 1)] = code;
        grid->at(c, r) = code;
      }
    }
    const TrainingRaster raster = raster_from_rows(cells);
    TransitionEstimate table;
    table.class_count = k_count;
    table.max_lag = radius;
    auto engine_table = std::make_unique<TransitionTable>(k_count);
    for (std::int32_t lag = 1; lag <= radius; ++lag) {
      for (std::int32_t i = 1; i <= k_count; ++i) {
        for (std::int32_t j = 1; j <= k_count; ++j) {
          // Some zeros, so that some cells have no class at all.
          const double value = next_uniform(generator) < 0.15 ? 0.0 : next_uniform(generator);
          table.values.push_back(value);
          engine_table->at(i, j, lag) = value;
        }
      }
    }
    const std::vector<double> proportions = {0.5, 0.3, 0.2};
    SimulationParameters parameters{};
    parameters.class_count = k_count;
    parameters.search_radius = radius;
    parameters.marginal_proportions = {0.5, 0.3, 0.2};
    auto occupancy = std::make_unique<OccupancyMap>();
    build_occupancy(*occupancy, *grid, columns, rows);
    const KnownCells known(raster);
    for (std::int32_t r = 1; r <= rows; ++r) {
      for (std::int32_t c = 1; c <= columns; ++c) {
        if (grid->at(c, r) != 0) continue;
        const NeighbourSet found = search_neighbours(*occupancy, {columns, rows, radius}, c, r);
        const ClassDistribution f =
            conditional_distribution(parameters, *engine_table, *grid, c, r, found);
        // The most probable class of F: the largest step, the lowest on a tie.
        std::int32_t expected = 0;
        double largest = 0.0;
        for (std::int32_t k = 1; k <= k_count; ++k) {
          const double step = f[static_cast<std::size_t>(k - 1)] -
                              (k > 1 ? f[static_cast<std::size_t>(k - 2)] : 0.0);
          if (step > largest + 1e-12) {
            expected = k;
            largest = step;
          }
        }
        EXPECT_EQ(most_probable_class(known, table, proportions, radius, c, r), expected)
            << "cell (" << c << ", " << r << "), radius " << radius;
      }
    }
  }
}

}  // namespace
}  // namespace catfield::estimate
