// What one realization works on: its working raster, the list of cells still
// to visit and the scratch of the visits.
#pragma once

#include <cstdint>
#include <vector>

#include "core/category_grid.h"
#include "core/large_buffer.h"
#include "core/limits.h"
#include "engine/visit_workspace.h"

namespace catfield {

// The unknown cells of the sample raster in scan order (rows from the top,
// columns from the left), as two parallel arrays; entry i is at index i - 1.
struct UnknownCellList {
  LargeVector<std::int32_t> columns;
  LargeVector<std::int32_t> rows;
};

// The run has one; parallel workers each own another, so nothing in here is
// shared between realizations in flight.
struct RealizationWork {
  CategoryGrid working_grid;
  UnknownCellList unknown_cells;
  std::int32_t unknown_total;
  std::int32_t unknown_count;
  VisitWorkspace visit_workspace;
  // The threads that one realization's visits may use (the calling one
  // included): the classes drawn are the same for any number.
  std::int32_t visit_threads = 1;
};

}  // namespace catfield
