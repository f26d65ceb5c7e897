// Nanoseconds per visited cell of one realization of the large-raster case,
// for each raster side given on the command line (default 500 2000 5000
// 10000): the visit loop alone, timed in the process, so that reading and
// writing the files do not count.
//   large_raster_bench [SIDE...]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "engine/realization_step.h"
#include "engine/realization_work.h"
#include "engine/uniform_generator.h"
#include "large_case.h"

int main(int argc, char** argv) {
  std::vector<std::int32_t> sides;
  for (int i = 1; i < argc; ++i) sides.push_back(static_cast<std::int32_t>(std::atoi(argv[i])));
  if (sides.empty()) sides = {500, 2000, 5000, 10000};
  std::printf("%8s %14s %10s %12s\n", "side", "visits", "seconds", "ns_per_visit");
  for (const std::int32_t side : sides) {
    auto inputs = std::make_unique<catfield::RunInputs>();
    catfield::bench::make_large_case(*inputs, side, 1);
    auto work = std::make_unique<catfield::RealizationWork>();
    catfield::UniformGenerator generator{inputs->parameters.seed};
    const auto start = std::chrono::steady_clock::now();
    catfield::simulate_realization(*inputs, *work, generator);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    const double visits = static_cast<double>(work->unknown_total);
    std::printf("%8d %14.0f %10.2f %12.1f\n", side, visits, elapsed.count(),
                elapsed.count() * 1e9 / visits);
    std::fflush(stdout);
  }
  return 0;
}
