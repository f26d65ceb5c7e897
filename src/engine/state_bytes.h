// The engine's figures in the memory estimate of a run, checked against the
// types of the work it allocates for each realization in flight. The
// estimate itself is made below the engine, from core/run_state_bytes.h.
#pragma once

#include "core/run_state_bytes.h"
#include "engine/realization_work.h"

namespace catfield {

// A cell of the working raster is one class code.
static_assert(sizeof(decltype(RealizationWork::working_grid.cells)::value_type) ==
                  EngineStateBytes::working_raster.bytes &&
              EngineStateBytes::working_raster.cells == 1);

// An entry of the list of unknown cells is its column and its row.
static_assert(sizeof(decltype(UnknownCellList::columns)::value_type) +
                      sizeof(decltype(UnknownCellList::rows)::value_type) ==
                  EngineStateBytes::unknown_cell_entry.bytes &&
              EngineStateBytes::unknown_cell_entry.cells == 1);

// The neighbour search keeps one code byte a cell.
static_assert(sizeof(decltype(OccupancyMap::map_codes)::value_type) ==
                  EngineStateBytes::search_codes.bytes &&
              EngineStateBytes::search_codes.cells == 1);

// The random path and the map of informed cells are bits: one a cell for the
// path, and a row and a column bit a cell for the map.
static_assert(EngineStateBytes::path_bits.bytes == 1 && EngineStateBytes::path_bits.cells == 8);
static_assert(EngineStateBytes::occupancy_bits.bytes == 1 &&
              EngineStateBytes::occupancy_bits.cells == 8 / 2);

}  // namespace catfield
