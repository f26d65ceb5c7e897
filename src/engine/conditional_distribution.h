// The conditional class distribution of a cell under the Markov chain random
// field: the first found neighbour is the from neighbour, the others are to
// neighbours, and their transition probabilities at their lags are multiplied
// into a weight per class, then summed and normalised into F(1..K).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/category_grid.h"
#include "core/integer_lag.h"
#include "core/limits.h"
#include "core/model_parameters.h"
#include "engine/neighbour_search.h"

namespace catfield {

// F(1..K) at indexes 0..K-1; entries beyond K are 0.0 and never read.
using ClassDistribution = std::array<double, MAX_CATEGORIES>;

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

// The transition table as the visit loop reads it. For a code c and a lag h,
// the K factors a from neighbour gives, T(c, k, h) for k = 1..K, and those a
// to neighbour gives, T(k, c, h), each lie next to each other in from_rows
// and to_rows: [((h_slot * (extent + 1)) + c_slot) * K + k - 1], where slot 0
// of either stands for a code or lag without entries and holds 0.0. Laid out
// when that takes little memory (every run within the classic limits);
// otherwise the factors are read in the table itself, the to factors being
// next to each other there already. marginal is F of a cell without
// neighbours, the same for every such cell.
struct TransitionRows {
  const TransitionTable* table = nullptr;
  bool laid_out = false;
  std::vector<double> from_rows;
  std::vector<double> to_rows;
  std::vector<double> zero_row;  // K factors 0.0
  ClassDistribution marginal{};
  std::int32_t class_count = 0;
  std::int32_t class_extent = 0;
  std::int32_t lag_total = 0;  // lags 1..lag_total are laid out
};

// Bytes of laid-out rows a workspace may take.
inline constexpr std::size_t TRANSITION_ROWS_BUDGET = std::size_t{4} << 20;

// Makes the rows ready for the run: laid out for lags 1..min(search_radius,
// MAX_LAG), every lag a search can find, and the marginal F. The table must
// outlive the rows' use.
void prepare_transition_rows(TransitionRows& rows, const SimulationParameters& parameters,
                             const TransitionTable& table);

// F(1..K) of the visited cell from the codes and lags of its found neighbours
// (search_visit_neighbours): the same products in the same order, and the same
// normalisation, as conditional_distribution.
ClassDistribution visit_distribution(const TransitionRows& rows, const VisitNeighbours& neighbours);

// draw_class of that distribution with the visit's draw uniform, dividing
// only the running totals the draw compares.
std::int32_t draw_visit_class(const TransitionRows& rows, const VisitNeighbours& neighbours,
                              double draw_uniform);

}  // namespace catfield
