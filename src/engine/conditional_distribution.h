// The conditional class distribution of a cell under the Markov chain random
// field: the first found neighbour is the from neighbour, the others are to
// neighbours, and their transition probabilities at their lags are multiplied
// into a weight per class, then summed and normalised into F(1..K).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/limits.h"
#include "core/model_parameters.h"
#include "engine/neighbour_search.h"

namespace catfield {

// F(1..K) at indexes 0..K-1; entries beyond K are 0.0 and never read.
using ClassDistribution = std::array<double, MAX_CATEGORIES>;

// The weights w(1..K) of a cell at indexes 0..K-1.
using ClassWeights = std::array<double, MAX_CATEGORIES>;

// F(1..K) of a cell without neighbours, from w(k) = p(k). A positive total
// is divided out exactly; a total that is not strictly positive gives the
// zero distribution (the draw then fails).
ClassDistribution cumulative_marginal(std::int32_t class_count,
                                      const std::array<double, MAX_CATEGORIES>& proportions);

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
  // Where the laid-out rows of lag slot h start, h * (extent + 1) * K, for
  // h = 0..lag_total (empty when the rows are not laid out).
  std::vector<std::uint32_t> lag_starts;
  ClassDistribution marginal{};
  ClassWeights marginal_weights{};  // w(k) = p(k) of a cell without neighbours
  std::int32_t class_count = 0;
  std::int32_t class_extent = 0;
  std::int32_t lag_total = 0;  // lags 1..lag_total are laid out
};

// Bytes of laid-out rows a workspace may take.
inline constexpr std::size_t TRANSITION_ROWS_BUDGET = std::size_t{4} << 20;

// Makes the rows ready for the run: laid out for lags 1..min(search_radius,
// MAX_LAG), every lag a search can find (1..lag_reach when given, as an
// anisotropic search finds longer lags), and the marginal F. The table must
// outlive the rows' use.
void prepare_transition_rows(TransitionRows& rows, const SimulationParameters& parameters,
                             const TransitionTable& table, std::int32_t lag_reach = -1);

// The weights w(1..K) of the visited cell from the codes and lags of its
// found neighbours (search_visit_neighbours), into weights[0..K-1]: the first
// found is the from neighbour, the others to neighbours, their factors
// multiplied left to right in double, w(k) = T(c_from, k, h_from) for one,
// T(k, c_to, h_to) * T(c_from, k, h_from) for two, T(k, c_to2, h_to2) *
// T(k, c_to1, h_to1) * T(c_from, k, h_from) for three, and T(c_from, k,
// h_from) * T(k, c_to3, h_to3) * T(k, c_to1, h_to1) * T(k, c_to2, h_to2) for
// four. A factor whose code or lag lies outside the table (the failure code
// 11 with ten classes, a lag beyond the table) is 0.0. False, with no weight
// written, for a cell without neighbours, whose F is the marginal one.
bool visit_class_weights(const TransitionRows& rows, const VisitNeighbours& neighbours,
                         ClassWeights& weights);

// The class of the visit: the lowest k whose F(k) = running(k) / total of
// those weights reaches draw_uniform (K + 1 when none does, and for a total
// that is not strictly positive), dividing only the running totals the
// draw compares; the marginal F for a cell without neighbours.
std::int32_t draw_visit_class(const TransitionRows& rows, const VisitNeighbours& neighbours,
                              double draw_uniform);

// The same draw with each weight w(k) (p(k) for a cell without neighbours)
// first multiplied by factors[k - 1], as proportion control and soft data ask.
std::int32_t draw_weighted_class(const TransitionRows& rows, const VisitNeighbours& neighbours,
                                 const ClassWeights& factors, double draw_uniform);

}  // namespace catfield
