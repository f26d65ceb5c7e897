// The four-sector neighbour search: for the visited cell, the first informed
// cell of each quarter-plane sector met ring by ring out to the search radius.
#pragma once

#include <array>
#include <cstdint>

#include "engine/occupancy_map.h"

namespace catfield {

// A unit step on the raster: +1 column is east, -1 row is north.
struct CellStep {
  std::int32_t column_step;
  std::int32_t row_step;
};

// The raster region a search may look at, and the search radius in cells.
struct SearchBounds {
  std::int32_t columns;
  std::int32_t rows;
  std::int32_t radius;
};

// One sector's result: found 1 with the neighbour's position, or 0 and (-1, -1).
struct SectorNeighbour {
  std::int32_t found;
  std::int32_t column;
  std::int32_t row;
};

inline constexpr std::int32_t SECTOR_COUNT = 4;
inline constexpr std::int32_t SECTOR_EAST = 0;
inline constexpr std::int32_t SECTOR_NORTH = 1;
inline constexpr std::int32_t SECTOR_WEST = 2;
inline constexpr std::int32_t SECTOR_SOUTH = 3;

// The sectors in search order; a sector's side step is the next one's axis step.
struct SectorSteps {
  CellStep axis;
  CellStep side;
};
inline constexpr std::array<SectorSteps, SECTOR_COUNT> SECTOR_STEPS{{
    {{1, 0}, {0, -1}},   // east
    {{0, -1}, {-1, 0}},  // north
    {{-1, 0}, {0, 1}},   // west
    {{0, 1}, {1, 0}},    // south
}};

// The neighbours of one visit, sectors in the order east, north, west, south.
struct NeighbourSet {
  std::array<SectorNeighbour, SECTOR_COUNT> sectors;
  std::int32_t found_count;
};

// Searches one sector of cell (visit_column, visit_row): for rings D = 1..radius
// the axis cell, then for k = 1..D the cell D along the axis and k to the side
// followed by its mirror k along and D to the side. Accepts the first informed
// cell inside the raster that is on the axis or strictly nearer than the radius.
SectorNeighbour sector_search(const OccupancyMap& occupancy, const SearchBounds& bounds,
                              CellStep axis_step, CellStep side_step, std::int32_t visit_column,
                              std::int32_t visit_row);

// Runs the four sector searches around the visited cell.
NeighbourSet search_neighbours(const OccupancyMap& occupancy, const SearchBounds& bounds,
                               std::int32_t visit_column, std::int32_t visit_row);

}  // namespace catfield
