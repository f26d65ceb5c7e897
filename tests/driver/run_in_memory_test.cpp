// The run held in memory: the realizations and statistics of one run are the
// same for any number of threads, every realization reaches the caller once,
// and the caller's stop and a failure of its own both end the run.
#include "driver/run_in_memory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/limits.h"
#include "core/realization_fingerprint.h"
#include "input/parameter_file.h"
#include "input/sample_file.h"

namespace catfield {
namespace {

// Builds a fixed 12 x 9 model with two classes by passing text through the real parsers, so every
// call with the same count gives the same inputs.
RunInputs small_inputs(std::int32_t realizations) {
  RunInputs inputs = empty_run_inputs();
  std::istringstream parameters("2 12345 " + std::to_string(realizations) +
                                "\n12 9\n2 2\n0.6 0.4\n1\n0.8 0.2\n0.3 0.7\n2\n0.7 0.3\n"
                                "0.45 0.55\n");
  parse_parameter_file(parameters, "PARAMETERS.TXT", inputs);
  std::string samples = "12 9\n0 0\n";
  for (std::int32_t r = 1; r <= 9; ++r) {
    for (std::int32_t c = 1; c <= 12; ++c) {
      // The first three rows of column 1 are -9999. Elsewhere a cell is a sample when 7r + 3c
      // divides by 11, with its class taken from the column's parity: row 1, column 5 gives 22 and
      // class 2, row 2, column 10 gives 44 and class 1. The remaining cells are 0.
      const std::int32_t code = c == 1 && r < 4 ? -9999 : (r * 7 + c * 3) % 11 == 0 ? 1 + c % 2 : 0;
      samples += std::to_string(code) + " ";
    }
    samples += "\n";
  }
  std::istringstream sample_text(samples);
  parse_sample_file(sample_text, "SAMPLES.TXT", inputs);
  return inputs;
}

struct Outcome {
  InMemoryRunResult result;
  std::vector<std::uint64_t> fingerprints;  // by realization
  std::vector<std::int32_t> calls;          // sink calls by realization
};

Outcome run_with(std::int32_t threads, std::int32_t realizations) {
  RunInputs inputs = small_inputs(realizations);
  Outcome outcome;
  // Both vectors get their full size before the run, so the sink only writes to existing elements
  // and never reallocates.
  outcome.fingerprints.assign(static_cast<std::size_t>(realizations), 0);
  outcome.calls.assign(static_cast<std::size_t>(realizations), 0);
  std::mutex mutex;
  InMemoryRunOptions options;
  options.requested_threads = threads;
  options.realization_sink = [&](std::int32_t index, const CategoryGrid& grid) {
    // The fingerprint is taken inside the call but before the lock, so threads can hash their
    // grids side by side. The sizes 12 and 9 must follow small_inputs.
    const std::uint64_t fingerprint = realization_fingerprint(grid, 12, 9);
    const std::lock_guard lock(mutex);
    // Realizations are numbered from 1 and the vectors from 0. The lock covers both updates, as
    // sinks may be called from several threads.
    outcome.fingerprints[static_cast<std::size_t>(index - 1)] = fingerprint;
    ++outcome.calls[static_cast<std::size_t>(index - 1)];
  };
  outcome.result = run_in_memory(inputs, options);
  return outcome;
}

TEST(RunInMemory, SameRealizationsAndStatisticsForAnyThreadCount) {
  const Outcome one = run_with(1, 12);
  // The single-threaded run is the reference, so it is first checked itself: each of the 12
  // realizations must arrive exactly once.
  EXPECT_EQ(one.calls, std::vector<std::int32_t>(12, 1));
  EXPECT_EQ(one.result.generator, GeneratorKind::congruential);
  EXPECT_TRUE(one.result.warnings.empty());
  EXPECT_EQ(one.result.statistics.valid_realization_count, 12);
  // Twelve realizations divide evenly over 2 threads but not over 5, so an uneven share of the
  // work is covered too.
  for (const std::int32_t threads : {2, 5}) {
    const Outcome many = run_with(threads, 12);
    EXPECT_EQ(many.calls, one.calls) << threads;
    EXPECT_EQ(many.fingerprints, one.fingerprints) << threads;
    EXPECT_EQ(many.result.statistics.class_cells, one.result.statistics.class_cells) << threads;
    EXPECT_EQ(many.result.statistics.overall_proportions, one.result.statistics.overall_proportions)
        << threads;
    EXPECT_EQ(many.result.statistics.most_probable_class.cells,
              one.result.statistics.most_probable_class.cells)
        << threads;
  }
}

TEST(RunInMemory, StopsWhenTheCallerSaysSo) {
  // The largest allowed count leaves plenty of work outstanding when the stop is asked for, so an
  // ignored stop would show in the count of sunk maps.
  RunInputs inputs = small_inputs(MAX_REALIZATIONS);
  InMemoryRunOptions options;
  options.requested_threads = 3;
  // PCG64 is never refused for repeated realizations, so the run gets past that check and reaches
  // keep_going whatever the count.
  options.requested_generator = GeneratorKind::pcg64;
  std::int32_t asked = 0;
  // The counter is atomic because sinks on different threads may increment it at the same time.
  std::atomic<std::int32_t> sunk{0};
  options.keep_going = [&](std::int32_t done, std::int32_t total) {
    EXPECT_EQ(total, MAX_REALIZATIONS);
    EXPECT_LE(done, total);
    ++asked;
    return false;
  };
  options.realization_sink = [&](std::int32_t, const CategoryGrid&) { ++sunk; };
  EXPECT_THROW(run_in_memory(inputs, options), RunStopped);
  // Asked at once, the run stops with the realizations in flight.
  EXPECT_EQ(asked, 1);
  EXPECT_LT(sunk.load(), MAX_REALIZATIONS);
}

TEST(RunInMemory, AFailureOfTheSinkEndsTheRunWithIt) {
  RunInputs inputs = small_inputs(40);
  InMemoryRunOptions options;
  options.requested_threads = 4;
  options.realization_sink = [](std::int32_t index, const CategoryGrid&) {
    // Only realization 7 of 40 fails. An exception that left a worker thread would terminate the
    // process, so the run has to carry it back to the calling thread for the expectation below to
    // see it.
    if (index == 7) throw std::runtime_error("sink full");
  };
  EXPECT_THROW(run_in_memory(inputs, options), std::runtime_error);
}

TEST(RunInMemory, TwoRealizationsThatWouldBeTheSameMapStopTheRunFirst) {
  RunInputs inputs = small_inputs(2);
  // Every cell unknown: 256 x 256 of them take the congruential generator's
  // whole period, so realization 2 would start where realization 1 did.
  inputs.sample_columns = 256;
  // The size is held by the sample dimensions, the grid and the grid parameters. All are changed
  // together so that they keep describing one raster after the 12 x 9 text was parsed.
  inputs.sample_rows = 256;
  inputs.sample_grid.resize(256, 256);
  inputs.parameters.grid_columns = 256;
  inputs.parameters.grid_rows = 256;
  std::int32_t sunk = 0;
  InMemoryRunOptions options;
  options.realization_sink = [&](std::int32_t, const CategoryGrid&) { ++sunk; };
  EXPECT_THROW(run_in_memory(inputs, options), RunError);
  // No realization may reach the sink, so the check has to come before the simulation starts.
  EXPECT_EQ(sunk, 0);
  options.requested_generator = GeneratorKind::pcg64;
  EXPECT_EQ(run_in_memory(inputs, options).generator, GeneratorKind::pcg64);
  // The refused run added nothing, so both maps come from the PCG64 run, made with the same inputs
  // and options object after the exception.
  EXPECT_EQ(sunk, 2);
}

}  // namespace
}  // namespace catfield
