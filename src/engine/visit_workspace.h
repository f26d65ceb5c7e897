// Working structures of the visit loop that make a realization cheap: they
// select, search and weigh exactly as the plain list, ring walk and
// transition table would.
#pragma once

#include "engine/conditional_distribution.h"
#include "engine/neighbour_search.h"
#include "engine/occupancy_map.h"
#include "engine/proportion_control.h"
#include "engine/remaining_entries.h"

namespace catfield {

// Fixed capacity and all zero when created; the visit loop rebuilds every
// part at the start of every realization (the search tables only when the
// radius or the raster width changed), so nothing carries over between them.
struct VisitWorkspace {
  RemainingEntries remaining;      // the entries of unknown_cells still to visit
  OccupancyMap occupancy;          // the informed cells of working_grid
  SearchTables search_tables;      // candidate offsets of the first rings, lags
  TransitionRows transition_rows;  // the transition table by code and lag
  ControlState control;            // proportion control, when asked for
};

}  // namespace catfield
