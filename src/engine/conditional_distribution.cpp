// Weights, running totals and normalisation of the conditional distribution.
#include "engine/conditional_distribution.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "engine/class_draw.h"
#include "engine/conditional_distribution_body.h"

namespace catfield {
namespace {

// Classes count from 1 and array entries from 0. A k of 0 would wrap to a huge index, so callers
// must pass k >= 1.
constexpr std::size_t index_of(std::int32_t k) {
  return static_cast<std::size_t>(k - 1);
}

// T(from, to, lag), or 0.0 for a code or lag that has no entry in the table.
double transition(const TransitionTable& table, std::int32_t from, std::int32_t to,
                  std::int32_t lag) {
  // The bounds test comes first, so a neighbour holding the failure code contributes a factor of
  // 0.0 instead of a read outside the table.
  return table.holds(from, to, lag) ? table.at(from, to, lag) : 0.0;
}

// Running total of w(1..K), then division by the total when it is strictly
// positive; otherwise every F(k) is 0.0.
ClassDistribution normalise(ClassDistribution weights, std::int32_t class_count) {
  ClassDistribution cdf{};
  double running = 0.0;
  for (std::int32_t k = 1; k <= class_count; ++k) {
    // The first total is the weight itself and each later one adds a single weight in class order.
    // Weights 0.1, 0.3, 0.1 give totals 0.1, 0.4, 0.5 and, after the division, F = 0.2, 0.8, 1.0.
    running = k == 1 ? weights[index_of(k)] : running + weights[index_of(k)];
    cdf[index_of(k)] = running;
  }
  const double total = cdf[index_of(class_count)];
  // Written as a negation so that a NaN total also ends here. A fresh zero array is returned
  // because cdf already holds the running totals.
  if (!(total > 0.0)) return ClassDistribution{};
  // The divisor was copied out beforehand, since this loop overwrites the entry it came from. With
  // a finite total the last F(k) is exactly 1.0.
  for (std::int32_t k = 1; k <= class_count; ++k) cdf[index_of(k)] = cdf[index_of(k)] / total;
  return cdf;
}

void check_class_count(std::int32_t class_count) {
  (void)class_count;
  // A count of 0 would make normalise read the total at a wrapped index, and one above
  // MAX_CATEGORIES would run past the arrays. The check exists only in builds with assertions
  // enabled.
  assert(class_count >= 1 && class_count <= MAX_CATEGORIES && "class count out of range");
}

}  // namespace

ClassDistribution cumulative_marginal(std::int32_t class_count,
                                      const std::array<double, MAX_CATEGORIES>& proportions) {
  check_class_count(class_count);
  // The proportions serve directly as weights, so they need not sum to 1 beforehand.
  return normalise(proportions, class_count);
}

namespace {

// K factors of one neighbour, `stride` apart.
struct FactorRow {
  // Points into storage owned by TransitionRows or the transition table, so it must not be kept
  // across a resize of either.
  const double* first;
  std::size_t stride;
};

[[gnu::always_inline]] inline FactorRow zero_factors(const TransitionRows& rows) {
  return {rows.zero_row.data(), 1};
}

[[gnu::always_inline]] inline std::size_t laid_out_start(const TransitionRows& rows,
                                                         std::int32_t code, std::int32_t lag) {
  // An out-of-range lag or code is sent to slot 0, whose entries are 0.0, so the visit loop needs
  // no separate branch for it. With extent 10, K = 10, lag 3 and code 2 the row starts at (3 * 11
  // + 2) * 10 = 350; code 11 falls back to slot 0 and starts at 330.
  const std::int32_t lag_slot = lag >= 1 && lag <= rows.lag_total ? lag : 0;
  const std::int32_t code_slot = code >= 1 && code <= rows.class_extent ? code : 0;
  return (static_cast<std::size_t>(lag_slot) * static_cast<std::size_t>(rows.class_extent + 1) +
          static_cast<std::size_t>(code_slot)) *
         static_cast<std::size_t>(rows.class_count);
}

// T(code, k, lag) for k = 1..K.
[[gnu::always_inline]] inline FactorRow from_factors(const TransitionRows& rows,
                                                     const NeighbourClass& neighbour) {
  if (rows.laid_out) {
    return {rows.from_rows.data() + laid_out_start(rows, neighbour.code, neighbour.lag), 1};
  }
  // Testing k = 1 stands for the whole row: this path is taken only when K does not exceed the
  // table's extent, so the other classes are in range as well.
  if (!rows.table->holds(neighbour.code, 1, neighbour.lag)) return zero_factors(rows);
  // Successive to classes lie class_extent entries apart in the table. With an extent of 10, the
  // factors for k = 1, 2, 3 are at 0, 10 and 20 from the first.
  return {rows.table->values.data() + rows.table->offset(neighbour.code, 1, neighbour.lag),
          static_cast<std::size_t>(rows.class_extent)};
}

// T(k, code, lag) for k = 1..K.
[[gnu::always_inline]] inline FactorRow to_factors(const TransitionRows& rows,
                                                   const NeighbourClass& neighbour) {
  if (rows.laid_out) {
    return {rows.to_rows.data() + laid_out_start(rows, neighbour.code, neighbour.lag), 1};
  }
  if (!rows.table->holds(1, neighbour.code, neighbour.lag)) return zero_factors(rows);
  // Here k is the from class, which varies fastest in the table, so the factors are adjacent and
  // the stride is 1.
  return {rows.table->values.data() + rows.table->offset(1, neighbour.code, neighbour.lag), 1};
}

[[gnu::always_inline]] inline bool visit_weights(const TransitionRows& rows,
                                                 const VisitNeighbours& neighbours,
                                                 ClassWeights& weights) {
  const std::int32_t found_count = neighbours.set.found_count;
  if (found_count == 0) return false;
  const auto class_count = static_cast<std::size_t>(rows.class_count);
  // The first found neighbour is the from neighbour, the others to
  // neighbours; the factors are multiplied left to right as in the routines.
  const FactorRow from = from_factors(rows, neighbours.classes[0]);
  const auto at = [](const FactorRow& row, std::size_t k) { return row.first[k * row.stride]; };
  switch (found_count) {
    case 1:
      for (std::size_t k = 0; k < class_count; ++k) weights[k] = at(from, k);
      break;
    case 2: {
      const FactorRow to = to_factors(rows, neighbours.classes[1]);
      for (std::size_t k = 0; k < class_count; ++k) weights[k] = at(to, k) * at(from, k);
      break;
    }
    case 3: {
      const FactorRow to1 = to_factors(rows, neighbours.classes[1]);
      const FactorRow to2 = to_factors(rows, neighbours.classes[2]);
      for (std::size_t k = 0; k < class_count; ++k) {
        weights[k] = at(to2, k) * at(to1, k) * at(from, k);
      }
      break;
    }
    default: {
      const FactorRow to1 = to_factors(rows, neighbours.classes[1]);
      const FactorRow to2 = to_factors(rows, neighbours.classes[2]);
      const FactorRow to3 = to_factors(rows, neighbours.classes[3]);
      for (std::size_t k = 0; k < class_count; ++k) {
        weights[k] = at(from, k) * at(to3, k) * at(to1, k) * at(to2, k);
      }
      break;
    }
  }
  return true;
}

}  // namespace

void prepare_transition_rows(TransitionRows& rows, const SimulationParameters& parameters,
                             const TransitionTable& table, std::int32_t lag_reach) {
  const std::int32_t class_count = parameters.class_count;
  check_class_count(class_count);
  rows.table = &table;
  rows.class_count = class_count;
  rows.class_extent = table.class_extent();
  rows.lag_total = std::clamp(lag_reach >= 0 ? lag_reach : parameters.search_radius, 0, MAX_LAG);
  rows.zero_row.assign(static_cast<std::size_t>(class_count), 0.0);
  rows.marginal = cumulative_marginal(class_count, parameters.marginal_proportions);
  rows.marginal_weights = parameters.marginal_proportions;
  const std::size_t values = static_cast<std::size_t>(rows.lag_total + 1) *
                             static_cast<std::size_t>(rows.class_extent + 1) *
                             static_cast<std::size_t>(class_count);
  // Where K exceeds the table's extent the to factors of the higher classes
  // are not in the table at all: only laid-out rows hold them.
  rows.laid_out =
      2 * values * sizeof(double) <= TRANSITION_ROWS_BUDGET || class_count > rows.class_extent;
  if (!rows.laid_out) {
    rows.from_rows.clear();
    rows.to_rows.clear();
    rows.lag_starts.clear();
    return;
  }
  rows.from_rows.resize(values);
  rows.to_rows.resize(values);
  rows.lag_starts.resize(static_cast<std::size_t>(rows.lag_total) + 1);
  for (std::int32_t lag = 0; lag <= rows.lag_total; ++lag) {
    rows.lag_starts[static_cast<std::size_t>(lag)] =
        static_cast<std::uint32_t>(laid_out_start(rows, 0, lag));
  }
  for (std::int32_t lag = 0; lag <= rows.lag_total; ++lag) {
    for (std::int32_t code = 0; code <= rows.class_extent; ++code) {
      const std::size_t start = laid_out_start(rows, code, lag);
      for (std::int32_t k = 1; k <= class_count; ++k) {
        const bool held = lag >= 1 && code >= 1;
        rows.from_rows[start + index_of(k)] = held ? transition(table, code, k, lag) : 0.0;
        rows.to_rows[start + index_of(k)] = held ? transition(table, k, code, lag) : 0.0;
      }
    }
  }
}

bool visit_class_weights(const TransitionRows& rows, const VisitNeighbours& neighbours,
                         ClassWeights& weights) {
  return visit_weights(rows, neighbours, weights);
}

// Only entries 0..K-1 of the weights are written and read; clearing all
// MAX_CATEGORIES of them would cost as much as the draw. GCC cannot see that
// every path writes them first.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
namespace {

// The lowest class k whose running(k) / total of the weights reaches u, as
// draw_class tests each F(k) = running(k) / total in ascending order until
// one reaches u; K + 1 when none does.
[[gnu::always_inline]] inline std::int32_t draw_from_weights(ClassWeights& weights,
                                                             std::int32_t class_count,
                                                             double draw_uniform) {
  const auto count = static_cast<std::size_t>(class_count);
  double running = weights[0];
  for (std::size_t k = 1; k < count; ++k) {
    running = running + weights[k];
    weights[k] = running;
  }
  const double total = weights[count - 1];
  if (!(total > 0.0)) {
    // The zero distribution: F(1) = 0.0 reaches only u = 0.0.
    return 0.0 >= draw_uniform ? 1 : class_count + 1;
  }
  if (count <= 64) {
    // Every quotient at once, then the lowest class that reaches u: the
    // divisions overlap, and no branch waits on each comparison.
    std::uint64_t reached = 0;
    for (std::size_t k = 0; k < count; ++k) {
      reached |= static_cast<std::uint64_t>(weights[k] / total >= draw_uniform) << k;
    }
    return reached != 0 ? static_cast<std::int32_t>(std::countr_zero(reached)) + 1
                        : class_count + 1;
  }
  for (std::size_t k = 0; k < count; ++k) {
    if (weights[k] / total >= draw_uniform) return static_cast<std::int32_t>(k) + 1;
  }
  return class_count + 1;
}

}  // namespace

std::int32_t conditional_distribution_detail::draw_general_class(const TransitionRows& rows,
                                                                 const VisitNeighbours& neighbours,
                                                                 double draw_uniform) {
  ClassWeights weights;  // NOLINT(cppcoreguidelines-pro-type-member-init)
  if (!visit_weights(rows, neighbours, weights)) {
    return draw_class(rows.marginal, rows.class_count, draw_uniform);
  }
  return draw_from_weights(weights, rows.class_count, draw_uniform);
}

std::int32_t draw_visit_class(const TransitionRows& rows, const VisitNeighbours& neighbours,
                              double draw_uniform) {
  return draw_visit_class_inline(rows, neighbours, draw_uniform);
}

std::int32_t draw_weighted_class(const TransitionRows& rows, const VisitNeighbours& neighbours,
                                 const ClassWeights& factors, double draw_uniform) {
  ClassWeights weights;  // NOLINT(cppcoreguidelines-pro-type-member-init)
  const auto count = static_cast<std::size_t>(rows.class_count);
  if (!visit_weights(rows, neighbours, weights)) {
    for (std::size_t k = 0; k < count; ++k) weights[k] = rows.marginal_weights[k];
  }
  for (std::size_t k = 0; k < count; ++k) weights[k] = weights[k] * factors[k];
  return draw_from_weights(weights, rows.class_count, draw_uniform);
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

}  // namespace catfield
