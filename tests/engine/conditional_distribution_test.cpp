// The conditional distribution: the roles and multiplication order of every
// combination of found sectors, normalisation and the zero distribution.
#include "engine/conditional_distribution.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/category_grid.h"
#include "core/integer_lag.h"
#include "core/model_parameters.h"
#include "engine/lag_table.h"
#include "engine/neighbour_search.h"
#include "reference_engine.h"

namespace catfield {
namespace {

// The lag table gives exactly integer_lag's rounding for every offset a
// search can find up to the largest radius, and computes the lags beyond the
// squares it was filled for.
TEST(LagTable, AgreesWithIntegerLagEverywhere) {
  auto table = std::make_unique<LagTable>();
  for (const std::int32_t radius : {MAX_LAG, 7, 1, 0}) {
    fill_lag_table(*table, radius);
    const std::int32_t reach = radius == MAX_LAG ? MAX_LAG : 40;
    for (std::int32_t dc = -reach; dc <= reach; ++dc) {
      for (std::int32_t dr = 0; dr <= reach; ++dr) {
        ASSERT_EQ(lag_of_offset(*table, dc, dr), integer_lag(dc, dr, 0, 0))
            << "radius " << radius << " offset " << dc << ", " << dr;
      }
    }
  }
}

std::unique_ptr<TransitionTable> zero_table() {
  return std::make_unique<TransitionTable>();
}

TEST(CumulativeRoutines, WorkedExamples) {
  auto table = zero_table();
  // Row 2 at lag 4 has weights (0.2, 0.0, 0.6).
  table->at(2, 1, 4) = 0.2;
  table->at(2, 3, 4) = 0.6;
  const ClassDistribution one = cumulative_one_neighbour(*table, 3, {2, 4});
  EXPECT_EQ(one[0], 0.25);
  EXPECT_EQ(one[1], 0.25);
  EXPECT_EQ(one[2], 1.0);

  table->at(1, 1, 1) = 0.37;
  EXPECT_EQ(cumulative_one_neighbour(*table, 1, {1, 1})[0], 1.0) << "K = 1";

  const ClassDistribution marginal = cumulative_marginal(3, {0.3, 0.5, 0.2});
  // The running total 0.3 + 0.5 + 0.2 is exactly 1.0 in double.
  EXPECT_EQ(marginal[0], 0.3);
  EXPECT_EQ(marginal[1], 0.8);
  EXPECT_EQ(marginal[2], 1.0);
  // Entries beyond K are not part of the distribution.
  EXPECT_EQ(cumulative_marginal(2, {0.25, 0.25, 9.0})[1], 1.0);
}

TEST(CumulativeRoutines, ZeroDistribution) {
  auto table = zero_table();
  for (std::int32_t i = 1; i <= 3; ++i) {
    for (std::int32_t j = 1; j <= 3; ++j) table->at(i, j, 1) = 0.1 * (i + j);
  }
  // A full table of ten classes for the failure code 11.
  auto full = zero_table();
  for (std::int32_t i = 1; i <= 10; ++i) {
    for (std::int32_t j = 1; j <= 10; ++j) full->at(i, j, 1) = 0.1;
  }
  struct Case {
    std::string what;
    ClassDistribution cdf;
  };
  const std::vector<Case> cases = {
      {"all weights zero", cumulative_one_neighbour(*table, 3, {1, 2})},
      {"lag without a block", cumulative_two_neighbours(*table, 3, {1, 1}, {2, 5})},
      {"failure code 4 of three classes as from",
       cumulative_three_neighbours(*table, 3, {4, 1}, {1, 1}, {2, 1})},
      {"failure code 4 of three classes as a to",
       cumulative_four_neighbours(*table, 3, {1, 1}, {2, 1}, {3, 1}, {4, 1})},
      {"failure code 11 of ten classes as from", cumulative_one_neighbour(*full, 10, {11, 1})},
      {"failure code 11 of ten classes as a to",
       cumulative_two_neighbours(*full, 10, {1, 1}, {11, 1})},
      {"lag beyond the table", cumulative_one_neighbour(*full, 10, {1, MAX_LAG + 1})},
      {"marginal proportions summing to zero", cumulative_marginal(3, {0.0, 0.0, 0.0})},
      {"marginal proportions summing below zero", cumulative_marginal(2, {0.5, -0.75})},
  };
  for (const Case& c : cases) {
    for (const double f : c.cdf) EXPECT_EQ(f, 0.0) << c.what;
  }
  // The laid-out rows: a slot without entries, and a lag beyond those laid
  // out (which no search of the radius can find) give 0.0 factors.
  for (std::int32_t i = 1; i <= 10; ++i) {
    for (std::int32_t j = 1; j <= 10; ++j) full->at(i, j, 6) = 0.1;
  }
  SimulationParameters parameters{};
  parameters.class_count = 10;
  parameters.search_radius = 5;
  auto rows = std::make_unique<TransitionRows>();
  prepare_transition_rows(*rows, parameters, *full);
  VisitNeighbours neighbours{};
  neighbours.set.found_count = 2;
  neighbours.classes = {{{1, 1}, {OTHER_CODE, 1}}};
  for (const double f : visit_distribution(*rows, neighbours)) EXPECT_EQ(f, 0.0) << "failure code";
  neighbours.classes = {{{1, 6}, {1, 1}}};
  for (const double f : visit_distribution(*rows, neighbours)) EXPECT_EQ(f, 0.0) << "lag 6";
  neighbours.classes = {{{1, 1}, {1, 1}}};
  EXPECT_EQ(visit_distribution(*rows, neighbours)[9], 1.0) << "lag 1";
}

// Four neighbours around cell (6, 6): east at lag 1, north at lag 2, west at
// lag 3 and south at lag 4, holding codes 1, 2, 3 and 4, over K = 4 classes.
// The table values are chosen so that a swap of a from and a to role, or any
// other plausible order of the multiplications, changes some F(k) in its
// last bits; the test checks that the fixture has this property.
constexpr std::int32_t K = 4;
constexpr std::int32_t CELL = 6;
struct SectorFixture {
  std::int32_t column;
  std::int32_t row;
  std::int32_t code;
  std::int32_t lag;
};
constexpr SectorFixture SECTORS[SECTOR_COUNT] = {
    {7, 6, 1, 1}, {6, 4, 2, 2}, {3, 6, 3, 3}, {6, 10, 4, 4}};

double table_value(std::int64_t i, std::int64_t j, std::int64_t h) {
  std::int64_t x = (i * 7919 + j * 104729 + h * 1299709 + std::int64_t{10} * 15485863) % 2147483647;
  x = x * 48271 % 2147483647;
  x = x * 48271 % 2147483647;
  return static_cast<double>(50000 + x % 900001) / 1000000.0;
}

// One factor of a weight: from role T(c_X, k, h_X) or to role T(k, c_X, h_X).
struct Factor {
  bool from;
  std::int32_t sector;
};

bool same_factor(const Factor& a, const Factor& b) {
  return a.from == b.from && a.sector == b.sector;
}

// Orders that differ at most by swapping the first two factors multiply to
// the same double; any other change of order may round differently.
bool same_product(const std::vector<Factor>& a, const std::vector<Factor>& b) {
  if (a.size() != b.size() || a.size() < 2) return a.size() == b.size();
  const bool head = (same_factor(a[0], b[0]) && same_factor(a[1], b[1])) ||
                    (same_factor(a[0], b[1]) && same_factor(a[1], b[0]));
  return head && std::equal(a.begin() + 2, a.end(), b.begin() + 2, same_factor);
}

ClassDistribution expected_cdf(const TransitionTable& table, const std::vector<Factor>& factors) {
  ClassDistribution w{};
  for (std::int32_t k = 1; k <= K; ++k) {
    double product = 0.0;
    for (std::size_t f = 0; f < factors.size(); ++f) {
      const SectorFixture& s = SECTORS[factors[f].sector];
      const double t = factors[f].from ? table.at(s.code, k, s.lag) : table.at(k, s.code, s.lag);
      product = f == 0 ? t : product * t;
    }
    w[static_cast<std::size_t>(k - 1)] = product;
  }
  ClassDistribution cdf{};
  for (std::size_t k = 0; k < K; ++k) cdf[k] = k == 0 ? w[0] : cdf[k - 1] + w[k];
  const double total = cdf[K - 1];
  for (std::size_t k = 0; k < K; ++k) cdf[k] = cdf[k] / total;
  return cdf;
}

TEST(ConditionalDistribution, RolesAndOrderOfEveryCombination) {
  auto table = zero_table();
  for (std::int32_t i = 1; i <= K; ++i) {
    for (std::int32_t j = 1; j <= K; ++j) {
      for (std::int32_t h = 1; h <= K; ++h) table->at(i, j, h) = table_value(i, j, h);
    }
  }
  auto grid = std::make_unique<CategoryGrid>();
  for (const SectorFixture& s : SECTORS) grid->at(s.column, s.row) = s.code;
  SimulationParameters parameters{};
  parameters.class_count = K;
  parameters.marginal_proportions = {0.1, 0.2, 0.3, 0.4};

  constexpr std::int32_t E = SECTOR_EAST, N = SECTOR_NORTH, W = SECTOR_WEST, S = SECTOR_SOUTH;
  struct Row {
    std::vector<std::int32_t> found;
    std::vector<Factor> factors;  // in the order they are multiplied
  };
  const std::vector<Row> rows = {
      {{E}, {{true, E}}},
      {{N}, {{true, N}}},
      {{W}, {{true, W}}},
      {{S}, {{true, S}}},
      {{N, S}, {{false, S}, {true, N}}},
      {{E, W}, {{false, W}, {true, E}}},
      {{E, N}, {{false, N}, {true, E}}},
      {{N, W}, {{false, W}, {true, N}}},
      {{E, S}, {{false, S}, {true, E}}},
      {{W, S}, {{false, S}, {true, W}}},
      {{E, N, S}, {{false, S}, {false, N}, {true, E}}},
      {{N, W, S}, {{false, S}, {false, W}, {true, N}}},
      {{E, N, W}, {{false, W}, {false, N}, {true, E}}},
      {{E, W, S}, {{false, S}, {false, W}, {true, E}}},
      {{E, N, W, S}, {{true, E}, {false, S}, {false, N}, {false, W}}},
  };
  parameters.search_radius = K;
  auto rows_laid_out = std::make_unique<TransitionRows>();
  prepare_transition_rows(*rows_laid_out, parameters, *table);
  // No neighbour: the marginal proportions.
  {
    const NeighbourSet none{{{{0, -1, -1}, {0, -1, -1}, {0, -1, -1}, {0, -1, -1}}}, 0};
    const ClassDistribution cdf =
        conditional_distribution(parameters, *table, *grid, CELL, CELL, none);
    EXPECT_EQ(cdf, cumulative_marginal(K, parameters.marginal_proportions));
    EXPECT_EQ(cdf[0], 0.1);  // the proportions sum to exactly 1.0
  }
  for (const Row& row : rows) {
    NeighbourSet neighbours{{{{0, -1, -1}, {0, -1, -1}, {0, -1, -1}, {0, -1, -1}}}, 0};
    std::string name;
    for (const std::int32_t s : row.found) {
      neighbours.sectors[static_cast<std::size_t>(s)] = {1, SECTORS[s].column, SECTORS[s].row};
      ++neighbours.found_count;
      name += "ENWS"[s];
    }
    const ClassDistribution expected = expected_cdf(*table, row.factors);
    EXPECT_EQ(conditional_distribution(parameters, *table, *grid, CELL, CELL, neighbours), expected)
        << name;
    // The visit loop's laid-out rows give the same bits.
    VisitNeighbours visit{neighbours, {}};
    for (std::size_t f = 0; f < row.found.size(); ++f) {
      const SectorFixture& s = SECTORS[row.found[f]];
      visit.classes[f] = {s.code, s.lag};
    }
    EXPECT_EQ(visit_distribution(*rows_laid_out, visit), expected) << name << ", laid out";
    // The fixture must tell the roles apart: turning any one factor's role
    // around changes the result.
    for (std::size_t f = 0; f < row.factors.size(); ++f) {
      std::vector<Factor> swapped = row.factors;
      swapped[f].from = !swapped[f].from;
      EXPECT_NE(expected_cdf(*table, swapped), expected) << name << " role of factor " << f;
    }
    // ... and the order: the reversed product, and the to factors taken in
    // search order before or after the from factor, round differently
    // (orders that differ only in the first two factors give equal products).
    if (row.factors.size() >= 3) {
      std::vector<Factor> from_first;
      std::vector<Factor> to_first;
      for (const Factor& f : row.factors) {
        if (f.from) from_first.push_back(f);
      }
      for (const std::int32_t s : row.found) {
        if (s != row.found.front()) {
          from_first.push_back({false, s});
          to_first.push_back({false, s});
        }
      }
      to_first.push_back({true, row.found.front()});
      const std::vector<Factor> reversed(row.factors.rbegin(), row.factors.rend());
      for (const auto& other : {reversed, from_first, to_first}) {
        if (same_product(other, row.factors)) continue;
        EXPECT_NE(expected_cdf(*table, other), expected) << name << ": order not discriminated";
      }
    }
  }
}

// The visit draw compiled for each class count finds every neighbour's rows
// where the weights do, slot 0 included: codes and lags without entries
// (0, negative, the failure code, beyond the table or the laid-out lags)
// give 0.0 factors, and the class is the first whose running total over
// the total reaches u.
TEST(ConditionalDistribution, LaidOutDrawReadsTheRowsOfEveryCodeAndLag) {
  auto table = zero_table();
  for (std::int32_t i = 1; i <= 10; ++i) {
    for (std::int32_t j = 1; j <= 10; ++j) {
      for (std::int32_t h = 1; h <= 8; ++h) table->at(i, j, h) = 0.01 * (i + 2 * j) + 0.001 * h;
    }
  }
  const std::vector<NeighbourClass> classes = {{1, 1},  {3, 2},  {5, 6}, {10, 6}, {2, 7},  {0, 1},
                                               {-1, 1}, {11, 1}, {4, 0}, {4, -3}, {99, 99}};
  const std::vector<double> uniforms = {0.0, 0x1p-53, 0.05, 0.2,  0.35,
                                        0.5, 0.65,    0.8,  0.95, 1.0 - 0x1p-53};
  for (const std::int32_t class_count : {2, 5, 10}) {
    SimulationParameters parameters{};
    parameters.class_count = class_count;
    parameters.search_radius = 6;  // lags 1..6 laid out, lag 7 held by the table only
    auto rows = std::make_unique<TransitionRows>();
    prepare_transition_rows(*rows, parameters, *table);
    ASSERT_TRUE(rows->laid_out);
    const auto count = static_cast<std::size_t>(class_count);
    std::mt19937 random(static_cast<std::uint32_t>(class_count));
    std::uniform_int_distribution<std::size_t> any_class(0, classes.size() - 1);
    for (std::int32_t found = 1; found <= 4; ++found) {
      for (int trial = 0; trial < 60; ++trial) {
        VisitNeighbours visit{};
        visit.set.found_count = found;
        for (std::int32_t f = 0; f < found; ++f) {
          visit.classes[static_cast<std::size_t>(f)] = classes[any_class(random)];
        }
        ClassWeights weights{};
        ASSERT_TRUE(visit_class_weights(*rows, visit, weights));
        for (std::size_t k = 1; k < count; ++k) weights[k] = weights[k - 1] + weights[k];
        const double total = weights[count - 1];
        for (const double u : uniforms) {
          std::int32_t expected = class_count + 1;
          for (std::size_t k = 0; k < count; ++k) {
            const double f = total > 0.0 ? weights[k] / total : 0.0;
            if (f >= u) {
              expected = static_cast<std::int32_t>(k) + 1;
              break;
            }
          }
          ASSERT_EQ(draw_visit_class(*rows, visit, u), expected)
              << "K " << class_count << " found " << found << " u " << u;
        }
      }
    }
  }
}

}  // namespace
}  // namespace catfield
