// Ring-by-ring sector search. The first rings are read in the bordered byte
// map through a table of candidate offsets; beyond them the search runs over
// the occupancy bitsets. Each ring's two edges
// are straight runs of one row or one column, so an edge is searched for its
// first informed cell a 64-cell word at a time; the candidate order is kept by
// taking the lower k of the two edges, the edge D along the axis on a tie.
#include "engine/neighbour_search.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstddef>

#include "engine/conditional_distribution.h"

namespace catfield {
namespace {

bool inside(const SearchBounds& bounds, std::int32_t column, std::int32_t row) {
  return column >= 1 && column <= bounds.columns && row >= 1 && row <= bounds.rows;
}

bool informed_at(const OccupancyMap& occupancy, std::int32_t column, std::int32_t row) {
  const OccupancyLine& line = occupancy.row_lines[static_cast<std::size_t>(row - 1)];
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
  const OccupancyLine& line = run.horizontal
                                  ? occupancy.row_lines[static_cast<std::size_t>(run.fixed - 1)]
                                  : occupancy.column_lines[static_cast<std::size_t>(run.fixed - 1)];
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

// A candidate of the first rings: `along` steps along the sector's axis and
// `aside` steps to its side.
struct RingStep {
  std::int32_t along;
  std::int32_t aside;
};

// The candidates of rings 1..NEAR_RINGS in the order of the ring walk.
constexpr std::array<RingStep, NEAR_CANDIDATES> NEAR_WALK = [] {
  std::array<RingStep, NEAR_CANDIDATES> walk{};
  std::size_t i = 0;
  for (std::int32_t ring = 1; ring <= NEAR_RINGS; ++ring) {
    walk[i++] = {ring, 0};
    for (std::int32_t k = 1; k <= ring; ++k) {
      walk[i++] = {ring, k};
      if (k < ring) walk[i++] = {k, ring};
    }
  }
  return walk;
}();

// The offset (dc, dr) of a candidate in a sector.
constexpr CellStep offset_of(std::size_t sector, RingStep step) {
  const SectorSteps& steps = SECTOR_STEPS[sector];
  return {step.along * steps.axis.column_step + step.aside * steps.side.column_step,
          step.along * steps.axis.row_step + step.aside * steps.side.row_step};
}

// The square of the first rings, 2 * NEAR_RINGS + 1 cells a side; its rows
// are numbered 0 (dr = -NEAR_RINGS) upward.
inline constexpr std::int32_t NEAR_SQUARE = 2 * NEAR_RINGS + 1;
static_assert(NEAR_SQUARE <= 8, "a row of the square must fit in one 8-byte word");
static_assert(NEAR_CANDIDATES <= 32, "the candidates of a sector must fit in 32 bits");

// The part of the square a sector covers: rows first_row..last_row, and the
// NEAR_RINGS + 1 columns from dc = column_shift - NEAR_RINGS.
struct NearSpan {
  std::int32_t first_row;
  std::int32_t last_row;
  std::uint32_t column_shift;
};
inline constexpr std::uint32_t NEAR_PATTERN_MASK = (1U << (NEAR_RINGS + 1)) - 1U;

constexpr std::array<NearSpan, SECTOR_COUNT> NEAR_SPANS = [] {
  std::array<NearSpan, SECTOR_COUNT> spans{};
  for (std::size_t sector = 0; sector < spans.size(); ++sector) {
    std::int32_t first_row = NEAR_SQUARE;
    std::int32_t last_row = -1;
    std::int32_t first_column = NEAR_RINGS;
    for (const RingStep step : NEAR_WALK) {
      const CellStep offset = offset_of(sector, step);
      first_row = std::min(first_row, offset.row_step + NEAR_RINGS);
      last_row = std::max(last_row, offset.row_step + NEAR_RINGS);
      first_column = std::min(first_column, offset.column_step);
    }
    spans[sector] = {first_row, last_row, static_cast<std::uint32_t>(first_column + NEAR_RINGS)};
  }
  return spans;
}();

// For a sector, a row of the square and the informed cells of the sector's
// columns in that row (bit b for the span's column b), the bits of the
// sector's candidates among them (bit i for candidate i of the walk).
using NearRowTable = std::array<std::array<std::uint32_t, NEAR_PATTERN_MASK + 1>, NEAR_SQUARE>;
constexpr std::array<NearRowTable, SECTOR_COUNT> NEAR_ROW_CANDIDATES = [] {
  std::array<NearRowTable, SECTOR_COUNT> tables{};
  for (std::size_t sector = 0; sector < tables.size(); ++sector) {
    for (std::size_t i = 0; i < NEAR_WALK.size(); ++i) {
      const CellStep offset = offset_of(sector, NEAR_WALK[i]);
      const auto row = static_cast<std::size_t>(offset.row_step + NEAR_RINGS);
      const auto column = static_cast<std::uint32_t>(offset.column_step + NEAR_RINGS) -
                          NEAR_SPANS[sector].column_shift;
      for (std::uint32_t pattern = 0; pattern <= NEAR_PATTERN_MASK; ++pattern) {
        if ((pattern >> column & 1U) != 0) tables[sector][row][pattern] |= std::uint32_t{1} << i;
      }
    }
  }
  return tables;
}();

// The informed cells among the 8 bytes from `first` on, bit j for byte j.
// The slots of the byte map are 0 to NO_TABLE_CODE, so adding 0x7F to a byte
// sets its high bit exactly when it is not 0, without a carry into the next.
std::uint32_t informed_columns(const std::int8_t* first) {
  std::uint64_t word = 0;
  for (std::size_t b = 0; b < 8; ++b) {
    word |= std::uint64_t{static_cast<std::uint8_t>(first[b])} << (8U * b);
  }
  const std::uint64_t high = (word + 0x7F7F7F7F7F7F7F7FU) & 0x8080808080808080U;
  // Gathers the eight high bits into the top byte, byte j's to bit 56 + j.
  return static_cast<std::uint32_t>(((high >> 7U) * 0x0102040810204080U) >> 56U);
}
static_assert(NO_TABLE_CODE < 0x80, "table slots must leave the high bit of a byte clear");

}  // namespace

void prepare_search_tables(SearchTables& tables, std::int32_t radius, std::int32_t code_stride) {
  if (tables.prepared && tables.prepared_radius == radius && tables.prepared_stride == code_stride) {
    return;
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
      tables.near[sector][i] = {dc_dr.row_step * code_stride + dc_dr.column_step,
                                static_cast<std::int8_t>(dc_dr.column_step),
                                static_cast<std::int8_t>(dc_dr.row_step),
                                static_cast<std::int16_t>(
                                    integer_lag(dc_dr.column_step, dc_dr.row_step, 0, 0))};
    }
  }
  fill_lag_table(tables.lags, radius);
  tables.prepared = true;
  tables.prepared_radius = radius;
  tables.prepared_stride = code_stride;
}

SectorNeighbour sector_search(const OccupancyMap& occupancy, const SearchBounds& bounds,
                              CellStep axis_step, CellStep side_step, std::int32_t visit_column,
                              std::int32_t visit_row) {
  return sector_search_from(occupancy, bounds, axis_step, side_step, visit_column, visit_row, 1);
}

SectorNeighbour sector_search_from(const OccupancyMap& occupancy, const SearchBounds& bounds,
                                   CellStep axis_step, CellStep side_step,
                                   std::int32_t visit_column, std::int32_t visit_row,
                                   std::int32_t first_ring) {
  SectorNeighbour result{0, -1, -1};
  const std::int32_t radius = bounds.radius;
  const std::int64_t radius_squared = std::int64_t{radius} * radius;
  // Largest side offset k with D^2 + k^2 < R^2; it only shrinks as D grows.
  std::int64_t side_reach = std::int64_t{radius} - 1;
  for (std::int32_t ring = first_ring; ring <= radius; ++ring) {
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

VisitNeighbours search_visit_neighbours(const OccupancyMap& occupancy, const SearchTables& tables,
                                        const SearchBounds& bounds, std::int32_t visit_column,
                                        std::int32_t visit_row) {
  assert(tables.prepared && tables.prepared_radius == bounds.radius &&
         tables.prepared_stride == occupancy.code_stride && "search tables not prepared");
  VisitNeighbours neighbours{};
  std::int32_t found_count = 0;
  const std::int8_t* centre =
      occupancy.table_codes.data() + code_map_index(occupancy, visit_column, visit_row);
  // The informed cells of each row of the square, bit j for dc = j - NEAR_RINGS.
  std::array<std::uint32_t, NEAR_SQUARE> row_bits{};
  for (std::int32_t row = 0; row < NEAR_SQUARE; ++row) {
    row_bits[static_cast<std::size_t>(row)] =
        informed_columns(centre + (row - NEAR_RINGS) * occupancy.code_stride - NEAR_RINGS);
  }
  for (std::size_t sector = 0; sector < SECTOR_STEPS.size(); ++sector) {
    SectorNeighbour& result = neighbours.set.sectors[sector];
    const NearSpan& span = NEAR_SPANS[sector];
    std::uint32_t hits = 0;
    for (std::int32_t row = span.first_row; row <= span.last_row; ++row) {
      const std::uint32_t pattern =
          (row_bits[static_cast<std::size_t>(row)] >> span.column_shift) & NEAR_PATTERN_MASK;
      hits |= NEAR_ROW_CANDIDATES[sector][static_cast<std::size_t>(row)][pattern];
    }
    hits &= tables.near_accepted;
    if (hits != 0) {
      const NearCandidate& hit = tables.near[sector][static_cast<std::size_t>(std::countr_zero(hits))];
      result = {1, visit_column + hit.column_offset, visit_row + hit.row_offset};
      neighbours.found[static_cast<std::size_t>(found_count++)] = {centre[hit.code_offset],
                                                                  hit.lag};
      continue;
    }
    result = {0, -1, -1};
    if (bounds.radius <= NEAR_RINGS) continue;
    // Nothing in the first rings: walk on from the next one.
    result = sector_search_from(occupancy, bounds, SECTOR_STEPS[sector].axis,
                                SECTOR_STEPS[sector].side, visit_column, visit_row,
                                NEAR_RINGS + 1);
    if (result.found == 0) continue;
    neighbours.found[static_cast<std::size_t>(found_count++)] = {
        occupancy.table_codes[static_cast<std::size_t>(
            code_map_index(occupancy, result.column, result.row))],
        lag_of_offset(tables.lags, result.column - visit_column, result.row - visit_row)};
  }
  neighbours.set.found_count = found_count;
  return neighbours;
}

}  // namespace catfield
