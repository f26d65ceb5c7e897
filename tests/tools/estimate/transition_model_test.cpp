// The empirical table and the fitted continuous-lag Markov chain: validity of
// every row, hand-checked frequencies, and recovery of a known chain.
#include "estimate/transition_model.h"

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <unsupported/Eigen/MatrixFunctions>
#include <vector>

#include "estimate_test_support.h"

namespace catfield::estimate {
namespace {

using testing::next_uniform;
using testing::raster_from_rows;

void expect_valid_rows(const TransitionEstimate& table) {
  for (std::int32_t lag = 1; lag <= table.max_lag; ++lag) {
    for (std::int32_t i = 1; i <= table.class_count; ++i) {
      double total = 0.0;
      double largest = 0.0;
      for (std::int32_t j = 1; j <= table.class_count; ++j) {
        const double value = table.at(i, j, lag);
        ASSERT_GE(value, 0.0) << "T(" << i << "," << j << "," << lag << ")";
        total += value;
        largest = std::max(largest, value);
      }
      ASSERT_NEAR(total, 1.0, 1e-12) << "row " << i << " lag " << lag;
      ASSERT_GT(largest, 0.0) << "row " << i << " lag " << lag;
    }
  }
}

void expect_valid_rate_matrix(const MarkovFit& fit, const std::vector<double>& proportions) {
  for (std::int32_t i = 1; i <= fit.class_count; ++i) {
    double row = 0.0;
    double flow_in = 0.0;
    for (std::int32_t j = 1; j <= fit.class_count; ++j) {
      if (i != j) {
        EXPECT_GE(fit.rate(i, j), 0.0);
      }
      row += fit.rate(i, j);
      flow_in += proportions[static_cast<std::size_t>(j - 1)] * fit.rate(j, i);
    }
    EXPECT_NEAR(row, 0.0, 1e-12 * (1.0 - fit.rate(i, i)));
    // The proportions are the chain's stationary law: p Q = 0.
    EXPECT_NEAR(flow_in, 0.0, 1e-12 * (1.0 - fit.rate(i, i)));
  }
}

TEST(EmpiricalTransitions, CheckerboardGivesItsPairFrequencies) {
  const PairCounts counts =
      count_pairs(raster_from_rows({{1, 2, 1}, {2, 1, 2}, {1, 2, 1}}), 2, PairDirection::all);
  const TransitionEstimate table = empirical_transitions(counts);
  // Lag 1 joins axis neighbours, always of the other class (24 ordered
  // pairs), and diagonal neighbours, always of the same class: the centre
  // with the four corners and the four edge cells round it (8 + 8).
  EXPECT_DOUBLE_EQ(table.at(1, 1, 1), 8.0 / 20.0);
  EXPECT_DOUBLE_EQ(table.at(1, 2, 1), 12.0 / 20.0);
  EXPECT_DOUBLE_EQ(table.at(2, 1, 1), 12.0 / 20.0);
  EXPECT_DOUBLE_EQ(table.at(2, 2, 1), 8.0 / 20.0);
  // Lag 2 joins offsets (2, 0) and (1, 2): each edge cell reaches the
  // opposite edge cell and the two far corners.
  EXPECT_DOUBLE_EQ(table.at(2, 2, 2), 4.0 / 12.0);
  EXPECT_DOUBLE_EQ(table.at(2, 1, 2), 8.0 / 12.0);
  EXPECT_FALSE(find_empty_row(counts).has_value());
}

TEST(EmpiricalTransitions, RowWithoutPairsIsReportedWithItsClassAndLag) {
  // Class 2 sits alone at the end of the row: no class-2 pair at lag 1.
  const PairCounts counts = count_pairs(raster_from_rows({{1, 1, 0, 2}}), 3, PairDirection::all);
  const TransitionEstimate table = empirical_transitions(counts);
  EXPECT_TRUE(std::isnan(table.at(2, 1, 1)));
  const std::optional<EmptyRow> empty = find_empty_row(counts);
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->from_class, 2);
  EXPECT_EQ(empty->lag, 1);
}

TEST(MarkovFit, EveryRowIsADistributionTendingToTheProportions) {
  // Sparse samples with rare classes and empty rows at many lags.
  std::mt19937 generator(4);
  std::vector<std::vector<std::int32_t>> rows(40, std::vector<std::int32_t>(60, 0));
  for (std::size_t r = 0; r < rows.size(); ++r) {
    for (std::size_t c = 0; c < rows[r].size(); ++c) {
      if (next_uniform(generator) < 0.05) {
        // Bands of classes 1 to 3, class 4 rare.
        rows[r][c] = next_uniform(generator) < 0.03 ? 4 : 1 + static_cast<std::int32_t>(c / 20);
      }
    }
  }
  rows[0][0] = 4;
  const TrainingRaster raster = raster_from_rows(rows);
  const PairCounts counts = count_pairs(raster, 300, PairDirection::all);
  const std::vector<double> proportions = class_proportions(raster);
  const MarkovFit fit = fit_markov_chain(counts, proportions);
  EXPECT_TRUE(fit.converged);
  expect_valid_rate_matrix(fit, proportions);
  const TransitionEstimate table = markov_transitions(fit, 300);
  expect_valid_rows(table);
  for (std::int32_t i = 1; i <= 4; ++i) {
    for (std::int32_t j = 1; j <= 4; ++j) {
      EXPECT_NEAR(table.at(i, j, 300), proportions[static_cast<std::size_t>(j - 1)], 1e-3);
      EXPECT_GT(table.at(i, j, 1), 0.0);
    }
    // Classes persist: a neighbour at lag 1 is more likely of the same class.
    EXPECT_GT(table.at(i, i, 1), proportions[static_cast<std::size_t>(i - 1)]);
  }
  for (const double length : mean_lengths(fit)) EXPECT_GT(length, 0.0);
}

TEST(MarkovFit, DegenerateDataStillGiveValidRows) {
  const TrainingRaster one = raster_from_rows({{1, 1, 1}});
  const MarkovFit single = fit_markov_chain(count_pairs(one, 4, PairDirection::all), {1.0});
  EXPECT_EQ(single.rate_matrix, std::vector<double>{0.0});
  EXPECT_EQ(markov_transitions(single, 4).values, std::vector<double>(4, 1.0));

  std::vector<std::vector<std::int32_t>> board(6, std::vector<std::int32_t>(6));
  for (std::size_t r = 0; r < 6; ++r) {
    for (std::size_t c = 0; c < 6; ++c) board[r][c] = 1 + static_cast<std::int32_t>((r + c) % 2);
  }
  const std::vector<std::vector<std::vector<std::int32_t>>> rasters = {
      {{1, 2}},                    // a single pair, of two classes
      {{1, 1, 0, 0, 0, 2, 2, 2}},  // classes that never meet within the radius
      board,                       // neighbours along the axes always differ
  };
  for (const auto& rows : rasters) {
    const TrainingRaster raster = raster_from_rows(rows);
    const std::vector<double> proportions = class_proportions(raster);
    const MarkovFit fit = fit_markov_chain(count_pairs(raster, 3, PairDirection::all), proportions);
    EXPECT_TRUE(fit.converged);
    expect_valid_rate_matrix(fit, proportions);
    expect_valid_rows(markov_transitions(fit, 300));
  }
}

// Blocks of ten classes in a regular pattern are far from any Markov chain:
// the likelihood is flat along some directions, and the fit must still get
// to its optimum rather than creep along them.
TEST(MarkovFit, ConvergesOnARegularBlockPattern) {
  std::mt19937 generator(4);
  std::vector<std::vector<std::int32_t>> rows(200, std::vector<std::int32_t>(200));
  for (std::size_t r = 0; r < rows.size(); ++r) {
    for (std::size_t c = 0; c < rows[r].size(); ++c) {
      const std::size_t noise = next_uniform(generator) < 0.05 ? 1 : 0;
      rows[r][c] = 1 + static_cast<std::int32_t>(((r / 37) * 3 + c / 53 + noise) % 10);
    }
  }
  const TrainingRaster raster = raster_from_rows(rows);
  const std::vector<double> proportions = class_proportions(raster);
  const MarkovFit fit = fit_markov_chain(count_pairs(raster, 150, PairDirection::all), proportions);
  EXPECT_TRUE(fit.converged) << fit.iterations << " iterations";
  EXPECT_LT(fit.iterations, 500);
  expect_valid_rate_matrix(fit, proportions);
  expect_valid_rows(markov_transitions(fit, 150));
}

// Half of 30 x 30 cells known, of 20 classes at random: a rare class's
// leave rate has no finite best value, and a fit of free rates runs away.
// It is stopped once far beyond any usable rate, rather than run for all
// its iterations (minutes with many classes); bounded, it is usable.
TEST(MarkovFit, AFitThatRunsAwayIsStoppedEarly) {
  std::mt19937 generator(4);
  std::vector<std::vector<std::int32_t>> rows(30, std::vector<std::int32_t>(30));
  for (auto& row : rows) {
    for (auto& cell : row) {
      const bool known = next_uniform(generator) < 0.5;
      const auto code = 1 + static_cast<std::int32_t>(next_uniform(generator) * 20);
      cell = known ? code : 0;
    }
  }
  const TrainingRaster raster = raster_from_rows(rows);
  const std::vector<double> proportions = class_proportions(raster);
  const PairCounts counts = count_pairs(raster, 5, PairDirection::all);
  const MarkovFit fit = fit_markov_chain(counts, proportions);
  double fastest = 0.0;
  for (std::int32_t k = 1; k <= fit.class_count; ++k) fastest = std::max(fastest, -fit.rate(k, k));
  EXPECT_FALSE(fit.converged);
  EXPECT_GT(fastest, RUNAWAY_LEAVE_RATE);
  EXPECT_LT(fit.iterations, MAX_FIT_ITERATIONS / 4);
  FitSettings bounded;
  bounded.bounded = true;
  EXPECT_TRUE(fit_is_usable(fit_markov_chain(counts, proportions, bounded)));
}

// A fit tells how it goes while a report lives (here at every iteration),
// and is silent otherwise; the progress does not change the fit.
TEST(MarkovFit, ProgressIsReportedWhileAReportLives) {
  std::mt19937 generator(4);
  std::vector<std::vector<std::int32_t>> rows(30, std::vector<std::int32_t>(30));
  for (auto& row : rows) {
    for (auto& cell : row) cell = 1 + static_cast<std::int32_t>(next_uniform(generator) * 4);
  }
  const TrainingRaster raster = raster_from_rows(rows);
  const std::vector<double> proportions = class_proportions(raster);
  const PairCounts counts = count_pairs(raster, 5, PairDirection::all);
  const MarkovFit silent = fit_markov_chain(counts, proportions);
  std::vector<FitProgress> reports;
  MarkovFit reported;
  {
    const FitProgressReport progress([&](const FitProgress& fit) { reports.push_back(fit); }, 0.0);
    reported = fit_markov_chain(counts, proportions);
    fit_nugget_chain(counts, proportions, reported);
  }
  fit_markov_chain(counts, proportions);
  EXPECT_EQ(reported.rate_matrix, silent.rate_matrix);
  ASSERT_GE(reports.size(), 2u);
  EXPECT_FALSE(reports.front().nugget);
  EXPECT_TRUE(reports.back().nugget);
  EXPECT_EQ(reports.front().class_count, 4);
  EXPECT_EQ(reports.front().parameter_count, 6);     // the rates between 4 classes
  EXPECT_EQ(reports.back().parameter_count, 6 + 4);  // and a nugget per class
  EXPECT_EQ(reports.front().iteration, 0);
  // The plain fit reports each of its iterations in turn.
  std::int32_t next = 0;
  for (const FitProgress& fit : reports) {
    if (fit.nugget) break;
    EXPECT_EQ(fit.iteration, next++);
  }
  EXPECT_GE(next, silent.iterations);
}

// The rows of the raster are independent runs of a stationary reversible
// chain with one-cell transition matrix P = exp(Q). Along rows the estimate
// must give P^h; across rows the cells are independent, so T(h) = p.
TEST(MarkovFit, RowsOfAKnownChainRecoverItsMatrixPowers) {
  const std::vector<double> p = {0.5, 0.3, 0.2};
  // Symmetric flows s(k, l) = p(k) Q(k, l).
  const double flows[3][3] = {{0, 0.06, 0.04}, {0.06, 0, 0.03}, {0.04, 0.03, 0}};
  Eigen::Matrix3d q = Eigen::Matrix3d::Zero();
  for (int k = 0; k < 3; ++k) {
    for (int l = 0; l < 3; ++l) {
      if (k != l) q(k, l) = flows[k][l] / p[static_cast<std::size_t>(k)];
    }
    q(k, k) = -q.row(k).sum();
  }
  const Eigen::Matrix3d step = q.exp();

  std::mt19937 generator(2024);
  const auto draw = [&](const double* weights) {
    const double u = next_uniform(generator);
    double total = 0.0;
    for (std::int32_t k = 0; k < 2; ++k) {
      total += weights[k];
      if (u < total) return k;
    }
    return 2;
  };
  std::vector<std::vector<std::int32_t>> rows(500, std::vector<std::int32_t>(500));
  for (auto& row : rows) {
    std::int32_t state = draw(p.data());
    for (auto& cell : row) {
      cell = state + 1;
      const double next[3] = {step(state, 0), step(state, 1), step(state, 2)};
      state = draw(next);
    }
  }
  const TrainingRaster raster = raster_from_rows(rows);

  const PairCounts along = count_pairs(raster, 10, PairDirection::rows);
  const TransitionEstimate empirical = empirical_transitions(along);
  const MarkovFit fit = fit_markov_chain(along, class_proportions(raster));
  const TransitionEstimate fitted = markov_transitions(fit, 10);
  Eigen::Matrix3d power = Eigen::Matrix3d::Identity();
  for (std::int32_t lag = 1; lag <= 10; ++lag) {
    power = power * step;
    for (std::int32_t i = 1; i <= 3; ++i) {
      for (std::int32_t j = 1; j <= 3; ++j) {
        // 250000 cells give standard errors of a few thousandths.
        EXPECT_NEAR(empirical.at(i, j, lag), power(i - 1, j - 1), 0.02)
            << "empirical T(" << i << "," << j << "," << lag << ")";
        EXPECT_NEAR(fitted.at(i, j, lag), power(i - 1, j - 1), 0.01)
            << "fitted T(" << i << "," << j << "," << lag << ")";
      }
    }
  }
  for (std::int32_t k = 1; k <= 3; ++k) {
    EXPECT_NEAR(mean_lengths(fit)[static_cast<std::size_t>(k - 1)], -1.0 / q(k - 1, k - 1),
                0.1 * (-1.0 / q(k - 1, k - 1)));
  }

  const TransitionEstimate across =
      empirical_transitions(count_pairs(raster, 3, PairDirection::columns));
  for (std::int32_t i = 1; i <= 3; ++i) {
    for (std::int32_t j = 1; j <= 3; ++j) {
      EXPECT_NEAR(across.at(i, j, 1), p[static_cast<std::size_t>(j - 1)], 0.02);
    }
  }
}

}  // namespace
}  // namespace catfield::estimate
