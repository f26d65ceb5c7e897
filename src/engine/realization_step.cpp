#include "engine/realization_step.h"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <vector>

#include "core/block_threads.h"
#include "core/limits.h"
#include "core/phase_times.h"
#include "engine/state_bytes.h"
#include "engine/visit_loop.h"

namespace catfield {
namespace {

// Calls visit(column, row) for every unknown cell of the sample region in scan
// order, rows from the top and columns from the left: the order the random
// path indexes into, binding for reproducible results.
template <typename Visit>
void for_each_unknown_cell(const RunInputs& inputs, Visit visit) {
  for (std::int32_t r = 1; r <= inputs.sample_rows; ++r) {
    for (std::int32_t c = 1; c <= inputs.sample_columns; ++c) {
      if (inputs.sample_grid.at(c, r) == UNKNOWN_VALUE) visit(c, r);
    }
  }
}

#ifndef NDEBUG
// Whether the work's list is still that of the sample raster: checked in
// debug builds before a start keeps it, so that a caller who changed the
// inputs without clearing unknown_cells_current is caught in the tests.
bool list_matches_sample(const RunInputs& inputs, const RealizationWork& work) {
  std::int32_t entry = 0;
  bool same = true;
  for_each_unknown_cell(inputs, [&](std::int32_t c, std::int32_t r) {
    const auto at = static_cast<std::size_t>(entry);
    same = same && entry < work.unknown_total && work.unknown_cells.columns[at] == c &&
           work.unknown_cells.rows[at] == r;
    ++entry;
  });
  return same && entry == work.unknown_total;
}
#endif

}  // namespace

std::int32_t count_unknown_cells(const RunInputs& inputs) {
  std::int32_t count = 0;
  for_each_unknown_cell(inputs, [&](std::int32_t, std::int32_t) { ++count; });
  return count;
}

void start_realization(const RunInputs& inputs, RealizationWork& work) {
  work.unknown_cells_current = false;
  restart_realization(inputs, work);
}

void restart_realization(const RunInputs& inputs, RealizationWork& work) {
  const PhaseTimer timer(RunPhase::realization_start);
  // The working raster covers the sample region and the output region; cells
  // beyond the sample region are never simulated and keep 0. It is sized once
  // and then only recopied.
  const std::int32_t columns = std::max(inputs.sample_columns, inputs.parameters.grid_columns);
  const std::int32_t rows = std::max(inputs.sample_rows, inputs.parameters.grid_rows);
  if (work.working_grid.columns() != columns || work.working_grid.rows() != rows) {
    work.working_grid.resize(columns, rows);
    work.unknown_cells_current = false;
  }
  const std::size_t capacity = cell_count(inputs.sample_columns, inputs.sample_rows);
  if (work.unknown_cells.columns.size() != capacity) {
    work.unknown_cells.columns.resize(capacity);
    work.unknown_cells.rows.resize(capacity);
    work.unknown_cells_current = false;
  }
  // The path and the occupancy kept for the visits follow the list.
  if (!work.unknown_cells_current) work.visit_start.current = false;
  const auto sample_columns = static_cast<std::size_t>(std::max(inputs.sample_columns, 0));
  const std::int32_t sample_rows = sample_columns > 0 ? std::max(inputs.sample_rows, 0) : 0;
  const std::int32_t threads = work.visit_plan ? work.visit_plan->phase_threads : 1;
  const auto copy_rows = [&](std::int32_t first, std::int32_t last) {
    for (std::int32_t r = first; r <= last; ++r) {
      std::copy_n(&inputs.sample_grid.cells[inputs.sample_grid.offset(1, r)], sample_columns,
                  &work.working_grid.cells[work.working_grid.offset(1, r)]);
    }
  };
  if (work.unknown_cells_current) {
    // The list of the previous start still holds: the visits read it and
    // leave their classes in the raster only, so the copy alone starts the
    // next realization.
    assert(list_matches_sample(inputs, work));
    if (threads <= 1) {
      copy_rows(1, sample_rows);
    } else {
      const std::int64_t block_rows = rows_per_block(inputs.sample_columns, BLOCK_CELLS);
      for_each_block(sample_rows, block_rows, threads, [&](std::int64_t first, std::int64_t last) {
        copy_rows(static_cast<std::int32_t>(first + 1), static_cast<std::int32_t>(last));
      });
    }
    work.unknown_count = work.unknown_total;
    return;
  }
  if (threads <= 1) {
    // One pass on one thread: each row is copied and its unknown cells listed
    // while it is still in the cache. Every cell's place is written and the
    // list moves on only past an unknown one, which spares the branch on the
    // code; the write lands at most on the cell's own index, within the list.
    std::size_t entry = 0;
    std::int32_t* list_columns = work.unknown_cells.columns.data();
    std::int32_t* list_rows = work.unknown_cells.rows.data();
    for (std::int32_t r = 1; r <= sample_rows; ++r) {
      const std::int32_t* codes = &inputs.sample_grid.cells[inputs.sample_grid.offset(1, r)];
      std::copy_n(codes, sample_columns, &work.working_grid.cells[work.working_grid.offset(1, r)]);
      for (std::int32_t c = 1; c <= inputs.sample_columns; ++c) {
        list_columns[entry] = c;
        list_rows[entry] = r;
        entry += static_cast<std::size_t>(codes[c - 1] == UNKNOWN_VALUE);
      }
    }
    work.unknown_total = static_cast<std::int32_t>(entry);
    work.unknown_count = work.unknown_total;
    work.unknown_cells_current = true;
    return;
  }
  // Blocks of rows shared by the threads: first each block removes every
  // class the previous realization drew from its rows and counts its unknown
  // cells, which tells where its part of the list begins; then each lists
  // its unknown cells there, in scan order.
  const std::int64_t block_rows = rows_per_block(inputs.sample_columns, BLOCK_CELLS);
  std::vector<std::size_t> block_start(
      static_cast<std::size_t>(sample_rows > 0 ? (sample_rows - 1) / block_rows + 2 : 1), 0);
  for_each_block(sample_rows, block_rows, threads, [&](std::int64_t first, std::int64_t last) {
    std::size_t unknown = 0;
    for (auto r = static_cast<std::int32_t>(first + 1); r <= last; ++r) {
      const std::int32_t* codes = &inputs.sample_grid.cells[inputs.sample_grid.offset(1, r)];
      std::copy_n(codes, sample_columns, &work.working_grid.cells[work.working_grid.offset(1, r)]);
      unknown += static_cast<std::size_t>(
          std::count(codes, codes + sample_columns, std::int32_t{UNKNOWN_VALUE}));
    }
    block_start[static_cast<std::size_t>(first / block_rows) + 1] = unknown;
  });
  for (std::size_t b = 1; b < block_start.size(); ++b) block_start[b] += block_start[b - 1];
  for_each_block(sample_rows, block_rows, threads, [&](std::int64_t first, std::int64_t last) {
    std::size_t entry = block_start[static_cast<std::size_t>(first / block_rows)];
    std::int32_t* list_columns = work.unknown_cells.columns.data();
    std::int32_t* list_rows = work.unknown_cells.rows.data();
    for (auto r = static_cast<std::int32_t>(first + 1); r <= last; ++r) {
      const std::int32_t* codes = &inputs.sample_grid.cells[inputs.sample_grid.offset(1, r)];
      for (std::int32_t c = 1; c <= inputs.sample_columns; ++c) {
        if (codes[c - 1] == UNKNOWN_VALUE) {
          list_columns[entry] = c;
          list_rows[entry] = r;
          ++entry;
        }
      }
    }
  });
  // Entries beyond unknown_total hold no cell and are never read.
  work.unknown_total = static_cast<std::int32_t>(block_start.back());
  work.unknown_count = work.unknown_total;
  work.unknown_cells_current = true;
}

void simulate_realization(const RunInputs& inputs, RealizationWork& work, RunGenerator& generator,
                          const VisitProgress& progress) {
  restart_realization(inputs, work);
  simulate_visits(inputs, work, generator, progress);
}

void simulate_realization(const RunInputs& inputs, RealizationWork& work,
                          UniformGenerator& generator, const VisitProgress& progress) {
  restart_realization(inputs, work);
  simulate_visits(inputs, work, generator, progress);
}

void simulate_realization(const RunInputs& inputs, RealizationWork& work, Pcg64Generator& generator,
                          const VisitProgress& progress) {
  restart_realization(inputs, work);
  simulate_visits(inputs, work, generator, progress);
}

}  // namespace catfield
