// Realizations with a geometric anisotropy: the lag table against the rule
// for every offset, whole realizations against a literal loop that takes
// each lag from the rule itself, on every visit plan, and a ratio of 1 that
// leaves every realization as the isotropic one.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <random>
#include <sstream>
#include <string>

#include "core/anisotropic_lag.h"
#include "core/usable_cpus.h"
#include "driver/simulation_state.h"
#include "engine/class_draw.h"
#include "engine/lag_rule.h"
#include "engine/lag_table.h"
#include "engine/neighbour_search.h"
#include "engine/realization_step.h"
#include "engine/visit_loop.h"
#include "engine/visit_plan.h"
#include "literal_engine.h"
#include "reference_engine.h"

namespace catfield {
namespace {

// Every offset a search of radius 300 finds, within the table's reach and
// beyond it, and the near rings' candidates, take the rule's lag.
TEST(AnisotropicLagTable, GivesTheRuleForEveryOffset) {
  const GeometricAnisotropy anisotropy{30.0, 0.4};
  const AnisotropyFrame frame = anisotropy_frame(anisotropy);
  const std::int32_t radius = 300;
  const std::int32_t ceiling = 500;
  auto tables = std::make_unique<SearchTables>();
  prepare_search_tables(*tables, radius, 320, {true, anisotropy, ceiling});
  for (std::int32_t dr = -radius; dr <= radius; ++dr) {
    for (std::int32_t dc = -radius; dc <= radius; ++dc) {
      ASSERT_EQ(lag_of_offset(tables->lags, dc, dr), anisotropic_lag(frame, dc, dr, ceiling))
          << dc << ", " << dr;
    }
  }
  for (const auto& sector : tables->near) {
    for (const NearCandidate& candidate : sector) {
      EXPECT_EQ(candidate.lag,
                anisotropic_lag(frame, candidate.column_offset, candidate.row_offset, ceiling));
    }
  }
  // Prepared again without the anisotropy, the tables are isotropic again.
  prepare_search_tables(*tables, radius, 320);
  EXPECT_EQ(lag_of_offset(tables->lags, 0, 7), 7);
  EXPECT_EQ(tables->near[SECTOR_NORTH][0].lag, 1);
}

// The ceiling is the radius, or the highest lag with a probability.
TEST(AnisotropicLagTable, CeilingReachesTheHighestLagOfTheTable) {
  auto inputs = std::make_unique<RunInputs>();
  inputs->transition_table.resize(3);
  inputs->parameters.search_radius = 12;
  EXPECT_EQ(anisotropic_lag_ceiling(*inputs), 12);
  inputs->transition_table.at(3, 1, 40) = 0.25;
  EXPECT_EQ(anisotropic_lag_ceiling(*inputs), 40);
  inputs->parameters.search_radius = 60;
  EXPECT_EQ(anisotropic_lag_ceiling(*inputs), 60);
}

struct Scenario {
  std::int32_t columns;
  std::int32_t rows;
  std::int32_t radius;
  std::int32_t class_count;
  std::int32_t seed;
  std::int32_t lag_blocks;
  GeometricAnisotropy anisotropy;
};

std::string describe(const Scenario& s) {
  std::ostringstream text;
  text << s.columns << "x" << s.rows << " R=" << s.radius << " K=" << s.class_count
       << " seed=" << s.seed << " lags=" << s.lag_blocks << " anisotropy "
       << s.anisotropy.azimuth_degrees << "," << s.anisotropy.ratio;
  return text.str();
}

std::unique_ptr<RunInputs> make_inputs(const Scenario& s, std::mt19937& random) {
  auto inputs = std::make_unique<RunInputs>();
  inputs->sample_columns = s.columns;
  inputs->sample_rows = s.rows;
  inputs->parameters.class_count = s.class_count;
  inputs->transition_table.resize(s.class_count);
  inputs->parameters.search_radius = s.radius;
  inputs->parameters.seed = s.seed;
  inputs->anisotropy = s.anisotropy;
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::uniform_int_distribution<std::int32_t> any_class(1, s.class_count);
  for (std::int32_t r = 1; r <= s.rows; ++r) {
    for (std::int32_t c = 1; c <= s.columns; ++c) {
      const double x = unit(random);
      inputs->sample_grid.at(c, r) = x < 0.1    ? NODATA_VALUE
                                     : x < 0.15 ? any_class(random)
                                                : UNKNOWN_VALUE;
    }
  }
  for (std::int32_t h = 1; h <= s.lag_blocks; ++h) {
    for (std::int32_t i = 1; i <= s.class_count; ++i) {
      for (std::int32_t j = 1; j <= s.class_count; ++j) {
        inputs->transition_table.at(i, j, h) = unit(random);
      }
    }
  }
  for (std::int32_t k = 1; k <= s.class_count; ++k) {
    inputs->parameters.marginal_proportions[static_cast<std::size_t>(k - 1)] = unit(random);
  }
  return inputs;
}

// One realization as the rules read: the plain path and ring walk, each found
// neighbour's lag from the anisotropic rule, the distribution from the table.
void literal_realization(const RunInputs& inputs, RealizationWork& work,
                         UniformGenerator& generator) {
  start_realization(inputs, work);
  const SimulationParameters& parameters = inputs.parameters;
  const SearchBounds bounds{inputs.sample_columns, inputs.sample_rows, parameters.search_radius};
  const AnisotropyFrame frame = anisotropy_frame(*inputs.anisotropy);
  const std::int32_t ceiling = anisotropic_lag_ceiling(inputs);
  const std::int32_t total = work.unknown_count;
  for (std::int32_t visit = 1; visit <= total; ++visit) {
    const literal::LiteralPick pick =
        literal::literal_pick_cell(generator, work.unknown_cells, work.unknown_count);
    const NeighbourSet set = literal::literal_search_neighbours(work.working_grid, bounds,
                                                                pick.visit_column, pick.visit_row);
    std::array<NeighbourClass, SECTOR_COUNT> found{};
    std::size_t count = 0;
    for (const SectorNeighbour& sector : set.sectors) {
      if (sector.found != 1) continue;
      found[count++] = {work.working_grid.at(sector.column, sector.row),
                        anisotropic_lag(frame, sector.column - pick.visit_column,
                                        sector.row - pick.visit_row, ceiling)};
    }
    const TransitionTable& table = inputs.transition_table;
    const std::int32_t k = parameters.class_count;
    const ClassDistribution cdf =
        count == 1   ? cumulative_one_neighbour(table, k, found[0])
        : count == 2 ? cumulative_two_neighbours(table, k, found[0], found[1])
        : count == 3 ? cumulative_three_neighbours(table, k, found[0], found[1], found[2])
        : count == 4 ? cumulative_four_neighbours(table, k, found[0], found[1], found[2], found[3])
                     : cumulative_marginal(k, parameters.marginal_proportions);
    const double u = next_uniform(generator, GENERATOR_BITS);
    work.working_grid.at(pick.visit_column, pick.visit_row) = draw_class(cdf, k, u);
    literal::literal_remove_picked(work.unknown_cells, work.unknown_count, pick.pick_index);
  }
  // The literal list shrank as its cells were visited: no longer the list.
  work.unknown_cells_current = false;
}

VisitPlan plan_for(const RunInputs& inputs, std::int32_t threads, const VisitSizing& sizing) {
  return plan_run_threads(
             {inputs.sample_columns, inputs.sample_rows, inputs.parameters.search_radius}, threads,
             1, usable_cpu_count(), 1 << 30, sizing)
      .visits;
}

void expect_same_cells(const RunInputs& inputs, const RealizationWork& a, const RealizationWork& b,
                       const std::string& what) {
  for (std::int32_t r = 1; r <= inputs.sample_rows; ++r) {
    for (std::int32_t c = 1; c <= inputs.sample_columns; ++c) {
      ASSERT_EQ(a.working_grid.at(c, r), b.working_grid.at(c, r))
          << what << " cell (" << c << ", " << r << ")";
    }
  }
}

// Random rasters, grains and models, some with lag blocks beyond the radius
// for the lags across the grain; the engine one visit at a time, in batches
// and on threads sharing the realization draws what the literal loop draws.
TEST(AnisotropicVisits, MatchTheLiteralVisitsOnEveryPlan) {
  std::mt19937 random(2727);
  auto literal_work = std::make_unique<RealizationWork>();
  auto work = std::make_unique<RealizationWork>();
  for (int trial = 0; trial < 36; ++trial) {
    const auto pick = [&](std::int32_t low, std::int32_t high) {
      return std::uniform_int_distribution<std::int32_t>(low, high)(random);
    };
    Scenario s{};
    s.columns = trial % 12 == 11 ? pick(150, 200) : pick(1, 50);
    s.rows = trial % 12 == 11 ? pick(150, 200) : pick(1, 50);
    s.radius = trial % 4 == 0 ? pick(1, 3) : pick(4, 30);
    s.class_count = pick(1, 6);
    s.seed = pick(0, 2091025);
    s.lag_blocks = trial % 2 == 0 ? s.radius : std::min(MAX_LAG, 4 * s.radius);
    s.anisotropy = {std::uniform_real_distribution<double>(0.0, 180.0)(random),
                    std::uniform_real_distribution<double>(0.05, 1.0)(random)};
    const auto inputs = make_inputs(s, random);
    const std::string what = describe(s);

    UniformGenerator literal_generator{s.seed};
    literal_realization(*inputs, *literal_work, literal_generator);
    const VisitPlan plans[] = {VisitPlan{}, plan_for(*inputs, 1, VisitSizing{0, 8}),
                               plan_for(*inputs, 3, VisitSizing{0, 64, 16, 1})};
    for (const VisitPlan& plan : plans) {
      UniformGenerator generator{s.seed};
      RunGenerator run_generator{generator};
      work->visit_plan = plan;
      start_realization(*inputs, *work);
      simulate_visits(*inputs, *work, run_generator);
      ASSERT_EQ(std::get<UniformGenerator>(run_generator).state, literal_generator.state) << what;
      ASSERT_NO_FATAL_FAILURE(expect_same_cells(*inputs, *work, *literal_work, what));
    }
  }
}

// A ratio of 1 at any azimuth is the isotropic model: the same realization.
TEST(AnisotropicVisits, RatioOneLeavesTheRealizationAsItWas) {
  std::mt19937 random(1);
  auto isotropic = std::make_unique<RealizationWork>();
  auto round = std::make_unique<RealizationWork>();
  for (const double azimuth : {0.0, 33.3, 90.0, 161.0}) {
    const Scenario s{120, 90, 15, 4, 77, 15, {azimuth, 1.0}};
    const auto inputs = make_inputs(s, random);
    UniformGenerator round_generator{s.seed};
    start_realization(*inputs, *round);
    simulate_visits(*inputs, *round, round_generator);
    inputs->anisotropy.reset();
    UniformGenerator generator{s.seed};
    start_realization(*inputs, *isotropic);
    simulate_visits(*inputs, *isotropic, generator);
    ASSERT_NO_FATAL_FAILURE(expect_same_cells(*inputs, *round, *isotropic, describe(s)));
  }
}

}  // namespace
}  // namespace catfield
