// Ring-by-ring sector search over the occupancy bitsets. Each ring's two edges
// are straight runs of one row or one column, so an edge is searched for its
// first informed cell a 64-cell word at a time; the candidate order is kept by
// taking the lower k of the two edges, the edge D along the axis on a tie.
#include "engine/neighbour_search.h"

#include <algorithm>
#include <cstddef>

namespace catfield {
namespace {

bool inside(const SearchBounds& bounds, std::int32_t column, std::int32_t row) {
  return column >= 1 && column <= bounds.columns && row >= 1 && row <= bounds.rows;
}

bool informed_at(const OccupancyMap& occupancy, std::int32_t column, std::int32_t row) {
  const OccupancyLine line = occupancy.row_line(row);
  return (line[static_cast<std::size_t>((column - 1) / OCCUPANCY_WORD_BITS)] >>
              static_cast<unsigned>((column - 1) % OCCUPANCY_WORD_BITS) &
          1U) != 0;
}

// The straight run of cells start + (k - 1) * step for k = 1..count, cut to
// the raster: the cells k_first..k_last lie inside (none when k_first > k_last).
struct EdgeRun {
  bool horizontal;
  std::int32_t fixed;      // the row of a horizontal run, the column of a vertical one
  std::int32_t start;      // the varying coordinate at k = 1
  std::int32_t direction;  // +1 or -1 along the varying coordinate
  std::int32_t k_first;
  std::int32_t k_last;
};

EdgeRun clip_edge(const SearchBounds& bounds, std::int32_t start_column, std::int32_t start_row,
                  CellStep step, std::int32_t count) {
  EdgeRun run{};
  run.horizontal = step.row_step == 0;
  run.fixed = run.horizontal ? start_row : start_column;
  run.start = run.horizontal ? start_column : start_row;
  run.direction = run.horizontal ? step.column_step : step.row_step;
  const std::int32_t fixed_limit = run.horizontal ? bounds.rows : bounds.columns;
  const std::int32_t limit = run.horizontal ? bounds.columns : bounds.rows;
  run.k_first = 1;
  run.k_last = count;
  if (run.fixed < 1 || run.fixed > fixed_limit) {
    run.k_last = 0;
    return run;
  }
  // Varying coordinate start + (k - 1) * direction must lie in 1..limit.
  if (run.direction > 0) {
    run.k_first = std::max(run.k_first, 2 - run.start);
    run.k_last = std::min(run.k_last, limit - run.start + 1);
  } else {
    run.k_first = std::max(run.k_first, run.start - limit + 1);
    run.k_last = std::min(run.k_last, run.start);
  }
  return run;
}

// The lowest k of the run (within k_first..min(k_last, k_limit)) whose cell is
// informed, or 0.
std::int32_t first_informed(const OccupancyMap& occupancy, const EdgeRun& run,
                            std::int32_t k_limit) {
  const std::int32_t k_last = std::min(run.k_last, k_limit);
  if (run.k_first > k_last) return 0;
  const OccupancyLine line =
      run.horizontal ? occupancy.row_line(run.fixed) : occupancy.column_line(run.fixed);
  // Bit index of cell k is start + (k - 1) * direction - 1.
  const std::int32_t bit_first = run.start + (run.k_first - 1) * run.direction - 1;
  const std::int32_t bit_last = run.start + (k_last - 1) * run.direction - 1;
  if (run.direction > 0) {
    const std::int32_t bit = find_first_set(line, bit_first, bit_last);
    return bit < 0 ? 0 : bit + 1 - run.start + 1;
  }
  const std::int32_t bit = find_last_set(line, bit_last, bit_first);
  return bit < 0 ? 0 : run.start - (bit + 1) + 1;
}

}  // namespace

SectorNeighbour sector_search(const OccupancyMap& occupancy, const SearchBounds& bounds,
                              CellStep axis_step, CellStep side_step, std::int32_t visit_column,
                              std::int32_t visit_row) {
  SectorNeighbour result{0, -1, -1};
  const std::int32_t radius = bounds.radius;
  const std::int64_t radius_squared = std::int64_t{radius} * radius;
  // Largest side offset k with D^2 + k^2 < R^2; it only shrinks as D grows.
  std::int64_t side_reach = std::int64_t{radius} - 1;
  for (std::int32_t ring = 1; ring <= radius; ++ring) {
    const std::int64_t ring_squared = std::int64_t{ring} * ring;
    while (side_reach > 0 && ring_squared + side_reach * side_reach >= radius_squared) {
      --side_reach;
    }
    const std::int32_t axis_column = visit_column + ring * axis_step.column_step;
    const std::int32_t axis_row = visit_row + ring * axis_step.row_step;
    const bool axis_inside = inside(bounds, axis_column, axis_row);
    // Past the raster the axis ray never comes back, and no later ring has an
    // off-axis cell within the radius.
    if (!axis_inside && side_reach == 0) break;
    if (axis_inside && informed_at(occupancy, axis_column, axis_row)) {
      return {1, axis_column, axis_row};
    }
    // Edge A: D along the axis, k = 1..D to the side. Edge B: D to the side,
    // k = 1..D-1 along the axis. Candidate order is A1, B1, A2, B2, ..., AD.
    const EdgeRun edge_a = clip_edge(bounds, axis_column + side_step.column_step,
                                     axis_row + side_step.row_step, side_step, ring);
    const EdgeRun edge_b =
        clip_edge(bounds, visit_column + axis_step.column_step + ring * side_step.column_step,
                  visit_row + axis_step.row_step + ring * side_step.row_step, axis_step, ring - 1);
    if (!axis_inside && edge_a.k_first > edge_a.k_last && edge_b.k_first > edge_b.k_last) {
      break;  // the whole ring lies outside the raster, and so do all later ones
    }
    const auto reach = static_cast<std::int32_t>(side_reach);
    const std::int32_t k_a = first_informed(occupancy, edge_a, reach);
    const std::int32_t k_b = first_informed(occupancy, edge_b, k_a == 0 ? reach : k_a - 1);
    if (k_b != 0) {
      return {1, visit_column + k_b * axis_step.column_step + ring * side_step.column_step,
              visit_row + k_b * axis_step.row_step + ring * side_step.row_step};
    }
    if (k_a != 0) {
      return {1, axis_column + k_a * side_step.column_step, axis_row + k_a * side_step.row_step};
    }
  }
  return result;
}

NeighbourSet search_neighbours(const OccupancyMap& occupancy, const SearchBounds& bounds,
                               std::int32_t visit_column, std::int32_t visit_row) {
  NeighbourSet neighbours{};
  neighbours.found_count = 0;
  for (std::size_t sector = 0; sector < SECTOR_STEPS.size(); ++sector) {
    neighbours.sectors[sector] = sector_search(occupancy, bounds, SECTOR_STEPS[sector].axis,
                                               SECTOR_STEPS[sector].side, visit_column, visit_row);
    neighbours.found_count += neighbours.sectors[sector].found;
  }
  return neighbours;
}

}  // namespace catfield
