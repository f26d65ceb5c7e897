// The default generator follows the size of the run: the classic one within
// the classic limits, whose runs every earlier result reproduces, PCG64
// beyond them; a generator asked for is always the one used.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "driver/generator_setup.h"

namespace catfield {
namespace {

// A run at every classic limit at once.
std::unique_ptr<RunInputs> classic_run() {
  // Every value sits exactly on its limit, so a case that raises one of them by one crosses that
  // limit alone.
  auto inputs = std::make_unique<RunInputs>();
  SimulationParameters& p = inputs->parameters;
  p.class_count = CLASSIC_CATEGORIES;
  p.realization_count = CLASSIC_REALIZATIONS;
  p.grid_columns = p.grid_rows = CLASSIC_GRID_DIM;
  p.search_radius = CLASSIC_LAG;
  inputs->sample_columns = inputs->sample_rows = CLASSIC_GRID_DIM;
  // The table must be sized before an entry is set. The single non-zero entry at the highest
  // classic lag makes the table reach that lag without passing it.
  inputs->transition_table.resize(CLASSIC_CATEGORIES);
  inputs->transition_table.at(1, 1, CLASSIC_LAG) = 1.0;
  return inputs;
}

// Checks both the reason reported for a large run and the choice that follows from it, including
// what is printed to standard error.
TEST(GeneratorDefault, ClassicRunsKeepTheClassicGeneratorAndLargerOnesTakePcg64) {
  EXPECT_EQ(beyond_classic_limits(*classic_run()), std::nullopt);
  struct Case {
    std::function<void(RunInputs&)> enlarge;
    std::string reason;
  };
  // The last case leaves the search radius at 300 and only adds a table entry at lag 301, so the
  // lags present in the table count on their own.
  const Case cases[] = {
      {[](RunInputs& r) { r.parameters.grid_columns = 501; }, "rasters above 500 x 500 cells"},
      {[](RunInputs& r) { r.sample_rows = 501; }, "rasters above 500 x 500 cells"},
      {[](RunInputs& r) { r.parameters.class_count = 11; }, "more than 10 classes"},
      {[](RunInputs& r) { r.parameters.search_radius = 301; }, "a search radius above 300"},
      {[](RunInputs& r) { r.parameters.realization_count = 1001; }, "more than 1000 realizations"},
      {[](RunInputs& r) { r.transition_table.at(2, 1, 301) = 0.5; }, "lag blocks above lag 300"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    // A fresh run for each case keeps an earlier enlargement from supplying the reason.
    auto inputs = classic_run();
    c.enlarge(*inputs);
    EXPECT_EQ(beyond_classic_limits(*inputs), c.reason);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(choose_generator(std::nullopt, *inputs), GeneratorKind::pcg64);
    // GetCapturedStderr also ends the capture, so each check that follows needs its own
    // CaptureStderr call.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "catfield: the generator is pcg64, the default for runs with " + c.reason +
                  " (--generator congruential chooses the classic one)\n");
    ::testing::internal::CaptureStderr();
    // An explicit choice wins even beyond the limits and prints no notice.
    EXPECT_EQ(choose_generator(GeneratorKind::congruential, *inputs), GeneratorKind::congruential);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  }
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(choose_generator(std::nullopt, *classic_run()), GeneratorKind::congruential);
  EXPECT_EQ(choose_generator(GeneratorKind::pcg64, *classic_run()), GeneratorKind::pcg64);
  // One capture spans both calls above: neither the classic default nor an explicit pcg64 prints
  // anything.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

}  // namespace
}  // namespace catfield
