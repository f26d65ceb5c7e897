// The reference routines of the engine tests.
#include "reference_engine.h"

#include <cstddef>

#include "core/integer_lag.h"

namespace catfield {
namespace {

// Classes are numbered from 1 and array slots from 0, so class 1 lives in slot 0. A k of 0 would
// wrap round to the largest size_t, so callers must pass at least 1.
constexpr std::size_t index_of(std::int32_t k) {
  return static_cast<std::size_t>(k - 1);
}

// T(from, to, lag), or 0.0 for a code or lag that has no entry in the table.
double transition(const TransitionTable& table, std::int32_t from, std::int32_t to,
                  std::int32_t lag) {
  // The table is read only after holds has accepted the entry. A 0.0 from here zeroes the whole
  // product for that class, which then adds nothing to the running total.
  return table.holds(from, to, lag) ? table.at(from, to, lag) : 0.0;
}

// Running total of w(1..K), then division by the total when it is strictly
// positive; otherwise every F(k) is 0.0.
ClassDistribution normalise(ClassDistribution weights, std::int32_t class_count) {
  // Slots past class_count keep the 0.0 set here. class_count must be at least 1, since the total
  // is read from its slot.
  ClassDistribution cdf{};
  double running = 0.0;
  for (std::int32_t k = 1; k <= class_count; ++k) {
    running = k == 1 ? weights[index_of(k)] : running + weights[index_of(k)];
    cdf[index_of(k)] = running;
  }
  const double total = cdf[index_of(class_count)];
  // Written as a negated comparison so that a NaN total also gives the zero distribution; a test
  // for total <= 0.0 would let it through to the division.
  if (!(total > 0.0)) return ClassDistribution{};
  // Weights 1, 0, 3 leave running totals 1, 1, 4 and become 0.25, 0.25, 1.0: a class of zero
  // weight repeats the value before it.
  for (std::int32_t k = 1; k <= class_count; ++k) cdf[index_of(k)] = cdf[index_of(k)] / total;
  return cdf;
}

}  // namespace

ClassDistribution cumulative_one_neighbour(const TransitionTable& table, std::int32_t class_count,
                                           NeighbourClass from) {
  ClassDistribution weights{};
  for (std::int32_t k = 1; k <= class_count; ++k) {
    weights[index_of(k)] = transition(table, from.code, k, from.lag);
  }
  return normalise(weights, class_count);
}

ClassDistribution cumulative_two_neighbours(const TransitionTable& table, std::int32_t class_count,
                                            NeighbourClass from, NeighbourClass to) {
  ClassDistribution weights{};
  for (std::int32_t k = 1; k <= class_count; ++k) {
    // The lookups have a direction: the from neighbour leads into class k, while k leads into the
    // other neighbour.
    weights[index_of(k)] =
        transition(table, k, to.code, to.lag) * transition(table, from.code, k, from.lag);
  }
  return normalise(weights, class_count);
}

ClassDistribution cumulative_three_neighbours(const TransitionTable& table,
                                              std::int32_t class_count, NeighbourClass from,
                                              NeighbourClass to1, NeighbourClass to2) {
  ClassDistribution weights{};
  for (std::int32_t k = 1; k <= class_count; ++k) {
    // The product groups as (to2 * to1) * from. Regrouping double factors can change the last bit,
    // which an exact comparison would notice.
    weights[index_of(k)] = transition(table, k, to2.code, to2.lag) *
                           transition(table, k, to1.code, to1.lag) *
                           transition(table, from.code, k, from.lag);
  }
  return normalise(weights, class_count);
}

ClassDistribution cumulative_four_neighbours(const TransitionTable& table, std::int32_t class_count,
                                             NeighbourClass from, NeighbourClass to1,
                                             NeighbourClass to2, NeighbourClass to3) {
  ClassDistribution weights{};
  for (std::int32_t k = 1; k <= class_count; ++k) {
    // Here the from factor comes first and to3 precedes to1 and to2, unlike the formula for three
    // neighbours, so one cannot be extended into the other without changing the rounding.
    weights[index_of(k)] =
        transition(table, from.code, k, from.lag) * transition(table, k, to3.code, to3.lag) *
        transition(table, k, to1.code, to1.lag) * transition(table, k, to2.code, to2.lag);
  }
  return normalise(weights, class_count);
}

ClassDistribution conditional_distribution(const SimulationParameters& parameters,
                                           const TransitionTable& table,
                                           const CategoryGrid& working_grid,
                                           std::int32_t visit_column, std::int32_t visit_row,
                                           const NeighbourSet& neighbours) {
  // The found sectors in search order: the first is the from neighbour.
  std::array<NeighbourClass, SECTOR_COUNT> found{};
  // Both the number found so far and the next free slot.
  std::int32_t found_count = 0;
  for (const SectorNeighbour& sector : neighbours.sectors) {
    // Sectors without a neighbour leave no gap: if only north and south are found, north takes
    // slot 0 and acts as the from neighbour, south slot 1.
    if (sector.found != 1) continue;
    found[static_cast<std::size_t>(found_count)] = {
        working_grid.at(sector.column, sector.row),
        integer_lag(sector.column, sector.row, visit_column, visit_row)};
    ++found_count;
  }
  const std::int32_t class_count = parameters.class_count;
  // The count selects the formula, and slots at or beyond it are not read. With no neighbour at
  // all, the marginal proportions decide.
  switch (found_count) {
    case 1:
      return cumulative_one_neighbour(table, class_count, found[0]);
    case 2:
      return cumulative_two_neighbours(table, class_count, found[0], found[1]);
    case 3:
      return cumulative_three_neighbours(table, class_count, found[0], found[1], found[2]);
    case 4:
      return cumulative_four_neighbours(table, class_count, found[0], found[1], found[2], found[3]);
    default:
      return cumulative_marginal(class_count, parameters.marginal_proportions);
  }
}

ClassDistribution visit_distribution(const TransitionRows& rows,
                                     const VisitNeighbours& neighbours) {
  ClassWeights weights{};
  // The weights count only when the call returns true; otherwise the marginal distribution is
  // returned as it stands, without passing through normalise.
  if (!visit_class_weights(rows, neighbours, weights)) return rows.marginal;
  return normalise(weights, rows.class_count);
}

void set_cell_class(CategoryGrid& working_grid, OccupancyMap& occupancy, std::int32_t visit_column,
                    std::int32_t visit_row, std::int32_t code) {
  // Raster and occupancy must change together: search_neighbours looks in the occupancy, while
  // conditional_distribution reads the neighbour's code from the raster.
  working_grid.at(visit_column, visit_row) = code;
  update_occupancy(occupancy, visit_column, visit_row, code);
}

NeighbourSet search_neighbours(const OccupancyMap& occupancy, const SearchBounds& bounds,
                               std::int32_t visit_column, std::int32_t visit_row) {
  SearchTables tables{};
  // The tables depend on the search radius and on this map's stride, so they have to be filled
  // before the search uses them.
  prepare_search_tables(tables, bounds.radius, occupancy.code_stride);
  // The layout is a template argument, so its runtime value has to choose between two
  // instantiations.
  return occupancy.layout == CodeMapLayout::tiles
             ? search_visit_neighbours<CodeMapLayout::tiles>(occupancy, tables, bounds,
                                                             visit_column, visit_row)
                   .set
             : search_visit_neighbours<CodeMapLayout::rows>(occupancy, tables, bounds, visit_column,
                                                            visit_row)
                   .set;
}

}  // namespace catfield
