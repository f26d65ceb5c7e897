// Working structures of the visit loop that make a realization cheap: they
// select and search exactly as the plain list and ring walk would.
#pragma once

#include "engine/occupancy_map.h"
#include "engine/remaining_entries.h"

namespace catfield {

// Fixed capacity and all zero when created; the visit loop rebuilds both parts
// at the start of every realization, so nothing carries over between them.
struct VisitWorkspace {
  RemainingEntries remaining;  // the entries of unknown_cells still to visit
  OccupancyMap occupancy;      // the informed cells of working_grid
};

}  // namespace catfield
