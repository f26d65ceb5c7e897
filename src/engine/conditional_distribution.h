// The conditional class distribution of a cell under the Markov chain random
// field: the first found neighbour is the from neighbour, the others are to
// neighbours, and their transition probabilities at their lags are multiplied
// into a weight per class, then summed and normalised into F(1..K).
#pragma once

#include <array>
#include <cstdint>

#include "core/category_grid.h"
#include "core/limits.h"
#include "core/model_parameters.h"
#include "engine/neighbour_search.h"

namespace catfield {

// F(1..K) at indexes 0..K-1; entries beyond K are 0.0 and never read.
using ClassDistribution = std::array<double, MAX_CATEGORIES>;

// A found neighbour as the distribution sees it: its code and its lag.
struct NeighbourClass {
  std::int32_t code;
  std::int32_t lag;
};

// w(k) = p(k). A positive total is divided out exactly; a total that is not
// strictly positive gives the zero distribution (the draw then fails).
ClassDistribution cumulative_marginal(std::int32_t class_count,
                                      const std::array<double, MAX_CATEGORIES>& proportions);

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

}  // namespace catfield
