// Nanoseconds per visited cell of one realization of the large-raster case,
// for each raster side given on the command line (default 500 2000 5000
// 10000): the visit loop alone, timed in the process, so that reading and
// writing the files do not count. Each side is run on one thread and then
// on --threads N (default: every hardware thread), the same realization,
// with the threads it did use.
//   large_raster_bench [--threads N] [SIDE...]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "engine/realization_step.h"
#include "engine/realization_work.h"
#include "engine/uniform_generator.h"
#include "engine/visit_loop.h"
#include "large_case.h"

namespace {

double seconds_of_realization(const catfield::RunInputs& inputs, catfield::RealizationWork& work,
                              std::int32_t threads) {
  work.visit_threads = threads;
  catfield::UniformGenerator generator{inputs.parameters.seed};
  const auto start = std::chrono::steady_clock::now();
  catfield::simulate_realization(inputs, work, generator);
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  return elapsed.count();
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::int32_t> sides;
  const unsigned hardware = std::thread::hardware_concurrency();
  std::int32_t threads = hardware == 0 ? 1 : static_cast<std::int32_t>(hardware);
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc) {
      threads = std::max(1, std::atoi(argv[++i]));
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
    const double one = seconds_of_realization(*inputs, *work, 1);
    const double all = seconds_of_realization(*inputs, *work, threads);
    const double visits = static_cast<double>(work->unknown_total);
    // The threads the realization did use: on a small raster, one.
    std::printf("%8d %14.0f %10.2f %12.1f %8d %10.2f %12.1f\n", side, visits, one,
                one * 1e9 / visits, catfield::visit_threads_used(*inputs, threads), all,
                all * 1e9 / visits);
    std::fflush(stdout);
  }
  return 0;
}
