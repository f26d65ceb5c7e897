/*
 * Picks the random generator for a run and judges whether its sequence is long enough for the
 * realizations asked for. An explicit request decides at once; otherwise the first classic limit
 * that the inputs exceed selects PCG64, and a run within them all gets the default. For a
 * congruential run, the warnings and the check both turn the seed into a start state, take the
 * period from it and set that against two values per unknown cell. run_simulation calls choice,
 * warnings and check in that order, so the warnings are already reported when the check throws.
 */
#include "driver/generator_setup.h"

#include <algorithm>
#include <cstdio>

#include "core/generator_seed.h"
#include "core/run_error.h"
#include "engine/uniform_generator.h"
#include "input/input_warnings.h"

namespace catfield {

namespace {

// The values one realization takes: two per unknown cell.
std::uint64_t values_per_realization(std::int32_t unknown_cells) {
  // The cast comes before the multiplication so that the product is formed in 64 bits; in 32 bits
  // it would overflow from 2^30 cells on.
  return 2 * static_cast<std::uint64_t>(unknown_cells);
}

// The state on the generator's cycle that the run starts from: seeds from
// 524288 to 2091025 are taken directly, and their first step already lands
// where that of their remainder modulo 2^19 does.
std::int32_t orbit_start(std::int32_t seed) {
  return usable_seed(seed) % GENERATOR_MODULUS;
}

// How many realizations in a row start from different states (the most a run
// can ask for without a repeat), when realization 1 starts at `start_state`.
std::int32_t distinct_realizations(std::int32_t start_state, std::int32_t unknown_cells,
                                   std::int32_t realization_limit) {
  const auto repeated =
      first_repeated_start(start_state, values_per_realization(unknown_cells), realization_limit);
  // The pair holds the earlier and the later realization number, so a first repeat at realization
  // 3 leaves 2 distinct ones. Without a repeat the answer is the limit itself and says nothing
  // about longer runs.
  return repeated ? repeated->second - 1 : realization_limit;
}

std::string times_over(std::uint64_t values, std::int32_t period) {
  char text[32];
  // One decimal is kept: 140000 values over a period of 131072 give "1.1".
  std::snprintf(text, sizeof text, "%.1f",
                static_cast<double>(values) / static_cast<double>(period));
  return text;
}

}  // namespace

std::optional<std::string> beyond_classic_limits(const RunInputs& inputs) {
  const SimulationParameters& p = inputs.parameters;
  // The size tests are strict, so a run exactly at a limit still counts as classic, and the first
  // limit exceeded supplies the text. The sample raster is measured as well as the simulated grid.
  if (std::max({p.grid_columns, p.grid_rows, inputs.sample_columns, inputs.sample_rows}) >
      CLASSIC_GRID_DIM) {
    return "rasters above 500 x 500 cells";
  }
  if (p.class_count > CLASSIC_CATEGORIES) return "more than 10 classes";
  if (p.search_radius > CLASSIC_LAG) return "a search radius above 300";
  if (p.realization_count > CLASSIC_REALIZATIONS) return "more than 1000 realizations";
  const TransitionTable& table = inputs.transition_table;
  // Only a nonzero entry counts: blocks above lag 300 that hold nothing but zeros leave the run
  // classic.
  for (std::int32_t lag = CLASSIC_LAG + 1; lag <= MAX_LAG; ++lag) {
    for (std::int32_t from = 1; from <= table.class_extent(); ++from) {
      for (std::int32_t to = 1; to <= table.class_extent(); ++to) {
        if (table.at(from, to, lag) != 0.0) return "lag blocks above lag 300";
      }
    }
  }
  return std::nullopt;
}

GeneratorKind choose_generator(std::optional<GeneratorKind> requested, const RunInputs& inputs) {
  // A requested generator wins whatever the size of the run, and no note is written.
  if (requested) return *requested;
  // Beyond the classic sizes no earlier run has to be reproduced, and the
  // congruential generator's 131072 values would repeat within one map.
  if (const auto beyond = beyond_classic_limits(inputs)) {
    report_note("the generator is pcg64, the default for runs with " + *beyond +
                " (--generator congruential chooses the classic one)");
    return GeneratorKind::pcg64;
  }
  return DEFAULT_GENERATOR;
}

std::vector<std::string> generator_warnings(const RunInputs& inputs, GeneratorKind kind,
                                            std::int32_t unknown_cells) {
  std::vector<std::string> warnings;
  if (kind != GeneratorKind::congruential) return warnings;
  const SimulationParameters& parameters = inputs.parameters;
  for (auto warning : {seed_reduction_warning(inputs), seed_warning(parameters.seed)}) {
    if (warning) warnings.push_back(std::move(*warning));
  }
  // The seed warnings above are kept even when nothing is drawn; what follows depends on the
  // number of values taken.
  if (unknown_cells <= 0) return warnings;

  const std::int32_t start = orbit_start(parameters.seed);
  const std::int32_t period = congruential_period(start);
  // Handled apart and left early, because any draw count exceeds a period of 1 and the re-use
  // warning would be added as well.
  if (period == 1) {
    if (parameters.realization_count > 1) {
      warnings.push_back("all " + std::to_string(parameters.realization_count) +
                         " realizations are the same map, since the generator is constant for "
                         "this seed; choose another seed, or --generator pcg64");
    }
    return warnings;
  }
  const std::uint64_t values = values_per_realization(unknown_cells);
  // Equality gives no warning: one full cycle re-uses nothing within a map. The next realization
  // would then start where this one did, which is left to check_distinct_realizations.
  if (values > static_cast<std::uint64_t>(period)) {
    warnings.push_back("each realization takes " + std::to_string(values) +
                       " generator values (2 per unknown cell, " + std::to_string(unknown_cells) +
                       " unknown cells), more than the " + std::to_string(period) +
                       " after which the congruential generator repeats: every realization "
                       "re-uses its sequence " +
                       times_over(values, period) +
                       " times over, and the maps may show stripes along the raster; "
                       "--generator pcg64 avoids it");
  }
  return warnings;
}

void check_distinct_realizations(const RunInputs& inputs, GeneratorKind kind,
                                 std::int32_t unknown_cells) {
  if (kind != GeneratorKind::congruential || unknown_cells <= 0) return;
  const SimulationParameters& parameters = inputs.parameters;
  const std::int32_t start = orbit_start(parameters.seed);
  const std::int32_t period = congruential_period(start);
  if (period == 1) return;
  // Realization n starts (n - 1) times its value count along the cycle. With period 131072 and
  // 32768 unknown cells each takes 65536 values, so realization 3 is back where realization 1
  // began and at most 2 are possible.
  const auto repeated = first_repeated_start(start, values_per_realization(unknown_cells),
                                             parameters.realization_count);
  if (!repeated) return;

  // An odd seed gives the full period; say so only where it would be enough.
  std::string remedies = "use --generator pcg64";
  constexpr std::int32_t FULL_PERIOD = 131072;
  // Start state 1 stands in for any odd seed. With 16384 unknown cells (32768 values) and a period
  // of 65536, a run of 4 realizations gets this advice, since the full period holds 4 distinct
  // starts; a run of 5 does not.
  if (period < FULL_PERIOD &&
      distinct_realizations(1, unknown_cells, parameters.realization_count) ==
          parameters.realization_count) {
    remedies += ", an odd seed";
  }
  const std::int32_t most = repeated->second - 1;
  remedies +=
      ", or at most " + std::to_string(most) + (most == 1 ? " realization" : " realizations");

  const std::string first = std::to_string(repeated->first);
  const std::string second = std::to_string(repeated->second);
  throw RunError("realizations " + first + " and " + second + " would be the same map: with " +
                 std::to_string(unknown_cells) + " unknown cells each realization takes " +
                 std::to_string(values_per_realization(unknown_cells)) +
                 " generator values, and the congruential generator repeats after " +
                 std::to_string(period) + " values (seed " + std::to_string(parameters.seed) +
                 "), so realization " + second + " would start where realization " + first +
                 " does; " + remedies);
}

}  // namespace catfield
