// Indicator kriging of the class probabilities: the covariance read from the
// transition table, the nearest-cell index against a plain scan, a system
// small enough to solve by hand, and a table whose covariance is not
// positive definite; the covariance of a fitted chain at any distance.
#include "engine/indicator_kriging.h"

#include <gtest/gtest.h>

#include <Eigen/Core>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <unsupported/Eigen/MatrixFunctions>
#include <vector>

#include "core/limits.h"
#include "core/run_error.h"
#include "engine/indicator_covariance.h"
#include "engine/known_cell_index.h"
#include "engine/simulation_check.h"
#include "input/run_inputs.h"
#include "input/soft_data.h"

namespace catfield {
namespace {

// Two classes with the given proportions and, for lags 1.., the chance of
// staying in class 1 and in class 2.
RunInputs two_class_inputs(double p1, const std::vector<double>& stay1,
                           const std::vector<double>& stay2, std::int32_t columns,
                           std::int32_t rows) {
  RunInputs inputs{};
  inputs.parameters.class_count = 2;
  inputs.parameters.grid_columns = columns;
  inputs.parameters.grid_rows = rows;
  inputs.parameters.marginal_proportions[0] = p1;
  inputs.parameters.marginal_proportions[1] = 1.0 - p1;
  inputs.transition_table.resize(2);
  for (std::size_t h = 0; h < stay1.size(); ++h) {
    const auto lag = static_cast<std::int32_t>(h) + 1;
    inputs.transition_table.at(1, 1, lag) = stay1[h];
    inputs.transition_table.at(1, 2, lag) = 1.0 - stay1[h];
    inputs.transition_table.at(2, 2, lag) = stay2[h];
    inputs.transition_table.at(2, 1, lag) = 1.0 - stay2[h];
  }
  inputs.sample_columns = columns;
  inputs.sample_rows = rows;
  inputs.sample_grid.resize(columns, rows);
  return inputs;
}

// p = (0.6, 0.4); both classes have C(0) = 0.24 and C(1..4) = 0.18, 0.12,
// 0.06, 0.03.
RunInputs hand_case_inputs() {
  return two_class_inputs(0.6, {0.9, 0.8, 0.7, 0.65}, {0.85, 0.7, 0.55, 0.475}, 5, 1);
}

TEST(IndicatorCovariance, ReadsTheLagsInterpolatesBetweenAndDecaysBeyond) {
  const RunInputs inputs = hand_case_inputs();
  const IndicatorCovariance covariance(inputs.parameters, inputs.transition_table, true);
  const struct {
    std::int32_t k;
    double distance;
    double expected;
  } cases[] = {
      {1, 0.0, 0.24},
      {1, 1.0, 0.18},
      {2, 1.0, 0.18},
      {1, 0.5, 0.21},
      {1, 2.5, 0.09},
      {1, 4.0, 0.03},
      {1, 5.0, 0.015},
      {1, 6.0, 0.0075},
      {2, 4.0, 0.03},
      {1, 300.0, 0.0},
      {1, std::sqrt(2.0), 0.18 - 0.06 * (std::sqrt(2.0) - 1.0)},
  };
  for (const auto& row : cases) {
    EXPECT_NEAR(covariance.at(row.k, row.distance), row.expected, 1e-12)
        << "class " << row.k << " at " << row.distance;
  }
  EXPECT_NEAR(covariance.at_square(1, 2), covariance.at(1, std::sqrt(2.0)), 1e-15);
  // The cross-covariance of two classes at lag 0 is -p_j p_k; at lag 1 the
  // average of p1 (T12 - p2) and p2 (T21 - p1).
  EXPECT_NEAR(covariance.cross_at_square(1, 2, 0), -0.24, 1e-12);
  EXPECT_NEAR(covariance.cross_at_square(1, 2, 1), 0.5 * (0.6 * (0.1 - 0.4) + 0.4 * (0.15 - 0.6)),
              1e-12);
  // Proportions that do not sum to 1 are scaled to.
  RunInputs scaled = inputs;
  scaled.parameters.marginal_proportions = {1.2, 0.8};
  EXPECT_NEAR(IndicatorCovariance(scaled.parameters, scaled.transition_table).mean(1), 0.6, 1e-15);
}

// Two classes leaving class 1 at the rate a and class 2 at the rate b: p =
// (b, a) / (a + b), and T(h) = 1 p^T + exp(-(a + b) h) (I - 1 p^T), so that
// C_1(h) = C_2(h) = p1 p2 exp(-(a + b) h) and C_12(h) = -p1 p2 exp(-(a + b) h).
// The table holds lags 1..lags, in full or rounded to `decimals`.
RunInputs two_class_chain(double a, double b, std::int32_t lags, std::int32_t decimals = 0) {
  const double p1 = b / (a + b);
  const auto written = [&](double value) {
    if (decimals == 0) return value;
    const double scale = std::pow(10.0, decimals);
    return std::round(value * scale) / scale;
  };
  RunInputs inputs = two_class_inputs(p1, {}, {}, 5, 1);
  for (std::int32_t lag = 1; lag <= lags; ++lag) {
    const double decay = std::exp(-(a + b) * static_cast<double>(lag));
    inputs.transition_table.at(1, 1, lag) = written(p1 + decay * (1.0 - p1));
    inputs.transition_table.at(1, 2, lag) = written((1.0 - p1) * (1.0 - decay));
    inputs.transition_table.at(2, 1, lag) = written(p1 * (1.0 - decay));
    inputs.transition_table.at(2, 2, lag) = written(1.0 - p1 + decay * p1);
  }
  return inputs;
}

TEST(IndicatorCovariance, ReadsAFittedChainAtTheExactDistance) {
  const double a = 0.3;
  const double b = 0.2;
  const double p1p2 = 0.4 * 0.6;
  const auto expected = [&](double h) { return p1p2 * std::exp(-(a + b) * h); };
  for (const std::int32_t decimals : {0, 4}) {
    const RunInputs inputs = two_class_chain(a, b, 6, decimals);
    const IndicatorCovariance covariance(inputs.parameters, inputs.transition_table, true);
    ASSERT_TRUE(covariance.from_chain()) << covariance.reading();
    EXPECT_NE(covariance.reading().find("continuous-lag chain's at the exact distance"),
              std::string::npos);
    // Rounded to 4 decimals, the chain is that of the rounded lag-1 block.
    const double tolerance = decimals == 0 ? 1e-12 : 2e-4;
    for (const double h : {0.0, 0.5, 1.0, std::sqrt(2.0), std::sqrt(5.0), 2.7, 9.5, 40.0}) {
      EXPECT_NEAR(covariance.at(1, h), expected(h), tolerance) << "at " << h;
      EXPECT_NEAR(covariance.at(2, h), expected(h), tolerance) << "at " << h;
    }
    for (const std::int64_t square : {std::int64_t{5}, std::int64_t{41}, std::int64_t{20000}}) {
      const double h = std::sqrt(static_cast<double>(square));
      EXPECT_NEAR(covariance.at_square(1, square), expected(h), tolerance) << square;
      EXPECT_NEAR(covariance.cross_at_square(1, 2, square), -expected(h), tolerance) << square;
      EXPECT_NEAR(covariance.cross_at_square(2, 1, square), -expected(h), tolerance) << square;
    }
  }
}

// A class without cells (proportion 0) takes no part in the chain: its row
// is the proportions, as the estimator writes it, and nothing moves into it.
TEST(IndicatorCovariance, ReadsAChainBesideAClassWithoutCells) {
  const RunInputs two = two_class_chain(0.3, 0.2, 6);
  RunInputs inputs = two;
  inputs.parameters.class_count = 3;
  inputs.parameters.marginal_proportions = {0.4, 0.0, 0.6};
  inputs.transition_table.resize(3);
  for (std::int32_t lag = 1; lag <= 6; ++lag) {
    for (const std::int32_t i : {1, 2}) {
      for (const std::int32_t j : {1, 2}) {
        inputs.transition_table.at(2 * i - 1, 2 * j - 1, lag) = two.transition_table.at(i, j, lag);
      }
    }
    inputs.transition_table.at(2, 1, lag) = 0.4;
    inputs.transition_table.at(2, 3, lag) = 0.6;
  }
  const IndicatorCovariance covariance(inputs.parameters, inputs.transition_table, true);
  ASSERT_TRUE(covariance.from_chain()) << covariance.reading();
  for (const double h : {0.5, 2.7, 9.5}) {
    const double expected = 0.4 * 0.6 * std::exp(-0.5 * h);
    EXPECT_NEAR(covariance.at(1, h), expected, 1e-12) << h;
    EXPECT_NEAR(covariance.at(3, h), expected, 1e-12) << h;
    EXPECT_EQ(covariance.at(2, h), 0.0) << h;
  }
  EXPECT_NEAR(covariance.cross_at_square(1, 3, 7), -0.24 * std::exp(-0.5 * std::sqrt(7.0)), 1e-12);
  EXPECT_EQ(covariance.cross_at_square(1, 2, 7), 0.0);
}

// A chain that turns through the classes (1 to 2 to 3 to 1 more often than
// back) has complex modes; its covariance is still exp(R h)'s.
TEST(IndicatorCovariance, ReadsAChainWithComplexModes) {
  Eigen::Matrix3d rate;
  rate << -0.5, 0.4, 0.1, 0.05, -0.3, 0.25, 0.3, 0.1, -0.4;
  RunInputs inputs{};
  inputs.parameters.class_count = 3;
  inputs.parameters.marginal_proportions[0] = 0.3;
  inputs.parameters.marginal_proportions[1] = 0.45;
  inputs.parameters.marginal_proportions[2] = 0.25;
  inputs.transition_table.resize(3);
  for (std::int32_t lag = 1; lag <= 8; ++lag) {
    const Eigen::Matrix3d t = (rate * static_cast<double>(lag)).exp();
    for (std::int32_t i = 1; i <= 3; ++i) {
      for (std::int32_t j = 1; j <= 3; ++j) inputs.transition_table.at(i, j, lag) = t(i - 1, j - 1);
    }
  }
  const IndicatorCovariance covariance(inputs.parameters, inputs.transition_table, true);
  ASSERT_TRUE(covariance.from_chain()) << covariance.reading();
  const double p[] = {0.3, 0.45, 0.25};
  for (const std::int64_t square : {std::int64_t{2}, std::int64_t{13}, std::int64_t{130}}) {
    const double h = std::sqrt(static_cast<double>(square));
    const Eigen::Matrix3d t = (rate * h).exp();
    for (std::int32_t j = 1; j <= 3; ++j) {
      const double pj = p[j - 1];
      EXPECT_NEAR(covariance.at_square(j, square), pj * (t(j - 1, j - 1) - pj), 1e-12);
      for (std::int32_t k = 1; k <= 3; ++k) {
        const double pk = p[k - 1];
        const double cross = 0.5 * (pj * (t(j - 1, k - 1) - pk) + pk * (t(k - 1, j - 1) - pj));
        EXPECT_NEAR(covariance.cross_at_square(j, k, square), cross, 1e-12)
            << j << "," << k << " at " << h;
      }
    }
  }
}

// Tables that are no continuous-lag chain keep the reading between their
// lags, and say why.
TEST(IndicatorCovariance, FallsBackToTheLagsWhenTheTableIsNoChain) {
  const auto powers = [](const Eigen::MatrixXd& step, std::int32_t lags) {
    RunInputs inputs{};
    const auto classes = static_cast<std::int32_t>(step.rows());
    inputs.parameters.class_count = classes;
    for (std::int32_t k = 0; k < classes; ++k) {
      inputs.parameters.marginal_proportions[static_cast<std::size_t>(k)] = 1.0 / classes;
    }
    inputs.transition_table.resize(classes);
    Eigen::MatrixXd t = step;
    for (std::int32_t lag = 1; lag <= lags; ++lag, t = t * step) {
      for (std::int32_t i = 1; i <= classes; ++i) {
        for (std::int32_t j = 1; j <= classes; ++j) {
          inputs.transition_table.at(i, j, lag) = t(i - 1, j - 1);
        }
      }
    }
    return inputs;
  };
  Eigen::MatrixXd swap(2, 2);
  swap << 0.2, 0.8, 0.8, 0.2;
  // Each step goes one class on or stays, never back: exp(R) would need a
  // negative rate from each class to the one before it.
  Eigen::MatrixXd turn(3, 3);
  turn << 0.6, 0.4, 0.0, 0.0, 0.6, 0.4, 0.4, 0.0, 0.6;
  RunInputs nudged = two_class_chain(0.3, 0.2, 6, 4);
  nudged.transition_table.at(1, 1, 3) += 0.01;
  nudged.transition_table.at(1, 2, 3) -= 0.01;
  const struct {
    const char* name;
    RunInputs inputs;
    const char* reason;
  } cases[] = {
      {"lags that are no chain", hand_case_inputs(), "its lag-2 block differs from the chain"},
      {"a chain with one lag off", nudged, "its lag-3 block differs from the chain"},
      {"one lag", two_class_chain(0.3, 0.2, 1), "fewer than two lags"},
      {"a negative eigenvalue", powers(swap, 4), "has no real logarithm"},
      {"no rate matrix", powers(turn, 4), "is not a rate matrix: the rate from class 1 to class 3"},
  };
  for (const auto& row : cases) {
    const IndicatorCovariance covariance(row.inputs.parameters, row.inputs.transition_table);
    EXPECT_FALSE(covariance.from_chain()) << row.name;
    EXPECT_NE(covariance.reading().find("interpolated between the lags"), std::string::npos)
        << row.name;
    EXPECT_NE(covariance.reading().find(row.reason), std::string::npos)
        << row.name << ": " << covariance.reading();
    // Halfway to lag 1, halfway between C(0) and C(1).
    const double p = covariance.mean(1);
    const double stay = row.inputs.transition_table.at(1, 1, 1);
    EXPECT_NEAR(covariance.at(1, 0.5), 0.5 * (p * (1.0 - p) + p * (stay - p)), 1e-12) << row.name;
  }
}

TEST(KnownCellIndex, FindsWhatAScanFinds) {
  std::mt19937 random(7);
  const std::int32_t columns = 83;
  const std::int32_t rows = 61;
  CategoryGrid grid(columns, rows);
  for (std::int32_t r = 1; r <= rows; ++r) {
    for (std::int32_t c = 1; c <= columns; ++c) {
      const auto draw = random() % 40U;
      grid.at(c, r) = draw == 0 ? 1 : draw == 1 ? 2 : draw == 2 ? NODATA_VALUE : UNKNOWN_VALUE;
    }
  }
  const KnownCellIndex index(grid, columns, rows, 2);
  const auto& cells = index.cells();
  ASSERT_GT(cells.size(), 100U);
  std::vector<NearCell> found;
  for (const std::int32_t radius : {0, 4, 15}) {
    for (const std::int32_t count : {1, 7, 30}) {
      for (const ExcludedFold excluded : {ExcludedFold{}, ExcludedFold{5, 2}}) {
        for (std::int32_t probe = 0; probe < 60; ++probe) {
          const auto c = static_cast<std::int32_t>(random() % columns) + 1;
          const auto r = static_cast<std::int32_t>(random() % rows) + 1;
          std::vector<NearCell> expected;
          for (std::size_t i = 0; i < cells.size(); ++i) {
            const auto index_i = static_cast<std::int32_t>(i);
            const std::int64_t dc = cells[i].column - c;
            const std::int64_t dr = cells[i].row - r;
            const std::int64_t square = dc * dc + dr * dr;
            if (excluded.excludes(index_i)) continue;
            if (radius > 0 && square > radius * radius) continue;
            expected.push_back({square, index_i});
          }
          std::stable_sort(
              expected.begin(), expected.end(),
              [](const NearCell& a, const NearCell& b) { return a.square < b.square; });
          if (expected.size() > static_cast<std::size_t>(count)) {
            expected.resize(static_cast<std::size_t>(count));
          }
          index.find_nearest(c, r, count, radius, excluded, found);
          ASSERT_EQ(found.size(), expected.size()) << c << "," << r;
          for (std::size_t n = 0; n < found.size(); ++n) {
            EXPECT_EQ(found[n].index, expected[n].index)
                << "cell (" << c << ", " << r << ") radius " << radius << " entry " << n;
          }
        }
      }
    }
  }
}

// Known class 1 at column 1 and class 2 at column 5 of one row; the cell at
// column 2 is 1 and 3 cells from them, and they are 4 apart. With
// C = [[0.24, 0.03], [0.03, 0.24]] and c0 = (0.18, 0.06) the simple weights
// are (46/63, 10/63), so P(1) = 0.6 + (46 x 0.4 - 10 x 0.6) / 63; the
// ordinary weights add 0.015 x C^-1 1 = 0.015 x 100/27 to each, (11/14, 3/14).
TEST(IndicatorKriging, SolvesTwoKnownCellsAsByHand) {
  RunInputs inputs = hand_case_inputs();
  inputs.sample_grid.at(1, 1) = 1;
  inputs.sample_grid.at(5, 1) = 2;
  inputs.sample_grid.at(4, 1) = NODATA_VALUE;
  const struct {
    KrigingKind kind;
    double p1;
  } cases[] = {
      {KrigingKind::simple, 0.6 + 12.4 / 63.0},
      {KrigingKind::ordinary, 11.0 / 14.0},
      // With two classes the other class's indicator tells nothing more.
      {KrigingKind::cokriging, 0.6 + 12.4 / 63.0},
  };
  for (const auto& row : cases) {
    KrigingSettings settings;
    settings.kind = row.kind;
    const KrigedMap map = krige_indicator_map(inputs, settings);
    EXPECT_NEAR(map.probabilities[0].at(2, 1), row.p1, 1e-6);
    EXPECT_NEAR(map.probabilities[1].at(2, 1), 1.0 - row.p1, 1e-6);
    EXPECT_EQ(map.most_probable.at(2, 1), 1);
    EXPECT_FLOAT_EQ(map.max_probability.at(2, 1), static_cast<float>(row.p1));
    // Known cells keep their class with probability 1; outside the study
    // area there is no class and no probability.
    EXPECT_EQ(map.most_probable.at(5, 1), 2);
    EXPECT_EQ(map.probabilities[1].at(5, 1), 1.0f);
    EXPECT_EQ(map.probabilities[0].at(5, 1), 0.0f);
    EXPECT_EQ(map.most_probable.at(4, 1), NODATA_VALUE);
    EXPECT_EQ(map.max_probability.at(4, 1), 0.0f);
    EXPECT_EQ(map.tally.cells, 2);
    EXPECT_EQ(map.tally.regularised_systems, 0);
  }
}

TEST(IndicatorKriging, IsTheSameForAnyThreadCount) {
  RunInputs inputs = two_class_inputs(0.5, {0.8, 0.7, 0.62, 0.56}, {0.8, 0.7, 0.62, 0.56}, 70, 50);
  std::mt19937 random(3);
  for (std::size_t n = 0; n < inputs.sample_grid.cells.size(); ++n) {
    inputs.sample_grid.cells[n] =
        random() % 20U == 0 ? 1 + static_cast<std::int32_t>(random() % 2U) : 0;
  }
  // The same sample with the covariance of a chain.
  RunInputs on_chain = inputs;
  on_chain.transition_table = two_class_chain(0.3, 0.2, 8).transition_table;
  on_chain.parameters.marginal_proportions[0] = 0.4;
  on_chain.parameters.marginal_proportions[1] = 0.6;
  for (const RunInputs* run : {&inputs, &on_chain}) {
    for (const KrigingKind kind : {KrigingKind::ordinary, KrigingKind::cokriging}) {
      KrigingSettings settings;
      settings.kind = kind;
      settings.threads = 1;
      const KrigedMap one = krige_indicator_map(*run, settings);
      settings.threads = 5;
      const KrigedMap five = krige_indicator_map(*run, settings);
      EXPECT_EQ(one.covariance_reading.find("chain's") != std::string::npos, run == &on_chain);
      EXPECT_EQ(one.probabilities[0].cells, five.probabilities[0].cells);
      EXPECT_EQ(one.most_probable.cells, five.most_probable.cells);
      EXPECT_EQ(one.tally.clipped_cells, five.tally.clipped_cells);
    }
  }
}

// Staying in a class is impossible at every lag: four known cells at lags 1
// and sqrt 2 of one another all have covariance -C(0), which no nugget of a
// tenth of C(0) makes positive definite. A table that only just fails (cells
// a lag apart that always hold the same class: C(1) = C(0)) is regularised.
TEST(IndicatorKriging, RefusesOrRegularisesACovarianceThatIsNotPositiveDefinite) {
  RunInputs refused = two_class_inputs(0.5, {0.0, 0.0}, {0.0, 0.0}, 3, 3);
  refused.sample_grid.at(1, 1) = 1;
  refused.sample_grid.at(2, 1) = 2;
  refused.sample_grid.at(1, 2) = 2;
  refused.sample_grid.at(2, 2) = 1;
  for (const std::int32_t threads : {1, 3}) {
    KrigingSettings settings;
    settings.threads = threads;
    try {
      krige_indicator_map(refused, settings);
      ADD_FAILURE() << "no error";
    } catch (const RunError& error) {
      EXPECT_EQ(std::string(error.what()),
                "the indicator covariance of class 1 from the transition table is not positive "
                "definite for the 4 known cells nearest cell (3, 1), not even with a nugget of "
                "10 % of its variance: the table cannot be kriged with (smooth it, or fit a "
                "continuous-lag model with catfield-estimate --model markov); no kriged map was "
                "written");
    }
  }

  RunInputs regularised = two_class_inputs(0.5, {1.0, 0.8}, {1.0, 0.8}, 3, 1);
  regularised.sample_grid.at(1, 1) = 1;
  regularised.sample_grid.at(2, 1) = 1;
  const KrigedMap map = krige_indicator_map(regularised, KrigingSettings{});
  EXPECT_EQ(map.tally.regularised_systems, 2);
  EXPECT_EQ(map.tally.regularised_classes, (std::vector<std::int32_t>{1, 2}));
  EXPECT_LE(map.tally.largest_nugget_share, 1e-6);
  EXPECT_EQ(map.most_probable.at(3, 1), 1);
  EXPECT_GT(map.probabilities[0].at(3, 1), 0.9f);
}

TEST(IndicatorKriging, ChecksOnTheKnownCellsByFolds) {
  // Alternating columns of the two classes, each cell predicted from its two
  // neighbours (of the other class) once the others are left out: a table
  // that says the classes alternate gets every cell right, one that says
  // they persist gets every cell wrong. (Simple kriging: ordinary weights sum
  // to 1 and never give a class that no neighbour holds.)
  const struct {
    std::vector<double> stay;
    double accuracy;
  } cases[] = {{{0.1, 0.9, 0.2, 0.8}, 1.0}, {{0.9, 0.8, 0.7, 0.6}, 0.0}};
  for (const auto& row : cases) {
    RunInputs inputs = two_class_inputs(0.5, row.stay, row.stay, 12, 1);
    for (std::int32_t c = 1; c <= 12; ++c) inputs.sample_grid.at(c, 1) = 1 + (c % 2);
    KrigingSettings settings;
    settings.neighbour_count = 2;
    settings.kind = KrigingKind::simple;
    const PredictionScore score = check_kriging_by_folds(inputs, settings, 12);
    EXPECT_EQ(score.cells, 12);
    EXPECT_DOUBLE_EQ(score.accuracy, row.accuracy);
    EXPECT_EQ(score.brier < 0.5, row.accuracy == 1.0);
  }
  EXPECT_EQ(score_text({1250, 0.8125, 0.27351}),
            "accuracy 0.812, Brier score 0.274 over 1250 known cells");
}

TEST(KrigingPool, TakesTheWeightOfTheLowestBrierScoreOnTheHeldOutCells) {
  // Kriging says class 1 for certain, the simulation class 2, on every
  // cell: the pool w (1, 0) + (1 - w) (0, 1) scores n1 (1 - w)^2 + n2 w^2
  // (times 2) on n1 cells of class 1 and n2 of class 2, lowest at
  // w = n1 / (n1 + n2).
  const struct {
    std::int32_t class_1_cells;
    std::int32_t class_2_cells;
    std::int32_t steps;
  } cases[] = {{3, 1, 15}, {1, 1, 10}, {4, 0, POOL_STEPS}, {0, 4, 0}, {1, 19, 1}};
  for (const auto& row : cases) {
    FoldPredictions kriged;
    kriged.class_count = 2;
    for (std::int32_t i = 0; i < row.class_1_cells + row.class_2_cells; ++i) {
      kriged.classes.push_back(i < row.class_1_cells ? 1 : 2);
      kriged.probabilities.insert(kriged.probabilities.end(), {1.0, 0.0});
    }
    FoldPredictions simulated = kriged;
    for (std::size_t n = 0; n < simulated.probabilities.size(); ++n) {
      simulated.probabilities[n] = 1.0 - kriged.probabilities[n];
    }
    EXPECT_EQ(fit_pool_steps(kriged, simulated), row.steps)
        << row.class_1_cells << " and " << row.class_2_cells;
  }

  FoldPredictions kriged;
  kriged.class_count = 2;
  kriged.classes = {1};
  kriged.probabilities = {0.8, 0.2};
  FoldPredictions simulated = kriged;
  simulated.probabilities = {0.4, 0.6};
  const FoldPredictions pooled = pool_predictions(kriged, simulated, 15);
  EXPECT_DOUBLE_EQ(pooled.probabilities[0], 0.75 * 0.8 + 0.25 * 0.4);
  EXPECT_DOUBLE_EQ(pooled.probabilities[1], 0.75 * 0.2 + 0.25 * 0.6);
  // Nothing to fit on: kriging alone.
  EXPECT_EQ(fit_pool_steps(FoldPredictions{}, FoldPredictions{}), POOL_STEPS);
}

TEST(KrigingPool, SoftDataUpdatesTheKrigedProbabilitiesAsItUpdatesTheSimulation) {
  // p = (0.5, 0.5); kriged (0.25, 0.75); soft (0.75, 0.25) where present:
  // p(k) (s(k) / p(k))^W, scaled to sum to 1.
  RunInputs inputs = two_class_inputs(0.5, {0.9}, {0.9}, 2, 1);
  SoftData& soft = inputs.soft_data;
  soft.columns = 2;
  soft.rows = 1;
  soft.class_count = 2;
  soft.probabilities = {0.75f, 0.25f, 0.5f, 0.5f};
  soft.present = {1, 1};
  const struct {
    std::int32_t column;
    double weight;
    double class_1;
  } cases[] = {
      {1, 1.0, 0.5},   // (0.375, 0.375)
      {1, 2.0, 0.75},  // (0.5625, 0.1875)
      {1, 0.0, 0.25},  // no trust: unchanged
      {2, 1.0, 0.25},  // soft data equal to the proportions: unchanged
  };
  for (const auto& row : cases) {
    soft.weight = row.weight;
    double probabilities[2] = {0.25, 0.75};
    update_by_soft_data(inputs, row.column, 1, probabilities);
    EXPECT_DOUBLE_EQ(probabilities[0], row.class_1) << row.column << ", W " << row.weight;
    EXPECT_DOUBLE_EQ(probabilities[0] + probabilities[1], 1.0);
  }
  // A cell without soft data keeps its probabilities.
  soft.present = {0, 0};
  double probabilities[2] = {0.25, 0.75};
  update_by_soft_data(inputs, 1, 1, probabilities);
  EXPECT_EQ(probabilities[0], 0.25);
}

}  // namespace
}  // namespace catfield
