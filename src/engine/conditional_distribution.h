// The conditional class distribution of a cell under the Markov chain random
// field: the first found neighbour is the from neighbour, the others are to
// neighbours, and their transition probabilities at their lags are multiplied
// into a weight per class, then summed and normalised into F(1..K).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "driver/category_grid.h"
#include "driver/limits.h"
#include "engine/neighbour_search.h"
#include "input/model_parameters.h"

namespace catfield {

// F(1..K) at indexes 0..K-1; entries beyond K are 0.0 and never read.
using ClassDistribution = std::array<double, MAX_CATEGORIES>;

// Euclidean distance of the two cells rounded to the nearest integer:
// truncation of sqrt(dr^2 + dc^2) + 0.5 in double.
std::int32_t integer_lag(std::int32_t neighbour_column, std::int32_t neighbour_row,
                         std::int32_t cell_column, std::int32_t cell_row);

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

// Code slots of the rows: 0 (no entries), the classes 1..MAX_CATEGORIES, and
// NO_TABLE_CODE (no entries).
inline constexpr std::int32_t TABLE_CODE_SLOTS = NO_TABLE_CODE + 1;
inline constexpr std::size_t TRANSITION_ROW_VALUES = static_cast<std::size_t>(MAX_LAG + 1) *
                                                     static_cast<std::size_t>(TABLE_CODE_SLOTS) *
                                                     static_cast<std::size_t>(MAX_CATEGORIES);

// The transition table laid out for the visit loop: for a code slot c and a
// lag h, the K factors a from neighbour gives, T(c, k, h) for k = 1..K, lie
// next to each other in from_rows, and those a to neighbour gives, T(k, c, h),
// in to_rows. Lag slot 0 stands for every lag beyond lag_total and, like the
// code slots without entries, holds 0.0. marginal is F of a cell without
// neighbours, the same for every such cell.
struct TransitionRows {
  std::array<double, TRANSITION_ROW_VALUES> from_rows;
  std::array<double, TRANSITION_ROW_VALUES> to_rows;
  ClassDistribution marginal;
  std::int32_t class_count;
  std::int32_t lag_total;  // lags 1..lag_total have rows
};

// Lays out the table for lags 1..min(search_radius, MAX_LAG), every lag a
// search can find, and computes the marginal F.
void prepare_transition_rows(TransitionRows& rows, const SimulationParameters& parameters,
                             const TransitionTable& table);

// F(1..K) of the visited cell from the slots and lags of its found neighbours
// (search_visit_neighbours): the same products in the same order, and the same
// normalisation, as conditional_distribution.
ClassDistribution visit_distribution(const TransitionRows& rows,
                                     const VisitNeighbours& neighbours);

}  // namespace catfield
