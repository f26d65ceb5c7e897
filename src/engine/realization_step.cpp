#include "engine/realization_step.h"

#include <algorithm>
#include <cstddef>

#include "core/limits.h"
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
  // Remove every class the previous realization drew.
  for (std::int32_t r = 1; r <= inputs.sample_rows; ++r) {
    for (std::int32_t c = 1; c <= inputs.sample_columns; ++c) {
      work.working_grid.at(c, r) = inputs.sample_grid.at(c, r);
    }
  }
  work.unknown_cells.columns.clear();
  work.unknown_cells.rows.clear();
  for_each_unknown_cell(inputs, [&](std::int32_t c, std::int32_t r) {
    work.unknown_cells.columns.push_back(c);
    work.unknown_cells.rows.push_back(r);
  });
  work.unknown_total = static_cast<std::int32_t>(work.unknown_cells.columns.size());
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
