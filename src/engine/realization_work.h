// What one realization works on: its working raster, the list of cells still
// to visit and the scratch of the visits.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/category_grid.h"
#include "core/large_buffer.h"
#include "core/limits.h"
#include "engine/occupancy_map.h"
#include "engine/remaining_entries.h"
#include "engine/visit_plan.h"
#include "engine/visit_workspace.h"

namespace catfield {

// The unknown cells of the sample raster in scan order (rows from the top,
// columns from the left), as two parallel arrays; entry i is at index i - 1.
struct UnknownCellList {
  LargeVector<std::int32_t> columns;
  LargeVector<std::int32_t> rows;
};

// The random path and the occupancy map as the visits of every realization
// of a work begin them: both follow from the sample raster alone, so once
// made they are copied instead of made again (at 500 x 500, 0.18 ms each to
// make against 0.3 and 2.7 us to copy). Kept only for rasters of at most
// KEPT_VISIT_START_CELLS cells, where the copies add at most 1.2 MB to a
// work, and only while the unknown-cell list is current: whatever clears that
// mark makes them stale too.
inline constexpr std::int64_t KEPT_VISIT_START_CELLS = std::int64_t{1} << 20;
struct VisitStart {
  RemainingEntries remaining;
  OccupancyMap occupancy;
  bool current = false;  // made for the list the work holds now
};

// The run has one; parallel workers each own another, so nothing in here is
// shared between realizations in flight.
struct RealizationWork {
  CategoryGrid working_grid;
  UnknownCellList unknown_cells;
  std::int32_t unknown_total;
  std::int32_t unknown_count;
  // True while unknown_cells and unknown_total list the unknown cells of the
  // sample raster the work last started from, so that the next start of a
  // realization (restart_realization) only recopies the raster: the visits
  // read the list and never change it. At 500 x 500 the start that lists
  // took 0.10 ms a realization, the copy alone 0.018 ms. Set by the start;
  // whoever gives the work other inputs, changes their sample raster or
  // changes the list clears it. Never inferred from where the inputs lie in
  // memory: a raster freed and another made at the same place would match.
  bool unknown_cells_current = false;
  VisitWorkspace visit_workspace;
  VisitStart visit_start;
  // How the visits take their path and how many threads they share (the
  // calling one included), from plan_run_threads; planned for one thread
  // when not set. The classes drawn are the same for every plan.
  std::optional<VisitPlan> visit_plan;
};

}  // namespace catfield
