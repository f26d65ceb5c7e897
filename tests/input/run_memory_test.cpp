// The memory estimate of a run, made before anything large is allocated: its
// figure for a few runs, summed part by part from the bytes a cell each layer
// declares, so that a change of any of them shows here.
#include "input/run_memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace catfield {
namespace {

TEST(RunMemory, EstimateSumsThePartsOfTheRun) {
  struct Case {
    RunSize size;
    std::int32_t workers;
    std::uint64_t bytes;
  };
  // 1000 x 1000 cells: the sample raster (4 bytes a cell); a realization's
  // working raster (4), list of unknown cells (8), path bits and count tree
  // (1/8 and 1/16), occupancy bits (1/4), search codes (1) and 6 MiB of
  // tables; the one-byte counts of 3 classes and the end rasters (8); 12
  // bytes a realization and class and 8 a realization.
  const std::uint64_t per_worker = 4000000 + 8000000 + 125000 + 62500 + 250000 + 1000000 + 6291456;
  const std::uint64_t run = 4000000 + 3 * 1000000 + 8000000 + 10 * (12 * 3 + 8);
  // Several in flight add two raster texts each (2 bytes a cell, 4 a row).
  const std::uint64_t texts = 2 * (2000000 + 4 * 1000);
  const std::vector<Case> cases{
      {{1000, 1000, 1000, 1000, 3, 10}, 1, run + per_worker},
      {{1000, 1000, 1000, 1000, 3, 10}, 3, run + 3 * (per_worker + texts)},
      // A grid beyond the sample raster: the working raster and the occupancy
      // bits cover both; 300 realizations need two-byte counts.
      {{1000, 500, 1200, 800, 4, 300}, 1, 32342006},
      // Soft data: 4 bytes a sample cell and class, and 1 a sample cell.
      {{1000, 1000, 1000, 1000, 3, 10, true}, 1, run + per_worker + 3 * 4000000 + 1000000},
      {{1000, 500, 1200, 800, 4, 300, true}, 1, 32342006 + 4 * 2000000 + 500000},
      // No realization in flight counts as one.
      {{1000, 1000, 1000, 1000, 3, 10}, 0, run + per_worker},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(estimated_run_bytes(c.size, c.workers), c.bytes)
        << c.size.sample_columns << " x " << c.size.sample_rows << ", " << c.workers << " workers";
  }
  EXPECT_EQ(sample_raster_bytes(1000, 500), 2000000U);
  EXPECT_EQ(sample_raster_bytes(0, 500), 0U);
}

}  // namespace
}  // namespace catfield
