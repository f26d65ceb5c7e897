#include "engine/realization_step.h"

#include <algorithm>
#include <cstddef>

#include "core/limits.h"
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

}  // namespace

std::int32_t count_unknown_cells(const RunInputs& inputs) {
  std::int32_t count = 0;
  for_each_unknown_cell(inputs, [&](std::int32_t, std::int32_t) { ++count; });
  return count;
}

void start_realization(const RunInputs& inputs, RealizationWork& work) {
  // The working raster covers the sample region and the output region; cells
  // beyond the sample region are never simulated and keep 0. It is sized once
  // and then only recopied.
  const std::int32_t columns = std::max(inputs.sample_columns, inputs.parameters.grid_columns);
  const std::int32_t rows = std::max(inputs.sample_rows, inputs.parameters.grid_rows);
  if (work.working_grid.columns() != columns || work.working_grid.rows() != rows) {
    work.working_grid.resize(columns, rows);
  }
  // Remove every class the previous realization drew, a row at a time.
  const auto sample_columns = static_cast<std::size_t>(std::max(inputs.sample_columns, 0));
  for (std::int32_t r = 1; r <= inputs.sample_rows && sample_columns > 0; ++r) {
    std::copy_n(&inputs.sample_grid.cells[inputs.sample_grid.offset(1, r)], sample_columns,
                &work.working_grid.cells[work.working_grid.offset(1, r)]);
  }
  // The unknown cells in scan order. Every cell is written at the next free
  // entry, which advances only past an unknown one: no branch follows the
  // scattered unknown cells.
  const std::size_t capacity = cell_count(inputs.sample_columns, inputs.sample_rows);
  if (work.unknown_cells.columns.size() != capacity) {
    work.unknown_cells.columns.resize(capacity);
    work.unknown_cells.rows.resize(capacity);
  }
  std::size_t entries = 0;
  for (std::int32_t r = 1; r <= inputs.sample_rows && sample_columns > 0; ++r) {
    const std::int32_t* codes = &inputs.sample_grid.cells[inputs.sample_grid.offset(1, r)];
    for (std::int32_t c = 1; c <= inputs.sample_columns; ++c) {
      // entries counts cells before this one, so it stays below capacity.
      work.unknown_cells.columns[entries] = c;
      work.unknown_cells.rows[entries] = r;
      entries += codes[c - 1] == UNKNOWN_VALUE ? 1 : 0;
    }
  }
  // Entries beyond unknown_total hold no cell and are never read.
  work.unknown_total = static_cast<std::int32_t>(entries);
  work.unknown_count = work.unknown_total;
}

void simulate_realization(const RunInputs& inputs, RealizationWork& work, RunGenerator& generator,
                          const VisitProgress& progress) {
  start_realization(inputs, work);
  simulate_visits(inputs, work, generator, progress);
}

void simulate_realization(const RunInputs& inputs, RealizationWork& work,
                          UniformGenerator& generator, const VisitProgress& progress) {
  start_realization(inputs, work);
  simulate_visits(inputs, work, generator, progress);
}

void simulate_realization(const RunInputs& inputs, RealizationWork& work, Pcg64Generator& generator,
                          const VisitProgress& progress) {
  start_realization(inputs, work);
  simulate_visits(inputs, work, generator, progress);
}

}  // namespace catfield
