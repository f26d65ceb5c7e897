// Literal path and ring walk used as the reference of the engine tests.
#include "literal_engine.h"

#include <cmath>
#include <cstddef>

#include "core/limits.h"

namespace catfield::literal {

// Takes one number from the generator per pick. The count must be at least 1 and u below 1, or the
// slot falls outside the listed cells.
LiteralPick literal_pick_cell(UniformGenerator& generator, const UnknownCellList& unknown_cells,
                              std::int32_t unknown_count) {
  const auto u = static_cast<float>(next_uniform(generator, GENERATOR_BITS));
  // The cast cuts off the fraction, giving a 1-based index: with 5 cells, u = 0.5 gives 3.5, so
  // index 3 and slot 2.
  const auto pick_index =
      static_cast<std::int32_t>(static_cast<double>(unknown_count) * static_cast<double>(u) + 1.0);
  const auto slot = static_cast<std::size_t>(pick_index - 1);
  return {pick_index, unknown_cells.columns[slot], unknown_cells.rows[slot]};
}

void literal_remove_picked(UnknownCellList& unknown_cells, std::int32_t& unknown_count,
                           std::int32_t pick_index) {
  // Keeps the remaining cells in order, which decides what later picks return. With 4 cells and
  // pick 2, entries 3 and 4 move to 2 and 3; picking the last entry moves nothing.
  for (std::int32_t j = pick_index + 1; j <= unknown_count; ++j) {
    const auto from = static_cast<std::size_t>(j - 1);
    unknown_cells.columns[from - 1] = unknown_cells.columns[from];
    unknown_cells.rows[from - 1] = unknown_cells.rows[from];
  }
  --unknown_count;
}

SectorNeighbour literal_sector_search(const CategoryGrid& grid, const SearchBounds& bounds,
                                      CellStep axis_step, CellStep side_step,
                                      std::int32_t visit_column, std::int32_t visit_row) {
  // Column and row are written even for a rejected cell, so they count only when the result is
  // true.
  const auto accepted = [&](std::int32_t along, std::int32_t aside, std::int32_t& column,
                            std::int32_t& row) {
    column = visit_column + along * axis_step.column_step + aside * side_step.column_step;
    row = visit_row + along * axis_step.row_step + aside * side_step.row_step;
    // The bounds test must come before the grid is read.
    if (column < 1 || column > bounds.columns || row < 1 || row > bounds.rows) return false;
    const std::int32_t code = grid.at(column, row);
    // Any other code counts as a neighbour, including the failure code of a failed draw.
    if (code == UNKNOWN_VALUE || code == NODATA_VALUE) return false;
    // Cells on the axis need no distance test, as the ring never exceeds the radius. Others must
    // lie strictly inside: with radius 5, (5, 0) is accepted but (4, 3), at distance 5, is not.
    if (aside == 0) return true;
    const auto dc = static_cast<double>(column - visit_column);
    const auto dr = static_cast<double>(row - visit_row);
    return std::sqrt(dc * dc + dr * dr) < static_cast<double>(bounds.radius);
  };
  std::int32_t column = 0;
  std::int32_t row = 0;
  for (std::int32_t ring = 1; ring <= bounds.radius; ++ring) {
    if (accepted(ring, 0, column, row)) return {1, column, row};
    // Ring 2 is examined as (2, 0), (2, 1), (1, 2), (2, 2). The first accepted cell wins, so this
    // order settles ties.
    for (std::int32_t k = 1; k <= ring; ++k) {
      if (accepted(ring, k, column, row)) return {1, column, row};
      // The condition k < ring keeps the corner from being examined twice.
      if (k < ring && accepted(k, ring, column, row)) return {1, column, row};
    }
  }
  return {0, -1, -1};
}

NeighbourSet literal_search_neighbours(const CategoryGrid& grid, const SearchBounds& bounds,
                                       std::int32_t visit_column, std::int32_t visit_row) {
  NeighbourSet neighbours{};
  for (std::size_t sector = 0; sector < SECTOR_STEPS.size(); ++sector) {
    neighbours.sectors[sector] =
        literal_sector_search(grid, bounds, SECTOR_STEPS[sector].axis, SECTOR_STEPS[sector].side,
                              visit_column, visit_row);
    // The found field is 0 or 1, so the sum is the number of sectors with a neighbour.
    neighbours.found_count += neighbours.sectors[sector].found;
  }
  return neighbours;
}

}  // namespace catfield::literal
