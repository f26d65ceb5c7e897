// The conditional distribution, the cell update and the sector search stated
// plainly, as the tests' reference: the distribution from the transition
// table itself and a raster of codes, with the formula of each neighbour
// count written out; the engine's own visit must give exactly these.
#pragma once

#include <cstdint>

#include "core/category_grid.h"
#include "core/model_parameters.h"
#include "engine/conditional_distribution.h"
#include "engine/neighbour_search.h"
#include "engine/occupancy_map.h"

namespace catfield {

// w(k) = T(c, k, h).
ClassDistribution cumulative_one_neighbour(const TransitionTable& table, std::int32_t class_count,
                                           NeighbourClass from);

// w(k) = T(k, c_to, h_to) * T(c_from, k, h_from).
ClassDistribution cumulative_two_neighbours(const TransitionTable& table, std::int32_t class_count,
                                            NeighbourClass from, NeighbourClass to);

// w(k) = T(k, c_to2, h_to2) * T(k, c_to1, h_to1) * T(c_from, k, h_from).
ClassDistribution cumulative_three_neighbours(const TransitionTable& table,
                                              std::int32_t class_count, NeighbourClass from,
                                              NeighbourClass to1, NeighbourClass to2);

// w(k) = T(c_from, k, h_from) * T(k, c_to3, h_to3) * T(k, c_to1, h_to1) * T(k, c_to2, h_to2).
ClassDistribution cumulative_four_neighbours(const TransitionTable& table, std::int32_t class_count,
                                             NeighbourClass from, NeighbourClass to1,
                                             NeighbourClass to2, NeighbourClass to3);

// Each neighbour routine multiplies left to right in double, keeps the running
// total, divides it by a strictly positive total or else gives the zero
// distribution. A factor whose code or lag lies outside the table (the failure
// code 11 with ten classes, a lag beyond the table) is 0.0.

// F(1..K) of the visited cell from its neighbours, read in working_grid: the
// first found sector (east, north, west, south) is the from neighbour.
ClassDistribution conditional_distribution(const SimulationParameters& parameters,
                                           const TransitionTable& table,
                                           const CategoryGrid& working_grid,
                                           std::int32_t visit_column, std::int32_t visit_row,
                                           const NeighbourSet& neighbours);

// F(1..K) from the engine's weights of a visit's neighbours
// (visit_class_weights), normalised as the routines above normalise.
ClassDistribution visit_distribution(const TransitionRows& rows, const VisitNeighbours& neighbours);

// Writes the drawn code into the cell of the raster and of the occupancy.
void set_cell_class(CategoryGrid& working_grid, OccupancyMap& occupancy, std::int32_t visit_column,
                    std::int32_t visit_row, std::int32_t code);

// The four sectors' neighbours as the engine's visit search finds them, in
// the map's own layout.
NeighbourSet search_neighbours(const OccupancyMap& occupancy, const SearchBounds& bounds,
                               std::int32_t visit_column, std::int32_t visit_row);

}  // namespace catfield
