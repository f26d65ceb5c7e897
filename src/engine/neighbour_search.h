// The four-sector neighbour search: for the visited cell, the first informed
// cell of each quarter-plane sector met ring by ring out to the search radius.
#pragma once

#include <array>
#include <cstdint>

#include "engine/lag_table.h"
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

// A found neighbour as the distribution sees it: its code and its lag. The
// visit loop's search gives the code as the byte map holds it (map_code_of),
// which keeps every code that has transition probabilities.
struct NeighbourClass {
  std::int32_t code;
  std::int32_t lag;
};

// The neighbours of one visit as the visit loop needs them: the NeighbourSet,
// and the code and lag of each found sector, in search order, at
// classes[0..found_count-1].
struct VisitNeighbours {
  NeighbourSet set;
  std::array<NeighbourClass, SECTOR_COUNT> classes;
};

// The found neighbours of one visit by sector: bit s of found_mask is set
// where sector s found a cell, whose code and lag are then by_sector[s]
// ({0, 0} where it found none).
struct SectorClasses {
  std::array<NeighbourClass, SECTOR_COUNT> by_sector;
  std::uint32_t found_mask;
};

// A candidate cell of the near rings of a sector: its offset from the
// visited cell, the same offset in the bordered byte map, and its lag.
struct NearCandidate {
  std::int32_t code_offset;
  std::int8_t column_offset;
  std::int8_t row_offset;
  std::int16_t lag;
};

// Ring D of a sector has 2D candidates; the near rings are rings 1..NEAR_RINGS,
// read in the byte map.
inline constexpr std::int32_t NEAR_CANDIDATES = NEAR_RINGS * (NEAR_RINGS + 1);

// For each sector, every candidate of the near rings in the order of the
// ring walk, with near_accepted marking (bit i for candidate i) those that the
// radius admits: rings up to the radius, and off the axis only the cells
// strictly nearer than it. The same bits serve all four sectors, which are
// turns of one another. lags gives the lag of a cell found beyond them.
struct SearchTables {
  std::array<std::array<NearCandidate, NEAR_CANDIDATES>, SECTOR_COUNT> near;
  std::uint32_t near_accepted;
  LagTable lags;
  bool prepared;  // for prepared_radius, prepared_stride and prepared_rule
  std::int32_t prepared_radius;
  std::int32_t prepared_stride;
  LagRule prepared_rule;
};

// Makes the tables ready for this radius, byte-map stride (code_stride of
// the occupancy map) and lag rule (isotropic when not given); nothing is
// redone when they already are. The sectors stay the four quarter-planes of
// the raster under any rule: only the lags of the cells found change.
void prepare_search_tables(SearchTables& tables, std::int32_t radius, std::int32_t code_stride,
                           const LagRule& rule = {});

// For each sector, the candidates of its near rings around the cell that
// are informed and admitted, as bits of the ring walk (bit i for candidate
// i): the first part of a visit's search. They change only when a cell
// within NEAR_RINGS of the visited one (in both directions) does.
using NearRingHits = std::array<std::uint32_t, SECTOR_COUNT>;

// The cell that the walk beyond the near rings finds in each sector
// (found 0 and (-1, -1) where it finds none, or was not run).
using FarNeighbours = std::array<SectorNeighbour, SECTOR_COUNT>;

// The search of every sector of cell (visit_column, visit_row), for rings
// D = 1..radius the axis cell, then for k = 1..D the cell D along the axis
// and k to the side followed by its mirror k along and D to the side; each
// sector takes the first informed cell inside the raster that lies on the
// axis or strictly nearer than the radius, with its code and lag. The
// informed cells of the square of the near rings are read from the byte
// map a row at a time, each sector takes the first of its candidates among
// them, and walks on from the next ring over the bitsets only when they
// hold none. The tables must be prepared for bounds.radius and the map's
// code_stride, and the map laid out as LAYOUT.
// With `hits` given, they must be the near_ring_hits of the map as it is
// now; with `far` given, each sector without a hit takes its cell from
// there instead of walking: it must hold the walks of the map as it is now
// for every such sector. Both serve a look-ahead that found them earlier.
template <CodeMapLayout LAYOUT>
VisitNeighbours search_visit_neighbours(const OccupancyMap& occupancy, const SearchTables& tables,
                                        const SearchBounds& bounds, std::int32_t visit_column,
                                        std::int32_t visit_row, const NearRingHits* hits = nullptr,
                                        const FarNeighbours* far = nullptr);

// The near rings' hits of the cell in a map laid out as LAYOUT.
template <CodeMapLayout LAYOUT>
NearRingHits near_ring_hits(const OccupancyMap& occupancy, const SearchTables& tables,
                            std::int32_t visit_column, std::int32_t visit_row);

// Asks for the occupancy words that the walk beyond the near rings would
// read around (visit_column, visit_row) over its next ring_count rings, for
// each sector whose near rings hold no informed cell (no hit in `hits`, the
// near_ring_hits of the map as it is now), and gives those sectors (bit s
// for sector s). Only a request: nothing is changed and no result depends
// on it.
std::uint32_t prefetch_next_rings(const OccupancyMap& occupancy, const SearchBounds& bounds,
                                  std::int32_t visit_column, std::int32_t visit_row,
                                  const NearRingHits& hits, std::int32_t ring_count);

// Walks beyond the near rings around (visit_column, visit_row) in each of
// the sectors given (bit s for sector s, as prefetch_next_rings gives them),
// asks for the byte map line of each cell found, which holds the
// neighbour's code, and gives those cells (none for the other sectors). The
// walk reads the occupancy words that prefetch_next_rings asks for. The
// request changes nothing, so sectors given a few visits early serve.
template <CodeMapLayout LAYOUT>
FarNeighbours prefetch_far_codes(const OccupancyMap& occupancy, const SearchBounds& bounds,
                                 std::int32_t visit_column, std::int32_t visit_row,
                                 std::uint32_t sectors);

// Both layouts are compiled once, in the search's own file.
extern template VisitNeighbours search_visit_neighbours<CodeMapLayout::rows>(
    const OccupancyMap&, const SearchTables&, const SearchBounds&, std::int32_t, std::int32_t,
    const NearRingHits*, const FarNeighbours*);
extern template VisitNeighbours search_visit_neighbours<CodeMapLayout::tiles>(
    const OccupancyMap&, const SearchTables&, const SearchBounds&, std::int32_t, std::int32_t,
    const NearRingHits*, const FarNeighbours*);
extern template NearRingHits near_ring_hits<CodeMapLayout::rows>(const OccupancyMap&,
                                                                 const SearchTables&, std::int32_t,
                                                                 std::int32_t);
extern template NearRingHits near_ring_hits<CodeMapLayout::tiles>(const OccupancyMap&,
                                                                  const SearchTables&, std::int32_t,
                                                                  std::int32_t);
extern template FarNeighbours prefetch_far_codes<CodeMapLayout::rows>(const OccupancyMap&,
                                                                      const SearchBounds&,
                                                                      std::int32_t, std::int32_t,
                                                                      std::uint32_t);
extern template FarNeighbours prefetch_far_codes<CodeMapLayout::tiles>(const OccupancyMap&,
                                                                       const SearchBounds&,
                                                                       std::int32_t, std::int32_t,
                                                                       std::uint32_t);

}  // namespace catfield
