// The plain form of the random path and the sector search, exactly as the
// algorithms read: a list whose removal shifts every later entry down, and a
// ring walk that examines every candidate in order. The fast engine must pick
// and find exactly what these do.
#pragma once

#include <cstdint>

#include "core/category_grid.h"
#include "driver/simulation_state.h"
#include "engine/neighbour_search.h"
#include "engine/uniform_generator.h"

namespace catfield::literal {

struct LiteralPick {
  std::int32_t pick_index;
  std::int32_t visit_column;
  std::int32_t visit_row;
};

LiteralPick literal_pick_cell(UniformGenerator& generator, const UnknownCellList& unknown_cells,
                              std::int32_t unknown_count);

void literal_remove_picked(UnknownCellList& unknown_cells, std::int32_t& unknown_count,
                           std::int32_t pick_index);

SectorNeighbour literal_sector_search(const CategoryGrid& grid, const SearchBounds& bounds,
                                      CellStep axis_step, CellStep side_step,
                                      std::int32_t visit_column, std::int32_t visit_row);

NeighbourSet literal_search_neighbours(const CategoryGrid& grid, const SearchBounds& bounds,
                                       std::int32_t visit_column, std::int32_t visit_row);

}  // namespace catfield::literal
