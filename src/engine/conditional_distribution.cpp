// Weights, running totals and normalisation of the conditional distribution.
#include "engine/conditional_distribution.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstddef>

namespace catfield {
namespace {

constexpr std::size_t index_of(std::int32_t k) {
  return static_cast<std::size_t>(k - 1);
}

// T(from, to, lag), or 0.0 for a code or lag that has no entry in the table.
double transition(const TransitionTable& table, std::int32_t from, std::int32_t to,
                  std::int32_t lag) {
  if (from < 1 || from > MAX_CATEGORIES || to < 1 || to > MAX_CATEGORIES || lag < 1 ||
      lag > MAX_LAG) {
    return 0.0;
  }
  return table.at(from, to, lag);
}

// Running total of w(1..K), then division by the total when it is strictly
// positive; otherwise every F(k) is 0.0.
ClassDistribution normalise(ClassDistribution weights, std::int32_t class_count) {
  ClassDistribution cdf{};
  double running = 0.0;
  for (std::int32_t k = 1; k <= class_count; ++k) {
    running = k == 1 ? weights[index_of(k)] : running + weights[index_of(k)];
    cdf[index_of(k)] = running;
  }
  const double total = cdf[index_of(class_count)];
  if (!(total > 0.0)) return ClassDistribution{};
  for (std::int32_t k = 1; k <= class_count; ++k) cdf[index_of(k)] = cdf[index_of(k)] / total;
  return cdf;
}

void check_class_count(std::int32_t class_count) {
  (void)class_count;
  assert(class_count >= 1 && class_count <= MAX_CATEGORIES && "class count out of range");
}

}  // namespace

std::int32_t integer_lag(std::int32_t neighbour_column, std::int32_t neighbour_row,
                         std::int32_t cell_column, std::int32_t cell_row) {
  const auto row_difference = static_cast<double>(neighbour_row - cell_row);
  const auto column_difference = static_cast<double>(neighbour_column - cell_column);
  const double distance =
      std::sqrt(row_difference * row_difference + column_difference * column_difference);
  // The lag is defined as this truncation: the distance is never negative and
  // never an exact half, so it rounds to nearest.
  return static_cast<std::int32_t>(distance + 0.5);  // NOLINT(bugprone-incorrect-roundings)
}

ClassDistribution cumulative_marginal(std::int32_t class_count,
                                      const std::array<double, MAX_CATEGORIES>& proportions) {
  check_class_count(class_count);
  return normalise(proportions, class_count);
}

ClassDistribution cumulative_one_neighbour(const TransitionTable& table, std::int32_t class_count,
                                           NeighbourClass from) {
  check_class_count(class_count);
  ClassDistribution weights{};
  for (std::int32_t k = 1; k <= class_count; ++k) {
    weights[index_of(k)] = transition(table, from.code, k, from.lag);
  }
  return normalise(weights, class_count);
}

ClassDistribution cumulative_two_neighbours(const TransitionTable& table, std::int32_t class_count,
                                            NeighbourClass from, NeighbourClass to) {
  check_class_count(class_count);
  ClassDistribution weights{};
  for (std::int32_t k = 1; k <= class_count; ++k) {
    weights[index_of(k)] =
        transition(table, k, to.code, to.lag) * transition(table, from.code, k, from.lag);
  }
  return normalise(weights, class_count);
}

ClassDistribution cumulative_three_neighbours(const TransitionTable& table,
                                              std::int32_t class_count, NeighbourClass from,
                                              NeighbourClass to1, NeighbourClass to2) {
  check_class_count(class_count);
  ClassDistribution weights{};
  for (std::int32_t k = 1; k <= class_count; ++k) {
    weights[index_of(k)] = transition(table, k, to2.code, to2.lag) *
                           transition(table, k, to1.code, to1.lag) *
                           transition(table, from.code, k, from.lag);
  }
  return normalise(weights, class_count);
}

ClassDistribution cumulative_four_neighbours(const TransitionTable& table, std::int32_t class_count,
                                             NeighbourClass from, NeighbourClass to1,
                                             NeighbourClass to2, NeighbourClass to3) {
  check_class_count(class_count);
  ClassDistribution weights{};
  for (std::int32_t k = 1; k <= class_count; ++k) {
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
  std::int32_t found_count = 0;
  for (const SectorNeighbour& sector : neighbours.sectors) {
    if (sector.found != 1) continue;
    found[static_cast<std::size_t>(found_count)] = {
        working_grid.at(sector.column, sector.row),
        integer_lag(sector.column, sector.row, visit_column, visit_row)};
    ++found_count;
  }
  const std::int32_t class_count = parameters.class_count;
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

namespace {

// Start of the K factors of code slot `code` at lag slot `lag` in either row array.
std::size_t row_start(const TransitionRows& rows, std::int32_t code, std::int32_t lag) {
  const std::int32_t lag_slot = lag >= 1 && lag <= rows.lag_total ? lag : 0;
  const std::int32_t code_slot = code >= 0 && code < TABLE_CODE_SLOTS ? code : 0;
  return (static_cast<std::size_t>(lag_slot) * static_cast<std::size_t>(TABLE_CODE_SLOTS) +
          static_cast<std::size_t>(code_slot)) *
         static_cast<std::size_t>(rows.class_count);
}

}  // namespace

void prepare_transition_rows(TransitionRows& rows, const SimulationParameters& parameters,
                             const TransitionTable& table) {
  const std::int32_t class_count = parameters.class_count;
  check_class_count(class_count);
  rows.class_count = class_count;
  rows.lag_total = std::clamp(parameters.search_radius, 0, MAX_LAG);
  for (std::int32_t lag = 0; lag <= rows.lag_total; ++lag) {
    for (std::int32_t code = 0; code < TABLE_CODE_SLOTS; ++code) {
      const std::size_t start = row_start(rows, code, lag);
      for (std::int32_t k = 1; k <= class_count; ++k) {
        rows.from_rows[start + index_of(k)] = lag == 0 ? 0.0 : transition(table, code, k, lag);
        rows.to_rows[start + index_of(k)] = lag == 0 ? 0.0 : transition(table, k, code, lag);
      }
    }
  }
  rows.marginal = cumulative_marginal(class_count, parameters.marginal_proportions);
}

ClassDistribution visit_distribution(const TransitionRows& rows,
                                     const VisitNeighbours& neighbours) {
  const std::int32_t found_count = neighbours.set.found_count;
  if (found_count == 0) return rows.marginal;
  const auto class_count = static_cast<std::size_t>(rows.class_count);
  const auto factors = [&](const std::array<double, TRANSITION_ROW_VALUES>& values,
                           std::size_t neighbour) {
    const NeighbourClass& found = neighbours.found[neighbour];
    return values.data() + row_start(rows, found.code, found.lag);
  };
  // The first found neighbour is the from neighbour, the others to
  // neighbours; the factors are multiplied left to right as in the routines.
  const double* from = factors(rows.from_rows, 0);
  ClassDistribution weights{};
  switch (found_count) {
    case 1:
      for (std::size_t k = 0; k < class_count; ++k) weights[k] = from[k];
      break;
    case 2: {
      const double* to = factors(rows.to_rows, 1);
      for (std::size_t k = 0; k < class_count; ++k) weights[k] = to[k] * from[k];
      break;
    }
    case 3: {
      const double* to1 = factors(rows.to_rows, 1);
      const double* to2 = factors(rows.to_rows, 2);
      for (std::size_t k = 0; k < class_count; ++k) weights[k] = to2[k] * to1[k] * from[k];
      break;
    }
    default: {
      const double* to1 = factors(rows.to_rows, 1);
      const double* to2 = factors(rows.to_rows, 2);
      const double* to3 = factors(rows.to_rows, 3);
      for (std::size_t k = 0; k < class_count; ++k) {
        weights[k] = from[k] * to3[k] * to1[k] * to2[k];
      }
      break;
    }
  }
  return normalise(weights, rows.class_count);
}

}  // namespace catfield
