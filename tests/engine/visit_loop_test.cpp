// Whole realizations: the fast path and search against the literal list and
// ring walk on random rasters, the generator use per visit, and one small
// realization pinned to literal classes (the same on every compiler).
#include "engine/visit_loop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <iterator>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "core/usable_cpus.h"
#include "driver/simulation_state.h"
#include "engine/class_draw.h"
#include "engine/conditional_distribution.h"
#include "engine/neighbour_search.h"
#include "engine/pcg64_generator.h"
#include "engine/random_path.h"
#include "engine/realization_step.h"
#include "engine/run_generator.h"
#include "engine/visit_plan.h"
#include "literal_engine.h"
#include "reference_engine.h"

namespace catfield {
namespace {

struct Scenario {
  std::int32_t columns;
  std::int32_t rows;
  std::int32_t radius;
  std::int32_t class_count;
  std::int32_t seed;
  double nodata_share;
  double known_share;
  std::int32_t lag_blocks;  // lags 1..lag_blocks have table entries
  double zero_share;        // share of table entries left at 0.0
};

std::string describe(const Scenario& s) {
  std::ostringstream text;
  text << s.columns << "x" << s.rows << " R=" << s.radius << " K=" << s.class_count
       << " seed=" << s.seed << " nodata=" << s.nodata_share << " known=" << s.known_share
       << " lags=" << s.lag_blocks << " zeros=" << s.zero_share;
  return text.str();
}

std::unique_ptr<RunInputs> make_inputs(const Scenario& s, std::mt19937& random) {
  auto inputs = std::make_unique<RunInputs>();
  inputs->sample_columns = s.columns;
  inputs->sample_rows = s.rows;
  inputs->parameters.class_count = s.class_count;
  inputs->transition_table.resize(s.class_count);  // beyond the ten classes a table holds at first
  inputs->parameters.search_radius = s.radius;
  inputs->parameters.seed = s.seed;
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::uniform_int_distribution<std::int32_t> any_class(1, s.class_count);
  for (std::int32_t r = 1; r <= s.rows; ++r) {
    for (std::int32_t c = 1; c <= s.columns; ++c) {
      const double x = unit(random);
      inputs->sample_grid.at(c, r) = x < s.nodata_share                   ? NODATA_VALUE
                                     : x < s.nodata_share + s.known_share ? any_class(random)
                                                                          : UNKNOWN_VALUE;
    }
  }
  for (std::int32_t h = 1; h <= s.lag_blocks; ++h) {
    for (std::int32_t i = 1; i <= s.class_count; ++i) {
      for (std::int32_t j = 1; j <= s.class_count; ++j) {
        inputs->transition_table.at(i, j, h) = unit(random) < s.zero_share ? 0.0 : unit(random);
      }
    }
  }
  for (std::int32_t k = 1; k <= s.class_count; ++k) {
    inputs->parameters.marginal_proportions[static_cast<std::size_t>(k - 1)] = unit(random);
  }
  return inputs;
}

// One realization run twice in lockstep, once with the engine's structures and
// once with the literal list and ring walk; every pick and every neighbour set
// must agree.
void run_lockstep(const RunInputs& inputs, RealizationWork& fast, RealizationWork& plain,
                  UniformGenerator& fast_generator, UniformGenerator& plain_generator,
                  const std::string& what) {
  start_realization(inputs, fast);
  start_realization(inputs, plain);
  const SimulationParameters& parameters = inputs.parameters;
  const SearchBounds bounds{inputs.sample_columns, inputs.sample_rows, parameters.search_radius};
  VisitWorkspace& workspace = fast.visit_workspace;
  start_random_path(workspace.remaining, fast.unknown_cells, fast.unknown_total,
                    inputs.sample_columns, inputs.sample_rows);
  build_occupancy(workspace.occupancy, fast.working_grid, inputs.sample_columns,
                  inputs.sample_rows);
  prepare_search_tables(workspace.search_tables, bounds.radius, workspace.occupancy.code_stride);
  prepare_transition_rows(workspace.transition_rows, parameters, inputs.transition_table);
  for (std::int32_t visit = 1; visit <= fast.unknown_total; ++visit) {
    const PathPick pick =
        pick_cell(fast_generator, workspace.remaining, fast.unknown_count, inputs.sample_columns);
    const literal::LiteralPick literal_pick =
        literal::literal_pick_cell(plain_generator, plain.unknown_cells, plain.unknown_count);
    ASSERT_EQ(pick.pick_index, literal_pick.pick_index) << what << " visit " << visit;
    ASSERT_EQ(pick.visit_column, literal_pick.visit_column) << what << " visit " << visit;
    ASSERT_EQ(pick.visit_row, literal_pick.visit_row) << what << " visit " << visit;

    const VisitNeighbours neighbours = search_visit_neighbours<CodeMapLayout::rows>(
        workspace.occupancy, workspace.search_tables, bounds, pick.visit_column, pick.visit_row);
    const NeighbourSet literal_neighbours = literal::literal_search_neighbours(
        plain.working_grid, bounds, pick.visit_column, pick.visit_row);
    for (std::size_t s = 0; s < SECTOR_COUNT; ++s) {
      ASSERT_EQ(neighbours.set.sectors[s].found, literal_neighbours.sectors[s].found)
          << what << " visit " << visit << " sector " << s;
      ASSERT_EQ(neighbours.set.sectors[s].column, literal_neighbours.sectors[s].column)
          << what << " visit " << visit << " sector " << s;
      ASSERT_EQ(neighbours.set.sectors[s].row, literal_neighbours.sectors[s].row)
          << what << " visit " << visit << " sector " << s;
    }
    ASSERT_EQ(neighbours.set.found_count, literal_neighbours.found_count) << what;

    // The laid-out rows give the very distribution of the plain table.
    const double u = next_uniform(fast_generator, GENERATOR_BITS);
    const double literal_u = next_uniform(plain_generator, GENERATOR_BITS);
    const ClassDistribution cdf = visit_distribution(workspace.transition_rows, neighbours);
    const ClassDistribution literal_cdf =
        conditional_distribution(parameters, inputs.transition_table, plain.working_grid,
                                 pick.visit_column, pick.visit_row, literal_neighbours);
    ASSERT_EQ(cdf, literal_cdf) << what << " visit " << visit;
    const std::int32_t code = draw_class(cdf, parameters.class_count, u);
    const std::int32_t literal_code = draw_class(literal_cdf, parameters.class_count, literal_u);
    set_cell_class(fast.working_grid, workspace.occupancy, pick.visit_column, pick.visit_row, code);
    plain.working_grid.at(pick.visit_column, pick.visit_row) = literal_code;
    remove_picked(workspace.remaining, fast.unknown_count, pick);
    literal::literal_remove_picked(plain.unknown_cells, plain.unknown_count,
                                   literal_pick.pick_index);
  }
  // The literal list shrank as its cells were visited: no longer the list.
  plain.unknown_cells_current = false;
  EXPECT_EQ(fast.unknown_count, 0) << what;
}

std::int32_t count_code(const RunInputs& inputs, const RealizationWork& work, std::int32_t code) {
  std::int32_t count = 0;
  for (std::int32_t r = 1; r <= inputs.sample_rows; ++r) {
    for (std::int32_t c = 1; c <= inputs.sample_columns; ++c) {
      count += work.working_grid.at(c, r) == code ? 1 : 0;
    }
  }
  return count;
}

TEST(SimulateVisits, FastPathAndSearchMatchTheLiteralOnes) {
  std::mt19937 random(4242);
  auto fast = std::make_unique<RealizationWork>();
  auto plain = std::make_unique<RealizationWork>();
  auto whole = std::make_unique<RealizationWork>();
  std::int32_t failed_cells = 0;
  for (int trial = 0; trial < 120; ++trial) {
    Scenario s{};
    const auto pick = [&](std::int32_t low, std::int32_t high) {
      return std::uniform_int_distribution<std::int32_t>(low, high)(random);
    };
    // Mostly small rasters, some long and thin ones crossing several bitset words.
    if (trial % 4 == 3) {
      s.columns = pick(60, 200);
      s.rows = pick(1, 12);
      if (trial % 8 == 7) std::swap(s.columns, s.rows);
    } else {
      s.columns = pick(1, 40);
      s.rows = pick(1, 40);
    }
    const std::int32_t extent = std::max(s.columns, s.rows);
    switch (trial % 5) {
      case 0:
        s.radius = pick(-3, 1);
        break;
      case 1:
        s.radius = extent + pick(1, 20);  // beyond the raster
        break;
      default:
        s.radius = pick(2, std::max(2, extent));
    }
    s.class_count = pick(1, MAX_CATEGORIES);
    s.seed = pick(0, 2091025);
    const double nodata[] = {0.0, 0.0, 0.1, 0.3, 0.6, 0.9};
    const double known[] = {0.0, 0.0, 0.01, 0.05, 0.3, 0.8};
    s.nodata_share = nodata[pick(0, 5)];
    s.known_share = std::min(known[pick(0, 5)], 1.0 - s.nodata_share);
    s.lag_blocks = trial % 6 == 0 ? pick(1, 3) : std::min(MAX_LAG, std::max(1, s.radius));
    s.zero_share = trial % 3 == 0 ? 0.3 : 0.0;
    const std::string what = describe(s);
    const auto inputs = make_inputs(s, random);

    UniformGenerator fast_generator{s.seed};
    UniformGenerator plain_generator{s.seed};
    UniformGenerator whole_generator{s.seed};
    // Two realizations: the sequence runs on from one to the next.
    for (int realization = 1; realization <= 2; ++realization) {
      run_lockstep(*inputs, *fast, *plain, fast_generator, plain_generator,
                   what + " realization " + std::to_string(realization));
      if (::testing::Test::HasFatalFailure()) return;
      start_realization(*inputs, *whole);
      simulate_visits(*inputs, *whole, whole_generator);
      ASSERT_EQ(whole_generator.state, fast_generator.state) << what;
      for (std::int32_t r = 1; r <= s.rows; ++r) {
        for (std::int32_t c = 1; c <= s.columns; ++c) {
          ASSERT_EQ(whole->working_grid.at(c, r), plain->working_grid.at(c, r))
              << what << " cell (" << c << ", " << r << ")";
        }
      }
      failed_cells += count_code(*inputs, *whole, s.class_count + 1);
    }
  }
  // The scenarios include failing draws, so their spread is compared too.
  EXPECT_GT(failed_cells, 0);
}

// Whether two generators of a run stand at the same place in their sequence.
bool same_place(const RunGenerator& a, const RunGenerator& b) {
  if (a.index() != b.index()) return false;
  if (const auto* congruential = std::get_if<UniformGenerator>(&a)) {
    return congruential->state == std::get<UniformGenerator>(b).state;
  }
  return std::get<Pcg64Generator>(a).engine == std::get<Pcg64Generator>(b).engine;
}

// The model of a random scenario whose raster and radius are set: classes,
// seed, shares of no-data, known cells and zero probabilities, varied by trial.
void fill_random_model(Scenario& s, int trial, std::mt19937& random) {
  s.class_count = std::uniform_int_distribution<std::int32_t>(1, 8)(random);
  s.seed = std::uniform_int_distribution<std::int32_t>(0, 2091025)(random);
  s.nodata_share = trial % 3 == 0 ? 0.2 : 0.0;
  s.known_share = trial % 5 == 0 ? 0.0 : 0.05;
  s.lag_blocks = std::min(MAX_LAG, s.radius);
  s.zero_share = trial % 6 == 0 ? 0.3 : 0.0;
}

// The plan of one realization's visits on `threads` threads, with the
// sizes given: the plan and the caps that users get, on this machine's
// processors.
VisitPlan plan_for(const RunInputs& inputs, std::int32_t threads, const VisitSizing& sizing) {
  return plan_run_threads(
             {inputs.sample_columns, inputs.sample_rows, inputs.parameters.search_radius}, threads,
             1, usable_cpu_count(), 1 << 30, sizing)
      .visits;
}

// Two realizations run on from one to the next, one by one and by `plan`
// on `other`: the same classes in every cell and the same generator state
// after each.
void expect_visits_like_one_by_one(const RunInputs& inputs, bool pcg, RealizationWork& single,
                                   RealizationWork& other, const VisitPlan& plan,
                                   const std::string& what) {
  single.visit_plan = VisitPlan{};
  other.visit_plan = plan;
  const std::int32_t seed = inputs.parameters.seed;
  RunGenerator single_generator =
      pcg ? RunGenerator{start_pcg64(seed)} : RunGenerator{UniformGenerator{seed}};
  RunGenerator other_generator = single_generator;
  for (int realization = 1; realization <= 2; ++realization) {
    start_realization(inputs, single);
    start_realization(inputs, other);
    simulate_visits(inputs, single, single_generator);
    simulate_visits(inputs, other, other_generator);
    ASSERT_TRUE(same_place(single_generator, other_generator)) << what;
    ASSERT_EQ(other.unknown_count, 0) << what;
    for (std::int32_t r = 1; r <= inputs.sample_rows; ++r) {
      for (std::int32_t c = 1; c <= inputs.sample_columns; ++c) {
        ASSERT_EQ(other.working_grid.at(c, r), single.working_grid.at(c, r))
            << what << " realization " << realization << " cell (" << c << ", " << r << ")";
      }
    }
  }
}

// The path taken in batches ahead of the visits, as large rasters take it,
// against the path taken one visit at a time, on small random rasters and a
// few larger ones whose count tree has three levels, with each generator:
// the same classes in every cell, the same generator state after each
// realization, over batches of one visit up to the default, and realizations
// run on from one to the next.
TEST(SimulateVisits, BatchedPathVisitsLikeOneByOne) {
  std::mt19937 random(90210);
  auto single = std::make_unique<RealizationWork>();
  auto batched = std::make_unique<RealizationWork>();
  const std::int32_t batches[] = {1, 2, 8, 64, VisitSizing{}.batch_visits};
  for (int trial = 0; trial < 40; ++trial) {
    const auto pick = [&](std::int32_t low, std::int32_t high) {
      return std::uniform_int_distribution<std::int32_t>(low, high)(random);
    };
    Scenario s{};
    const bool large = trial % 10 == 9;
    s.columns = large ? pick(200, 320) : pick(1, 50);
    s.rows = large ? pick(200, 320) : pick(1, 50);
    s.radius = trial % 4 == 0 ? pick(1, 3) : pick(4, 25);
    fill_random_model(s, trial, random);
    const auto inputs = make_inputs(s, random);
    const std::int32_t batch = batches[static_cast<std::size_t>(trial) % std::size(batches)];
    const std::string what = describe(s) + " batch " + std::to_string(batch);
    const VisitPlan plan = plan_for(*inputs, 1, VisitSizing{0, batch});
    ASSERT_EQ(plan.source, VisitSource::batches) << what;
    ASSERT_NO_FATAL_FAILURE(
        expect_visits_like_one_by_one(*inputs, trial % 2 == 1, *single, *batched, plan, what));
  }
}

// Several threads in one realization against the path taken one visit at a
// time: small batches, so that many visits lie near an earlier one of their
// batch and are searched again, and the size that the raster and the radius
// choose, on random rasters with each generator and two to four threads.
TEST(SimulateVisits, ThreadsInOneRealizationVisitLikeOneByOne) {
  std::mt19937 random(4711);
  auto single = std::make_unique<RealizationWork>();
  auto parallel = std::make_unique<RealizationWork>();
  const std::int32_t batches[] = {1, 3, 16, 64, 500, 0};
  for (int trial = 0; trial < 24; ++trial) {
    const auto pick = [&](std::int32_t low, std::int32_t high) {
      return std::uniform_int_distribution<std::int32_t>(low, high)(random);
    };
    Scenario s{};
    const std::int32_t batch = batches[static_cast<std::size_t>(trial) % std::size(batches)];
    // The chosen size needs a raster far wider than the radius.
    const bool large = batch == 0 || (batch >= 64 && trial % 8 == 7);
    s.columns = large ? pick(240, 320) : pick(1, 60);
    s.rows = large ? pick(240, 320) : pick(1, 60);
    s.radius = batch == 0 ? 1 : trial % 4 == 0 ? pick(1, 3) : pick(4, 25);
    fill_random_model(s, trial, random);
    const auto inputs = make_inputs(s, random);
    // Small batches are searched a visit a chunk, so that they too are
    // shared; the chosen size keeps the chunks users get.
    const VisitSizing sizing{0, 64, batch, batch == 0 ? VisitSizing{}.search_chunk_visits : 1};
    const VisitPlan plan = plan_for(*inputs, 2 + trial % 3, sizing);
    const std::string what = describe(s) + " batch " + std::to_string(batch) + " threads " +
                             std::to_string(plan.visit_threads);
    if (usable_cpu_count() > 1 && batch != 1) {
      ASSERT_EQ(plan.source, VisitSource::thread_batches) << what;
    }
    ASSERT_NO_FATAL_FAILURE(
        expect_visits_like_one_by_one(*inputs, trial % 2 == 1, *single, *parallel, plan, what));
  }
}

// A thread of the team that fails, at any of its steps and whichever
// thread it is, ends the realization with its own error once every thread
// has stopped; none is left waiting for it.
TEST(SimulateVisits, TeamMemberThatFailsEndsTheRealization) {
  if (usable_cpu_count() < 2) GTEST_SKIP() << "one processor: no team to fail";
  std::mt19937 random(1789);
  Scenario s{};
  s.columns = 120;
  s.rows = 90;
  s.radius = 6;
  fill_random_model(s, 1, random);
  const auto inputs = make_inputs(s, random);
  auto work = std::make_unique<RealizationWork>();
  const VisitPlan plan = plan_for(*inputs, 4, VisitSizing{0, 64, 16, 1});
  ASSERT_EQ(plan.source, VisitSource::thread_batches);
  const std::int32_t last = plan.visit_threads - 1;
  struct Fault {
    std::int32_t member;
    VisitTeamStep step;
    int batch;  // the batch (from 0) whose step fails
  };
  const Fault faults[] = {{0, VisitTeamStep::started, 0},  {0, VisitTeamStep::searched, 0},
                          {1, VisitTeamStep::searched, 3}, {last, VisitTeamStep::written, 0},
                          {0, VisitTeamStep::written, 5},  {1, VisitTeamStep::written, 7}};
  for (const Fault& fault : faults) {
    const std::string what = "member " + std::to_string(fault.member) + " step " +
                             std::to_string(static_cast<int>(fault.step)) + " batch " +
                             std::to_string(fault.batch);
    std::atomic<int> seen{0};
    const VisitTeamProbe probe = [&](std::int32_t member, VisitTeamStep step) {
      if (member == fault.member && step == fault.step && seen++ == fault.batch) {
        throw std::runtime_error("injected: " + what);
      }
    };
    start_realization(*inputs, *work);
    work->visit_plan = plan;
    UniformGenerator generator{s.seed};
    try {
      simulate_visits(*inputs, *work, generator, {}, probe);
      ADD_FAILURE() << what << ": no error";
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(std::string(error.what()), "injected: " + what);
    }
  }
}

// Proportion control and soft data give the same classes whichever source
// takes the path, one thread or several: the control's factors change only
// between the batches that threads would share.
TEST(SimulateVisits, ControlAndSoftDataAreTheSameForAnyPlan) {
  std::mt19937 random(2027);
  auto first = std::make_unique<RealizationWork>();
  auto other = std::make_unique<RealizationWork>();
  for (int trial = 0; trial < 6; ++trial) {
    Scenario s{};
    s.columns = 60 + 20 * trial;
    s.rows = 50 + 10 * trial;
    s.radius = 3 + trial;
    fill_random_model(s, trial, random);
    s.class_count = 2 + trial % 4;
    auto inputs = make_inputs(s, random);
    inputs->proportion_control.strength = trial % 3 == 2 ? 0 : 4 + 4 * trial;
    inputs->proportion_control.rule =
        trial % 2 == 0 ? ControlRule::path : ControlRule::running_share;
    // Soft data on most cells, in every other trial.
    if (trial % 2 == 1) {
      SoftData& soft = inputs->soft_data;
      soft.columns = s.columns;
      soft.rows = s.rows;
      soft.class_count = s.class_count;
      soft.weight = 0.25 * trial;
      soft.likelihoods = trial == 3;
      const auto cells = static_cast<std::size_t>(s.columns) * static_cast<std::size_t>(s.rows);
      soft.present.assign(cells, 0);
      soft.probabilities.assign(cells * static_cast<std::size_t>(s.class_count), 0.0F);
      std::uniform_real_distribution<float> unit(0.0F, 1.0F);
      for (std::size_t cell = 0; cell < cells; ++cell) {
        if (unit(random) < 0.2F) continue;
        soft.present[cell] = 1;
        for (std::int32_t k = 0; k < s.class_count; ++k) {
          soft.probabilities[cell * static_cast<std::size_t>(s.class_count) +
                             static_cast<std::size_t>(k)] = unit(random);
        }
      }
    }
    for (std::int32_t k = 0; k < s.class_count; ++k) {
      inputs->proportion_control.targets[static_cast<std::size_t>(k)] =
          1.0 / static_cast<double>(s.class_count);
    }
    const std::string what = describe(s) + " strength " +
                             std::to_string(inputs->proportion_control.strength) +
                             (trial % 2 == 0 ? " along the path" : " on the running share");
    // One by one (the path of small rasters), in batches, and in batches
    // shared by threads, all with the interval of a shared batch of 16.
    const VisitPlan one_by_one = plan_for(*inputs, 1, VisitSizing{std::size_t{1} << 40, 64, 16, 1});
    const VisitPlan batches = plan_for(*inputs, 1, VisitSizing{0, 64, 16, 1});
    const VisitPlan threads = plan_for(*inputs, 4, VisitSizing{0, 64, 16, 1});
    ASSERT_EQ(one_by_one.source, VisitSource::one_by_one);
    ASSERT_EQ(one_by_one.control_interval, 16);
    ASSERT_EQ(threads.control_interval, 16);
    for (const VisitPlan& plan : {batches, threads}) {
      first->visit_plan = one_by_one;
      other->visit_plan = plan;
      UniformGenerator first_generator{s.seed};
      UniformGenerator other_generator{s.seed};
      start_realization(*inputs, *first);
      start_realization(*inputs, *other);
      simulate_visits(*inputs, *first, first_generator);
      simulate_visits(*inputs, *other, other_generator);
      ASSERT_EQ(first->working_grid.cells, other->working_grid.cells)
          << what << " source " << static_cast<int>(plan.source);
    }
  }
}

TEST(SimulateVisits, TwoGeneratorValuesPerVisit) {
  auto inputs = std::make_unique<RunInputs>();
  auto work = std::make_unique<RealizationWork>();
  inputs->sample_columns = 30;
  inputs->sample_rows = 20;
  inputs->sample_grid.resize(30, 20);
  inputs->parameters.class_count = 2;
  inputs->parameters.search_radius = 4;
  inputs->parameters.marginal_proportions = {0.5, 0.5};
  for (std::int32_t r = 1; r <= 20; ++r) {
    for (std::int32_t c = 1; c <= 30; ++c) {
      inputs->sample_grid.at(c, r) = (c + r) % 5 == 0 ? NODATA_VALUE : (c * r) % 7 == 0 ? 1 : 0;
    }
  }
  start_realization(*inputs, *work);
  ASSERT_GT(work->unknown_total, 0);
  UniformGenerator generator{98765};
  UniformGenerator expected{98765};
  simulate_visits(*inputs, *work, generator);
  advance_generator(expected, 2 * static_cast<std::uint64_t>(work->unknown_total));
  EXPECT_EQ(generator.state, expected.state);
  EXPECT_EQ(work->unknown_count, 0);

  // No unknown cell: no visit, no generator value, the raster is the sample.
  for (std::int32_t r = 1; r <= 20; ++r) {
    for (std::int32_t c = 1; c <= 30; ++c) {
      if (inputs->sample_grid.at(c, r) == 0) inputs->sample_grid.at(c, r) = 2;
    }
  }
  start_realization(*inputs, *work);
  const std::int32_t before = generator.state;
  simulate_visits(*inputs, *work, generator);
  EXPECT_EQ(generator.state, before);
  EXPECT_EQ(work->working_grid.cells, inputs->sample_grid.cells);
}

// A work that runs realization after realization keeps the unknown-cell
// list, the path and the occupancy map of its first start. Each realization
// is still the one a fresh work draws from the same point of the sequence,
// in both layouts of the map and across a change of plan; once the sample
// raster changes (other unknown cells, other classes) and the mark is
// cleared, it is the one a fresh work draws from the new raster.
TEST(SimulateRealization, AKeptStartDrawsWhatAFreshWorkDraws) {
  std::mt19937 random(3131);
  for (int trial = 0; trial < 6; ++trial) {
    Scenario s{};
    s.columns = 40 + 9 * trial;
    s.rows = 30 + 5 * trial;
    s.radius = 3 + 2 * trial;
    fill_random_model(s, trial + 1, random);
    const auto inputs = make_inputs(s, random);
    const VisitPlan plans[] = {VisitPlan{}, plan_for(*inputs, 1, VisitSizing{0, 8})};
    ASSERT_NE(code_layout_of(plans[0]), code_layout_of(plans[1]));
    auto kept = std::make_unique<RealizationWork>();
    UniformGenerator generator{s.seed};
    const auto expect_as_fresh = [&](const RunInputs& now, const VisitPlan& plan,
                                     const std::string& what) {
      kept->visit_plan = plan;
      auto fresh = std::make_unique<RealizationWork>();
      fresh->visit_plan = plan;
      UniformGenerator fresh_generator = generator;
      simulate_realization(now, *kept, generator);
      simulate_realization(now, *fresh, fresh_generator);
      ASSERT_TRUE(kept->unknown_cells_current && kept->visit_start.current) << what;
      ASSERT_EQ(generator.state, fresh_generator.state) << what;
      for (std::int32_t r = 1; r <= now.sample_rows; ++r) {
        for (std::int32_t c = 1; c <= now.sample_columns; ++c) {
          ASSERT_EQ(kept->working_grid.at(c, r), fresh->working_grid.at(c, r))
              << what << " cell (" << c << ", " << r << ")";
        }
      }
    };
    const std::string what = describe(s);
    for (const int realization : {1, 2, 3}) {
      ASSERT_NO_FATAL_FAILURE(expect_as_fresh(*inputs, plans[realization / 3],
                                              what + " " + std::to_string(realization)));
    }
    std::int32_t n = 0;
    for (std::int32_t& code : inputs->sample_grid.cells) {
      if (code == UNKNOWN_VALUE && ++n % 4 == 0) {
        code = 1;
      } else if (code >= 1) {
        code = code % s.class_count + 1;
      }
    }
    kept->unknown_cells_current = false;
    for (const int realization : {4, 5}) {
      ASSERT_NO_FATAL_FAILURE(
          expect_as_fresh(*inputs, plans[1], what + " changed " + std::to_string(realization)));
    }
  }
}

// Two 6 x 5 realizations with known cells, no-data and three classes, pinned
// to classes worked out independently of this code: the same input must give
// these on every compiler and machine.
TEST(SimulateVisits, PinnedSmallRealization) {
  auto inputs = std::make_unique<RunInputs>();
  auto work = std::make_unique<RealizationWork>();
  inputs->sample_columns = 6;
  inputs->sample_rows = 5;
  inputs->parameters.class_count = 3;
  inputs->parameters.search_radius = 3;
  inputs->parameters.marginal_proportions = {0.2, 0.3, 0.5};
  const std::int32_t sample[5][6] = {{0, 0, 0, 0, 0, 2},
                                     {0, 3, 0, NODATA_VALUE, 0, 0},
                                     {0, 0, 0, NODATA_VALUE, 0, 0},
                                     {1, 0, 0, 0, 0, 0},
                                     {0, 0, 0, 0, 0, 3}};
  for (std::int32_t r = 1; r <= 5; ++r) {
    for (std::int32_t c = 1; c <= 6; ++c) inputs->sample_grid.at(c, r) = sample[r - 1][c - 1];
  }
  // A persistent model: staying in the class is likelier at short lags.
  for (std::int32_t h = 1; h <= 3; ++h) {
    for (std::int32_t i = 1; i <= 3; ++i) {
      for (std::int32_t j = 1; j <= 3; ++j) {
        const double stay = 0.9 - 0.15 * h;
        inputs->transition_table.at(i, j, h) = i == j ? stay : (1.0 - stay) * (j == 3 ? 0.6 : 0.4);
      }
    }
  }
  UniformGenerator generator{12345};
  std::vector<std::int32_t> classes;
  for (int realization = 1; realization <= 2; ++realization) {
    start_realization(*inputs, *work);
    simulate_visits(*inputs, *work, generator);
    for (std::int32_t r = 1; r <= 5; ++r) {
      for (std::int32_t c = 1; c <= 6; ++c) classes.push_back(work->working_grid.at(c, r));
    }
  }
  const std::vector<std::int32_t> expected = {
      // realization 1
      3, 3, 3, 3, 3, 2,             //
      3, 3, 3, NODATA_VALUE, 2, 2,  //
      3, 3, 3, NODATA_VALUE, 2, 2,  //
      1, 3, 3, 2, 3, 3,             //
      1, 1, 2, 2, 3, 3,             //
      // realization 2, continuing the sequence
      2, 3, 3, 2, 2, 2,             //
      2, 3, 3, NODATA_VALUE, 3, 2,  //
      1, 1, 3, NODATA_VALUE, 2, 3,  //
      1, 1, 1, 1, 3, 3,             //
      1, 1, 2, 1, 1, 3,             //
  };
  std::ostringstream got;
  for (std::size_t i = 0; i < classes.size(); ++i) got << classes[i] << (i % 6 == 5 ? "\n" : " ");
  EXPECT_EQ(classes, expected) << got.str();
  EXPECT_EQ(generator.state, 77753) << "generator after both realizations";
}

}  // namespace
}  // namespace catfield
