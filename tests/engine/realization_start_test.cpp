// The start of a realization on a raster of several blocks of rows: the
// working raster, the list of unknown cells and the occupancy map are the
// same whatever the number of threads that share them, and a list kept from
// one realization to the next is listed again when the inputs change.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "core/limits.h"
#include "engine/occupancy_map.h"
#include "engine/realization_step.h"
#include "engine/realization_work.h"
#include "input/run_inputs.h"

namespace catfield {
namespace {

// 1000 x 700 cells, more than two blocks of rows of every pass: mostly
// unknown, some no-data, the rest classes 1 to 5; the output grid smaller
// than the sample raster in columns and larger in rows.
std::unique_ptr<RunInputs> blocked_inputs() {
  auto inputs = std::make_unique<RunInputs>();
  inputs->sample_columns = 1000;
  inputs->sample_rows = 700;
  inputs->parameters.class_count = 5;
  inputs->parameters.grid_columns = 900;
  inputs->parameters.grid_rows = 710;
  inputs->sample_grid.resize(inputs->sample_columns, inputs->sample_rows);
  std::mt19937 random(20270102);
  std::uniform_int_distribution<int> pick(0, 99);
  for (std::int32_t& code : inputs->sample_grid.cells) {
    const int roll = pick(random);
    code = roll < 85 ? UNKNOWN_VALUE : roll < 90 ? NODATA_VALUE : 1 + roll % 5;
  }
  return inputs;
}

std::unique_ptr<RealizationWork> started(const RunInputs& inputs, std::int32_t threads) {
  auto work = std::make_unique<RealizationWork>();
  VisitPlan plan;
  plan.phase_threads = threads;
  work->visit_plan = plan;
  start_realization(inputs, *work);
  return work;
}

TEST(RealizationStart, AnyThreadCountListsTheSameCellsAndCopiesTheSameRaster) {
  const auto inputs = blocked_inputs();
  const auto one = started(*inputs, 1);
  std::int32_t unknown = 0;
  for (const std::int32_t code : inputs->sample_grid.cells) unknown += code == UNKNOWN_VALUE;
  ASSERT_EQ(one->unknown_total, unknown);
  EXPECT_EQ(one->unknown_count, unknown);
  // Scan order, every entry an unknown cell.
  for (std::int32_t e = 0; e < one->unknown_total; ++e) {
    const auto i = static_cast<std::size_t>(e);
    ASSERT_EQ(inputs->sample_grid.at(one->unknown_cells.columns[i], one->unknown_cells.rows[i]),
              UNKNOWN_VALUE);
    if (e > 0) {
      ASSERT_LT(one->unknown_cells.rows[i - 1] * 2000 + one->unknown_cells.columns[i - 1],
                one->unknown_cells.rows[i] * 2000 + one->unknown_cells.columns[i]);
    }
  }
  for (const std::int32_t threads : {2, 5}) {
    SCOPED_TRACE(threads);
    // A second start on the same work, after a realization drew classes,
    // copies the raster again.
    const auto many = started(*inputs, threads);
    std::fill(many->working_grid.cells.begin(), many->working_grid.cells.end(), 3);
    start_realization(*inputs, *many);
    ASSERT_EQ(many->unknown_total, one->unknown_total);
    const auto entries = static_cast<std::ptrdiff_t>(one->unknown_total);
    EXPECT_TRUE(std::equal(one->unknown_cells.columns.begin(),
                           one->unknown_cells.columns.begin() + entries,
                           many->unknown_cells.columns.begin()));
    EXPECT_TRUE(std::equal(one->unknown_cells.rows.begin(),
                           one->unknown_cells.rows.begin() + entries,
                           many->unknown_cells.rows.begin()));
    ASSERT_EQ(many->working_grid.columns(), 1000);
    ASSERT_EQ(many->working_grid.rows(), 710);
    for (std::int32_t r = 1; r <= 700; ++r) {
      for (std::int32_t c = 1; c <= 1000; ++c) {
        ASSERT_EQ(many->working_grid.at(c, r), inputs->sample_grid.at(c, r)) << c << ", " << r;
      }
    }
  }
}

// The list of a started work is kept by the next start of a realization,
// which only recopies the raster; once the sample raster changes and the
// mark is cleared, the next start lists the new unknown cells, exactly as a
// fresh work does.
TEST(RealizationStart, RestartKeepsACurrentListAndListsAgainOnceTheInputsChange) {
  const auto inputs = blocked_inputs();
  for (const std::int32_t threads : {1, 3}) {
    SCOPED_TRACE(threads);
    const auto work = started(*inputs, threads);
    ASSERT_TRUE(work->unknown_cells_current);
    const std::int32_t total = work->unknown_total;
    std::fill(work->working_grid.cells.begin(), work->working_grid.cells.end(), 3);
    work->unknown_count = 0;
    restart_realization(*inputs, *work);
    EXPECT_EQ(work->unknown_total, total);
    EXPECT_EQ(work->unknown_count, total);
    for (std::int32_t r = 1; r <= 700; ++r) {
      for (std::int32_t c = 1; c <= 1000; ++c) {
        ASSERT_EQ(work->working_grid.at(c, r), inputs->sample_grid.at(c, r)) << c << ", " << r;
      }
    }

    // Other inputs of the same size: some unknown cells become known.
    auto changed = std::make_unique<RunInputs>(*inputs);
    std::int32_t n = 0;
    for (std::int32_t& code : changed->sample_grid.cells) {
      if (code == UNKNOWN_VALUE && ++n % 3 == 0) code = 2;
    }
    work->unknown_cells_current = false;
    restart_realization(*changed, *work);
    const auto fresh = started(*changed, 1);
    ASSERT_LT(fresh->unknown_total, total);
    ASSERT_EQ(work->unknown_total, fresh->unknown_total);
    EXPECT_EQ(work->unknown_count, fresh->unknown_total);
    const auto entries = static_cast<std::ptrdiff_t>(fresh->unknown_total);
    EXPECT_TRUE(std::equal(fresh->unknown_cells.columns.begin(),
                           fresh->unknown_cells.columns.begin() + entries,
                           work->unknown_cells.columns.begin()));
    EXPECT_TRUE(std::equal(fresh->unknown_cells.rows.begin(),
                           fresh->unknown_cells.rows.begin() + entries,
                           work->unknown_cells.rows.begin()));
    for (std::int32_t r = 1; r <= 700; ++r) {
      for (std::int32_t c = 1; c <= 1000; ++c) {
        ASSERT_EQ(work->working_grid.at(c, r), changed->sample_grid.at(c, r)) << c << ", " << r;
      }
    }
    // A plain start lists the cells whatever the mark says.
    start_realization(*inputs, *work);
    EXPECT_EQ(work->unknown_total, total);
  }
}

TEST(RealizationStart, AnyThreadCountBuildsTheSameOccupancyMap) {
  const auto inputs = blocked_inputs();
  for (const CodeMapLayout layout : {CodeMapLayout::rows, CodeMapLayout::tiles}) {
    SCOPED_TRACE(layout == CodeMapLayout::rows ? "rows" : "tiles");
    auto one = std::make_unique<OccupancyMap>();
    build_occupancy(*one, inputs->sample_grid, 1000, 700, layout, 1);
    for (const std::int32_t threads : {3, 8}) {
      SCOPED_TRACE(threads);
      auto many = std::make_unique<OccupancyMap>();
      // Built twice: the second build clears the first one's map in blocks.
      build_occupancy(*many, inputs->sample_grid, 1000, 700, layout, threads);
      many->map_codes[17] = 1;
      many->row_bits[3] = 1;
      many->column_bits[5] = 1;
      build_occupancy(*many, inputs->sample_grid, 1000, 700, layout, threads);
      EXPECT_TRUE(many->row_bits == one->row_bits);
      EXPECT_TRUE(many->column_bits == one->column_bits);
      EXPECT_TRUE(many->map_codes == one->map_codes);
    }
    // The map against the raster itself.
    for (std::int32_t r = 1; r <= 700; r += 7) {
      for (std::int32_t c = 1; c <= 1000; ++c) {
        const std::int32_t code = inputs->sample_grid.at(c, r);
        const std::ptrdiff_t at = layout == CodeMapLayout::rows ? row_code_index(*one, c, r)
                                                                : tiled_code_index(*one, c, r);
        ASSERT_EQ(one->map_codes[static_cast<std::size_t>(at)], map_code_of(code));
        const bool in_row = ((one->row_line(r)[(c - 1) / 64] >> ((c - 1) % 64)) & 1U) != 0;
        const bool in_column = ((one->column_line(c)[(r - 1) / 64] >> ((r - 1) % 64)) & 1U) != 0;
        ASSERT_EQ(in_row, is_informed(code));
        ASSERT_EQ(in_column, is_informed(code));
      }
    }
  }
}

}  // namespace
}  // namespace catfield
