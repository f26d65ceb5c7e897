// What one realization works on: its working raster, the list of cells still
// to visit and the scratch of the visits.
#pragma once

#include <array>
#include <cstdint>

#include "core/category_grid.h"
#include "core/limits.h"
#include "engine/visit_workspace.h"

namespace catfield {

// The unknown cells of the sample raster in scan order (rows from the top,
// columns from the left), as two parallel arrays; entry i is at index i - 1.
struct UnknownCellList {
  std::array<std::int32_t, MAX_UNKNOWN_CELLS> columns;
  std::array<std::int32_t, MAX_UNKNOWN_CELLS> rows;
};

// The run has one; parallel workers each own another, so nothing in here is
// shared between realizations in flight.
struct RealizationWork {
  CategoryGrid working_grid;
  UnknownCellList unknown_cells;
  std::int32_t unknown_total;
  std::int32_t unknown_count;
  VisitWorkspace visit_workspace;
};

}  // namespace catfield
