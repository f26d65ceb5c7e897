// Ring-by-ring sector search. The near rings are read in the bordered byte
// map, all candidates of a sector at once; beyond them the search runs over
// the occupancy bitsets. Each ring's two edges are straight runs of one row or
// one column, so an edge is searched for its first informed cell a 64-cell
// word at a time; the candidate order is kept by taking the lower k of the
// two edges, the edge D along the axis on a tie.
#include "engine/neighbour_search.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstddef>

#include "engine/memory_request.h"
#include "engine/neighbour_search_body.h"

namespace catfield {

using neighbour_search_detail::NEAR_WALK;
using neighbour_search_detail::offset_of;
using neighbour_search_detail::ring_hits_in;
using neighbour_search_detail::RingStep;
using neighbour_search_detail::walk_next_rings;

namespace {

// The lowest k in k_first..k_last (0 <= k_first) whose cell, at bit
// origin + direction * k of the line, is informed; -1 when none is.
template <std::int32_t DIRECTION>
std::int32_t first_informed(const OccupancyLine& line, std::int32_t origin, std::int32_t k_first,
                            std::int32_t k_last) {
  if (k_first > k_last) return -1;
  if constexpr (DIRECTION > 0) {
    const std::int32_t bit = find_first_set(line, origin + k_first, origin + k_last);
    return bit < 0 ? -1 : bit - origin;
  } else {
    const std::int32_t bit = find_last_set(line, origin - k_last, origin - k_first);
    return bit < 0 ? -1 : origin - bit;
  }
}

// One edge of the rings of a sector: the cells whose `fixed` coordinate is
// the visited cell's plus D * fixed_step, and whose varying coordinate is the
// visited cell's plus k * direction. A vertical edge is a run of one column.
struct RingEdge {
  bool vertical;
  std::int32_t fixed_step;
  std::int32_t direction;
};

// The ring walk of one sector from ring first_ring on, over the bitsets. In
// ring D, edge A holds the cells D along the axis and k = 0..D to the side
// (the axis cell at k = 0, the diagonal at k = D), edge B those D to the side
// and k = 1..D-1 along the axis. The walk meets A_0, A_1, B_1, A_2, B_2, ...,
// so the cell taken is the lowest k of the two edges, A on a tie.
template <std::size_t SECTOR>
SectorNeighbour walk_sector(const OccupancyMap& occupancy, const SearchBounds& bounds,
                            std::int32_t visit_column, std::int32_t visit_row,
                            std::int32_t first_ring) {
  constexpr CellStep AXIS = SECTOR_STEPS[SECTOR].axis;
  constexpr CellStep SIDE = SECTOR_STEPS[SECTOR].side;
  constexpr RingEdge EDGE_A{SIDE.column_step == 0,
                            SIDE.column_step == 0 ? AXIS.column_step : AXIS.row_step,
                            SIDE.column_step == 0 ? SIDE.row_step : SIDE.column_step};
  constexpr RingEdge EDGE_B{AXIS.column_step == 0,
                            AXIS.column_step == 0 ? SIDE.column_step : SIDE.row_step,
                            AXIS.column_step == 0 ? AXIS.row_step : AXIS.column_step};
  // Fixed and varying coordinate of the visited cell for each edge, their
  // limits, and how far k may go before the varying coordinate leaves the raster.
  const auto coordinates = [&](const RingEdge& edge, std::int32_t& fixed, std::int32_t& varying,
                               std::int32_t& fixed_limit, std::int32_t& k_clip) {
    fixed = edge.vertical ? visit_column : visit_row;
    varying = edge.vertical ? visit_row : visit_column;
    fixed_limit = edge.vertical ? bounds.columns : bounds.rows;
    const std::int32_t varying_limit = edge.vertical ? bounds.rows : bounds.columns;
    k_clip = edge.direction > 0 ? varying_limit - varying : varying - 1;
  };
  std::int32_t fixed_a = 0;
  std::int32_t varying_a = 0;
  std::int32_t fixed_limit_a = 0;
  std::int32_t clip_a = 0;
  std::int32_t fixed_b = 0;
  std::int32_t varying_b = 0;
  std::int32_t fixed_limit_b = 0;
  std::int32_t clip_b = 0;
  coordinates(EDGE_A, fixed_a, varying_a, fixed_limit_a, clip_a);
  coordinates(EDGE_B, fixed_b, varying_b, fixed_limit_b, clip_b);
  const auto line_of = [&](const RingEdge& edge, std::int32_t fixed) {
    return edge.vertical ? occupancy.column_line(fixed) : occupancy.row_line(fixed);
  };
  const auto cell = [&](const RingEdge& edge, std::int32_t fixed, std::int32_t varying,
                        std::int32_t k) -> SectorNeighbour {
    const std::int32_t along = varying + k * edge.direction;
    return edge.vertical ? SectorNeighbour{1, fixed, along} : SectorNeighbour{1, along, fixed};
  };

  const std::int32_t radius = bounds.radius;
  const std::int64_t radius_squared = std::int64_t{radius} * radius;
  // Largest side offset k with D^2 + k^2 < R^2; it only shrinks as D grows.
  std::int64_t side_reach = std::int64_t{radius} - 1;
  for (std::int32_t ring = first_ring; ring <= radius; ++ring) {
    const std::int64_t ring_squared = std::int64_t{ring} * ring;
    while (side_reach > 0 && ring_squared + side_reach * side_reach >= radius_squared) {
      --side_reach;
    }
    const auto reach = static_cast<std::int32_t>(side_reach);
    const std::int32_t line_a = fixed_a + ring * EDGE_A.fixed_step;
    const std::int32_t line_b = fixed_b + ring * EDGE_B.fixed_step;
    const bool inside_a = line_a >= 1 && line_a <= fixed_limit_a;
    const bool inside_b = line_b >= 1 && line_b <= fixed_limit_b;
    // Both edges only move away from the raster ring by ring, and the reach
    // only shrinks: once neither can hold a candidate, no later ring can.
    // Without edge A, edge B's k stops at the reach and at the raster's edge
    // along the axis: a cell on that edge has no cell in the sector at all,
    // and its walk ends at once instead of running to the radius (measured:
    // such walks were 1,903 of typical_500's 18,722 but 29,791 of its 61,234
    // rings, and 412,640 of no_known_500_r300's 689,294; 50.6 -> 48.3 ns a
    // visit there, typical_500 unchanged).
    if (!inside_a && (!inside_b || std::min(reach, clip_b) < 1)) break;
    std::int32_t k_a = -1;
    if (inside_a) {
      k_a = first_informed<EDGE_A.direction>(line_of(EDGE_A, line_a), varying_a - 1, 0,
                                             std::min({ring, reach, clip_a}));
      if (k_a == 0) return cell(EDGE_A, line_a, varying_a, 0);
    }
    if (inside_b) {
      const std::int32_t k_last = std::min({ring - 1, reach, clip_b, k_a > 0 ? k_a - 1 : ring - 1});
      const std::int32_t k_b =
          first_informed<EDGE_B.direction>(line_of(EDGE_B, line_b), varying_b - 1, 1, k_last);
      if (k_b > 0) return cell(EDGE_B, line_b, varying_b, k_b);
    }
    if (k_a > 0) return cell(EDGE_A, line_a, varying_a, k_a);
  }
  return {0, -1, -1};
}

}  // namespace

void prepare_search_tables(SearchTables& tables, std::int32_t radius, std::int32_t code_stride,
                           const LagRule& rule) {
  if (tables.prepared && tables.prepared_radius == radius &&
      tables.prepared_stride == code_stride && tables.prepared_rule == rule) {
    return;
  }
  if (rule.anisotropic) {
    fill_anisotropic_lag_table(tables.lags, radius, rule.anisotropy, rule.ceiling);
  } else {
    fill_lag_table(tables.lags, radius);
  }
  const std::int64_t radius_squared = std::int64_t{radius} * radius;
  tables.near_accepted = 0;
  for (std::size_t i = 0; i < NEAR_WALK.size(); ++i) {
    const RingStep step = NEAR_WALK[i];
    const std::int32_t ring = std::max(step.along, step.aside);
    const std::int64_t square =
        std::int64_t{step.along} * step.along + std::int64_t{step.aside} * step.aside;
    if (ring <= radius && (step.aside == 0 || square < radius_squared)) {
      tables.near_accepted |= std::uint32_t{1} << i;
    }
    for (std::size_t sector = 0; sector < SECTOR_STEPS.size(); ++sector) {
      const CellStep dc_dr = offset_of(sector, step);
      tables.near[sector][i] = {
          dc_dr.row_step * code_stride + dc_dr.column_step,
          static_cast<std::int8_t>(dc_dr.column_step), static_cast<std::int8_t>(dc_dr.row_step),
          static_cast<std::int16_t>(lag_of_offset(tables.lags, dc_dr.column_step, dc_dr.row_step))};
    }
  }
  tables.prepared = true;
  tables.prepared_radius = radius;
  tables.prepared_stride = code_stride;
  tables.prepared_rule = rule;
}

namespace {

// Asks for the words of the straight run of `length` + 1 cells from
// (column, row) by `step`, clipped to the raster: one row's or one column's
// bits, at most 21 cells, so at most two words of one line.
void prefetch_run(const OccupancyMap& occupancy, const SearchBounds& bounds, std::int32_t column,
                  std::int32_t row, CellStep step, std::int32_t length) {
  const bool vertical = step.column_step == 0;
  const std::int32_t fixed = vertical ? column : row;
  const std::int32_t fixed_limit = vertical ? bounds.columns : bounds.rows;
  if (fixed < 1 || fixed > fixed_limit) return;
  const std::int32_t start = vertical ? row : column;
  const std::int32_t end = start + length * (vertical ? step.row_step : step.column_step);
  const std::int32_t limit = vertical ? bounds.rows : bounds.columns;
  const std::int32_t low = std::clamp(std::min(start, end), 1, limit);
  const std::int32_t high = std::clamp(std::max(start, end), 1, limit);
  const OccupancyLine line = vertical ? occupancy.column_line(fixed) : occupancy.row_line(fixed);
  request_line(line + (low - 1) / OCCUPANCY_WORD_BITS);
  request_line(line + (high - 1) / OCCUPANCY_WORD_BITS);
}

}  // namespace

SectorNeighbour neighbour_search_detail::walk_next_rings(std::size_t sector,
                                                         const OccupancyMap& occupancy,
                                                         const SearchBounds& bounds,
                                                         std::int32_t visit_column,
                                                         std::int32_t visit_row) {
  switch (sector) {
    case SECTOR_EAST:
      return walk_sector<0>(occupancy, bounds, visit_column, visit_row, NEAR_RINGS + 1);
    case SECTOR_NORTH:
      return walk_sector<1>(occupancy, bounds, visit_column, visit_row, NEAR_RINGS + 1);
    case SECTOR_WEST:
      return walk_sector<2>(occupancy, bounds, visit_column, visit_row, NEAR_RINGS + 1);
    default:
      return walk_sector<3>(occupancy, bounds, visit_column, visit_row, NEAR_RINGS + 1);
  }
}

template <CodeMapLayout LAYOUT>
VisitNeighbours search_visit_neighbours(const OccupancyMap& occupancy, const SearchTables& tables,
                                        const SearchBounds& bounds, std::int32_t visit_column,
                                        std::int32_t visit_row, const NearRingHits* given_hits,
                                        const FarNeighbours* far) {
  return neighbour_search_detail::search_neighbours_inline<LAYOUT>(
      occupancy, tables, bounds, visit_column, visit_row, given_hits, far);
}

template <CodeMapLayout LAYOUT>
NearRingHits near_ring_hits(const OccupancyMap& occupancy, const SearchTables& tables,
                            std::int32_t visit_column, std::int32_t visit_row) {
  assert(occupancy.layout == LAYOUT && "map of another layout");
  return ring_hits_in<LAYOUT>(occupancy, tables, visit_column, visit_row);
}

std::uint32_t prefetch_next_rings(const OccupancyMap& occupancy, const SearchBounds& bounds,
                                  std::int32_t visit_column, std::int32_t visit_row,
                                  const NearRingHits& hits, std::int32_t ring_count) {
  if (bounds.radius <= NEAR_RINGS) return 0;
  const std::int32_t last_ring = std::min(bounds.radius, NEAR_RINGS + ring_count);
  std::uint32_t walked = 0;
  for (std::size_t sector = 0; sector < SECTOR_STEPS.size(); ++sector) {
    if (hits[sector] != 0) continue;
    walked |= 1U << sector;
    const CellStep axis = SECTOR_STEPS[sector].axis;
    const CellStep side = SECTOR_STEPS[sector].side;
    for (std::int32_t ring = NEAR_RINGS + 1; ring <= last_ring; ++ring) {
      // Edge A: D along the axis, 0..D to the side; edge B: D to the side,
      // 1..D-1 along the axis.
      prefetch_run(occupancy, bounds, visit_column + ring * axis.column_step,
                   visit_row + ring * axis.row_step, side, ring);
      prefetch_run(occupancy, bounds, visit_column + ring * side.column_step + axis.column_step,
                   visit_row + ring * side.row_step + axis.row_step, axis, ring - 2);
    }
  }
  return walked;
}

template <CodeMapLayout LAYOUT>
FarNeighbours prefetch_far_codes(const OccupancyMap& occupancy, const SearchBounds& bounds,
                                 std::int32_t visit_column, std::int32_t visit_row,
                                 std::uint32_t sectors) {
  FarNeighbours found{};
  for (std::size_t sector = 0; sector < SECTOR_STEPS.size(); ++sector) {
    found[sector] = {0, -1, -1};
    if ((sectors >> sector & 1U) == 0) continue;
    const SectorNeighbour far = walk_next_rings(sector, occupancy, bounds, visit_column, visit_row);
    found[sector] = far;
    if (far.found != 0) {
      request_line(occupancy.map_codes.data() +
                   code_index_in<LAYOUT>(occupancy, far.column, far.row));
    }
  }
  return found;
}

template VisitNeighbours search_visit_neighbours<CodeMapLayout::rows>(
    const OccupancyMap&, const SearchTables&, const SearchBounds&, std::int32_t, std::int32_t,
    const NearRingHits*, const FarNeighbours*);
template VisitNeighbours search_visit_neighbours<CodeMapLayout::tiles>(
    const OccupancyMap&, const SearchTables&, const SearchBounds&, std::int32_t, std::int32_t,
    const NearRingHits*, const FarNeighbours*);
template NearRingHits near_ring_hits<CodeMapLayout::rows>(const OccupancyMap&, const SearchTables&,
                                                          std::int32_t, std::int32_t);
template NearRingHits near_ring_hits<CodeMapLayout::tiles>(const OccupancyMap&, const SearchTables&,
                                                           std::int32_t, std::int32_t);
template FarNeighbours prefetch_far_codes<CodeMapLayout::rows>(const OccupancyMap&,
                                                               const SearchBounds&, std::int32_t,
                                                               std::int32_t, std::uint32_t);
template FarNeighbours prefetch_far_codes<CodeMapLayout::tiles>(const OccupancyMap&,
                                                                const SearchBounds&, std::int32_t,
                                                                std::int32_t, std::uint32_t);

}  // namespace catfield
