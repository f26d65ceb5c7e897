// Nanoseconds per visited cell of one realization of the large-raster case,
// for each raster side given on the command line (default 500 2000 5000
// 10000): the visit loop alone, timed in the process, so that reading and
// writing the files do not count. Each side is run on one thread and then
// on --threads N (default: every processor the process may use), the same realization,
// with the threads it did use; --most-visit-threads M lifts (or lowers) the
// cap on the threads of one realization's visits, to measure where it
// belongs; --team-only leaves the one-thread realization out (its columns
// then show 0), for quick comparisons of the team alone.
//   large_raster_bench [--threads N] [--most-visit-threads M] [--team-only] [SIDE...]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "core/usable_cpus.h"
#include "engine/realization_step.h"
#include "engine/realization_work.h"
#include "engine/uniform_generator.h"
#include "engine/visit_loop.h"
#include "engine/visit_plan.h"
#include "large_case.h"

namespace {

// The plan of a one-realization run on `threads` threads.
std::int32_t most_visit_threads = catfield::MOST_VISIT_THREADS;

catfield::VisitPlan plan_of(const catfield::RunInputs& inputs, std::int32_t threads) {
  catfield::VisitSizing sizing;
  sizing.most_visit_threads = most_visit_threads;
  return catfield::plan_run_threads(
             {inputs.sample_columns, inputs.sample_rows, inputs.parameters.search_radius}, threads,
             1, catfield::usable_cpu_count(), 1 << 30, sizing)
      .visits;
}

double seconds_of_realization(const catfield::RunInputs& inputs, catfield::RealizationWork& work,
                              std::int32_t threads) {
  work.visit_plan = plan_of(inputs, threads);
  catfield::UniformGenerator generator{inputs.parameters.seed};
  const auto start = std::chrono::steady_clock::now();
  catfield::simulate_realization(inputs, work, generator);
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  return elapsed.count();
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::int32_t> sides;
  std::int32_t threads = catfield::usable_cpu_count();
  bool team_only = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc) {
      threads = std::max(1, std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--most-visit-threads") == 0 && i + 1 < argc) {
      most_visit_threads = std::max(1, std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--team-only") == 0) {
      team_only = true;
    } else {
      sides.push_back(static_cast<std::int32_t>(std::atoi(argv[i])));
    }
  }
  if (sides.empty()) sides = {500, 2000, 5000, 10000};
  std::printf("%8s %14s %10s %12s %8s %10s %12s\n", "side", "visits", "seconds", "ns_per_visit",
              "threads", "seconds", "ns_per_visit");
  for (const std::int32_t side : sides) {
    auto inputs = std::make_unique<catfield::RunInputs>();
    catfield::bench::make_large_case(*inputs, side, 1);
    auto work = std::make_unique<catfield::RealizationWork>();
    // An untimed realization first, so that both timed ones find the
    // state's memory already mapped.
    (void)seconds_of_realization(*inputs, *work, threads);
    const double one = team_only ? 0.0 : seconds_of_realization(*inputs, *work, 1);
    const double all = seconds_of_realization(*inputs, *work, threads);
    const double visits = static_cast<double>(work->unknown_total);
    // The threads the realization did use: on a small raster, one.
    std::printf("%8d %14.0f %10.2f %12.1f %8d %10.2f %12.1f\n", side, visits, one,
                one * 1e9 / visits, plan_of(*inputs, threads).visit_threads, all,
                all * 1e9 / visits);
    std::fflush(stdout);
  }
  return 0;
}
