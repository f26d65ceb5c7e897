// Nanoseconds per visited cell of whole realizations: the typical case at two
// raster sizes, and the sparse cases where sectors scan long empty stretches.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "engine/random_path.h"
#include "engine/realization_step.h"
#include "engine/realization_work.h"
#include "engine/run_generator.h"
#include "engine/visit_loop.h"
#include "input/run_inputs.h"

namespace catfield {
namespace {

// Builds synthetic rasters and transition tables in memory and times whole realizations on them,
// then times the random path alone, with no file reading. Each realization benchmark passes a
// setup to one shared runner, which makes the inputs once and repeats start and visits on the same
// work object. The path benchmarks skip the inputs and feed lists of unknown cells straight to the
// path functions. Fixed random seeds give every run the same rasters and ranks, and each benchmark
// reports time per cell or pick through an inverted rate counter.
enum class NodataLayout { none, scattered, blocks };

// Filled by position in the benchmarks below, so the order of the fields matters. known_share
// applies only to cells that are not no-data: with 0.6 no-data and 0.01 known, about 0.4 % of the
// raster is known.
struct Setup {
  std::int32_t size;
  double known_share;
  double nodata_share;
  NodataLayout layout;
  std::int32_t radius;
};

std::unique_ptr<RunInputs> make_inputs(const Setup& setup) {
  auto inputs = std::make_unique<RunInputs>();
  constexpr std::int32_t K = 5;
  inputs->sample_columns = setup.size;
  inputs->sample_rows = setup.size;
  inputs->sample_grid.resize(setup.size, setup.size);
  inputs->parameters.class_count = K;
  inputs->parameters.search_radius = setup.radius;
  for (std::int32_t k = 1; k <= K; ++k) {
    inputs->parameters.marginal_proportions[static_cast<std::size_t>(k - 1)] = 1.0 / K;
  }
  for (std::int32_t h = 1; h <= MAX_LAG; ++h) {
    // Staying in a class falls from 0.9 at lag 1 (0.025 for each other class) towards 0.2 plus a
    // small rest at long lags, near the marginal 1 / K. Each row sums to 1 at every lag.
    const double stay = 0.2 + 0.7 / static_cast<double>(h);
    for (std::int32_t i = 1; i <= K; ++i) {
      for (std::int32_t j = 1; j <= K; ++j) {
        inputs->transition_table.at(i, j, h) = i == j ? stay : (1.0 - stay) / (K - 1);
      }
    }
  }
  std::mt19937 random(7);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::uniform_int_distribution<std::int32_t> any_class(1, K);
  // Blocks: no-data in squares of 50 cells, chosen so that about the given
  // share of the raster lies outside the study area.
  std::vector<bool> block_nodata(100, false);
  // Drawn for every layout, so the cell draws below start at the same point of the random stream;
  // a share of 0 marks no block.
  for (std::size_t b = 0; b < block_nodata.size(); ++b) {
    block_nodata[b] = unit(random) < setup.nodata_share;
  }
  for (std::int32_t r = 1; r <= setup.size; ++r) {
    for (std::int32_t c = 1; c <= setup.size; ++c) {
      bool nodata = false;
      if (setup.layout == NodataLayout::scattered) nodata = unit(random) < setup.nodata_share;
      if (setup.layout == NodataLayout::blocks) {
        // Ten squares to a row of blocks: cell r = 51, c = 120 falls in square 1 * 10 + 2 = 12.
        // The 100 flags cover sides up to 500.
        nodata = block_nodata[static_cast<std::size_t>((r - 1) / 50) * 10 +
                              static_cast<std::size_t>((c - 1) / 50)];
      }
      std::int32_t code = UNKNOWN_VALUE;
      if (nodata) {
        // No-data is decided first and takes no draw for the known share.
        code = NODATA_VALUE;
      } else if (unit(random) < setup.known_share) {
        code = any_class(random);
      }
      inputs->sample_grid.at(c, r) = code;
    }
  }
  return inputs;
}

// The run's generator as the driver holds it: the loop is chosen once per
// realization, so both generators show their cost per visit here.
void run_realizations(benchmark::State& state, const Setup& setup,
                      GeneratorKind kind = GeneratorKind::congruential) {
  const auto inputs = make_inputs(setup);
  auto work = std::make_unique<RealizationWork>();
  // Started once, before the timed loop, so its set-up does not count.
  RunGenerator generator = start_generator(kind, 12345);
  std::int64_t visits = 0;
  for (auto _ : state) {
    // Inside the timed loop, so the cost of starting a realization is spread over its visits too.
    start_realization(*inputs, *work);
    simulate_visits(*inputs, *work, generator);
    visits += work->unknown_total;
    benchmark::DoNotOptimize(work->working_grid.cells[0]);
  }
  // Rate and invert together give seconds divided by visits: 0.05 s for 250,000 visits shows as
  // 200 ns.
  state.counters["per_cell"] = benchmark::Counter(
      static_cast<double>(visits), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  // The count of the last realization, not the sum over iterations.
  state.counters["cells"] = static_cast<double>(work->unknown_total);
}

void typical_100(benchmark::State& state) {
  run_realizations(state, {100, 0.05, 0.0, NodataLayout::none, 20});
}
void typical_500(benchmark::State& state) {
  run_realizations(state, {500, 0.05, 0.0, NodataLayout::none, 20});
}
// A known share of 0 leaves all 250,000 cells to visit, since no draw lies below 0.
void no_known_500_r300(benchmark::State& state) {
  run_realizations(state, {500, 0.0, 0.0, NodataLayout::none, 300});
}
void nodata_scattered_500_r300(benchmark::State& state) {
  run_realizations(state, {500, 0.01, 0.6, NodataLayout::scattered, 300});
}
void nodata_blocks_500_r300(benchmark::State& state) {
  run_realizations(state, {500, 0.01, 0.6, NodataLayout::blocks, 300});
}

// The unknown cells, in scan order, of a square raster with 5 % of its cells
// known at random.
UnknownCellList unknown_cells_of_square(std::int32_t side, std::mt19937& random) {
  UnknownCellList cells;
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (std::int32_t r = 1; r <= side; ++r) {
    for (std::int32_t c = 1; c <= side; ++c) {
      // One draw per cell, known or not; columns and rows grow together, so one index names one
      // cell in both.
      if (unit(random) < 0.05) continue;
      cells.columns.push_back(c);
      cells.rows.push_back(r);
    }
  }
  return cells;
}
// Owns its generator; the overload above takes the caller's, which lets path_take_500 draw its
// ranks from the same stream afterwards.
UnknownCellList unknown_cells_of_square(std::int32_t side, std::uint32_t seed) {
  std::mt19937 random(seed);
  return unknown_cells_of_square(side, random);
}

// The path's start alone on a large raster: the remaining entries built
// from the unknown cells (95 % of 5000 x 5000, in scan order), per entry.
void path_start_5000(benchmark::State& state) {
  constexpr std::int32_t SIDE = 5000;
  const UnknownCellList cells = unknown_cells_of_square(SIDE, 11);
  const auto total = static_cast<std::int32_t>(cells.columns.size());
  auto remaining = std::make_unique<RemainingEntries>();
  for (auto _ : state) {
    // Rebuilds the same object in each iteration, so its allocation stays outside the timing.
    start_random_path(*remaining, cells, total, SIDE, SIDE);
    benchmark::DoNotOptimize(remaining->nodes[0]);
  }
  state.counters["per_cell"] =
      benchmark::Counter(static_cast<double>(total) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The path alone: every pick of a realization of 500 x 500 (95 % unknown),
// taken from the count tree in the one-by-one source's batches, per pick.
void path_take_500(benchmark::State& state) {
  constexpr std::int32_t SIDE = 500;
  constexpr std::int32_t BATCH = 256;
  std::mt19937 random(13);
  const UnknownCellList cells = unknown_cells_of_square(SIDE, random);
  const auto total = static_cast<std::int32_t>(cells.columns.size());
  std::vector<std::int32_t> all_ranks(static_cast<std::size_t>(total));
  for (std::int32_t i = 0; i < total; ++i) {
    // Each pick removes one entry, so pick i has total - i left to rank: with 3 cells the ranges
    // are 1 to 3, 1 to 2 and 1 to 1. Drawing them beforehand keeps the generator out of the
    // timing.
    all_ranks[static_cast<std::size_t>(i)] =
        std::uniform_int_distribution<std::int32_t>(1, total - i)(random);
  }
  auto remaining = std::make_unique<RemainingEntries>();
  std::vector<std::int32_t> ranks(BATCH);
  std::vector<std::int32_t> positions(BATCH);
  for (auto _ : state) {
    // The picks use up every entry, so the path must be rebuilt before each iteration, with the
    // clock stopped.
    state.PauseTiming();
    start_random_path(*remaining, cells, total, SIDE, SIDE);
    state.ResumeTiming();
    for (std::int32_t first = 0; first < total; first += BATCH) {
      // The last batch may be short: 600 picks go as 256, 256 and 88.
      const std::int32_t count = std::min(BATCH, total - first);
      // Copying leaves all_ranks as drawn, so every iteration replays the same picks.
      std::copy_n(all_ranks.begin() + first, count, ranks.begin());
      take_remaining_entries(*remaining, ranks.data(), positions.data(), count);
      benchmark::DoNotOptimize(positions[0]);
    }
  }
  state.counters["per_cell"] =
      benchmark::Counter(static_cast<double>(total) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(typical_100)->Unit(benchmark::kMillisecond);
// The raster does not depend on the generator kind, so this runs on the same cells as typical_500.
void typical_500_pcg64(benchmark::State& state) {
  run_realizations(state, {500, 0.05, 0.0, NodataLayout::none, 20}, GeneratorKind::pcg64);
}

BENCHMARK(typical_500)->Unit(benchmark::kMillisecond);
BENCHMARK(typical_500_pcg64)->Unit(benchmark::kMillisecond);
BENCHMARK(no_known_500_r300)->Unit(benchmark::kMillisecond);
BENCHMARK(nodata_scattered_500_r300)->Unit(benchmark::kMillisecond);
BENCHMARK(nodata_blocks_500_r300)->Unit(benchmark::kMillisecond);
BENCHMARK(path_start_5000)->Unit(benchmark::kMillisecond);
BENCHMARK(path_take_500)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace catfield

// Defines main, so it must stand outside the namespaces.
BENCHMARK_MAIN();
