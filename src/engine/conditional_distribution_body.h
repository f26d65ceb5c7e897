// The class draw of a visit with laid-out rows, for the visit loop to
// compile into its own visit: the neighbours' codes and lags then reach the
// product in registers. draw_visit_class is this same draw.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/conditional_distribution.h"
#include "engine/neighbour_search.h"

// Only entries 0..K-1 of the weights are written and read; GCC cannot see
// that every path writes them first.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace catfield {
namespace conditional_distribution_detail {

// draw_visit_class for K classes and laid-out rows, with every loop over the
// classes unrolled: the same products, sums and quotients in the same order.
template <std::size_t K>
[[gnu::always_inline]] inline std::int32_t draw_laid_out(
    const TransitionRows& rows, const std::array<NeighbourClass, SECTOR_COUNT>& classes,
    std::int32_t found_count, double draw_uniform) {
  // Slot 0 stands for a lag or code without entries: one unsigned
  // comparison each tells 0..lag_total and 0..class_extent from the rest
  // (slot 0 is 0 itself). Where a lag's rows start is read from a table
  // instead of multiplied out: with the branch around the multiplication
  // gone, 18 instructions a visit fewer (735 to 717) and typical_500 from
  // 41.3 to 40.2 ns a visit (five interleaved rounds).
  const auto lag_total = static_cast<std::uint32_t>(rows.lag_total);
  const auto class_extent = static_cast<std::uint32_t>(rows.class_extent);
  const std::uint32_t* lag_starts = rows.lag_starts.data();
  const auto start = [&](const NeighbourClass& neighbour) {
    const auto lag = static_cast<std::uint32_t>(neighbour.lag);
    const auto code = static_cast<std::uint32_t>(neighbour.code);
    const std::uint32_t lag_slot = lag <= lag_total ? lag : 0U;
    const std::uint32_t code_slot = code <= class_extent ? code : 0U;
    return std::size_t{lag_starts[lag_slot]} + std::size_t{code_slot} * K;
  };
  const double* from = rows.from_rows.data() + start(classes[0]);
  std::array<double, K> weights;  // NOLINT(cppcoreguidelines-pro-type-member-init): all set below
  switch (found_count) {
    case 1:
      for (std::size_t k = 0; k < K; ++k) weights[k] = from[k];
      break;
    case 2: {
      const double* to = rows.to_rows.data() + start(classes[1]);
      for (std::size_t k = 0; k < K; ++k) weights[k] = to[k] * from[k];
      break;
    }
    case 3: {
      const double* to1 = rows.to_rows.data() + start(classes[1]);
      const double* to2 = rows.to_rows.data() + start(classes[2]);
      for (std::size_t k = 0; k < K; ++k) weights[k] = to2[k] * to1[k] * from[k];
      break;
    }
    default: {
      const double* to1 = rows.to_rows.data() + start(classes[1]);
      const double* to2 = rows.to_rows.data() + start(classes[2]);
      const double* to3 = rows.to_rows.data() + start(classes[3]);
      for (std::size_t k = 0; k < K; ++k) weights[k] = from[k] * to3[k] * to1[k] * to2[k];
      break;
    }
  }
  for (std::size_t k = 1; k < K; ++k) weights[k] = weights[k - 1] + weights[k];
  const double total = weights[K - 1];
  if (!(total > 0.0)) return 0.0 >= draw_uniform ? 1 : static_cast<std::int32_t>(K) + 1;
  std::uint32_t reached = 0;
#if defined(__SSE2__)
  // Two quotients an instruction: each lane is the same correctly rounded
  // division and the same comparison as one at a time. The pairs are packed
  // from the registers the running totals are summed in: a 16-byte load of
  // two 8-byte stores cannot be forwarded from them and waits, and with the
  // totals kept out of memory the compiler also multiplies the rows two
  // classes at a time. typical_500 went from 41.4 to 40.5 ns a visit (-2 %,
  // six interleaved rounds), 4 instructions a visit fewer (739 to 735).
  const __m128d totals = _mm_set1_pd(total);
  const __m128d draws = _mm_set1_pd(draw_uniform);
  for (std::size_t k = 0; k + 1 < K; k += 2) {
    const __m128d pair = _mm_div_pd(_mm_set_pd(weights[k + 1], weights[k]), totals);
    reached |= static_cast<std::uint32_t>(_mm_movemask_pd(_mm_cmpge_pd(pair, draws))) << k;
  }
  if constexpr (K % 2 != 0) {
    reached |= static_cast<std::uint32_t>(weights[K - 1] / total >= draw_uniform) << (K - 1);
  }
#else
  for (std::size_t k = 0; k < K; ++k) {
    reached |= static_cast<std::uint32_t>(weights[k] / total >= draw_uniform) << k;
  }
#endif
  return reached != 0 ? std::countr_zero(reached) + 1 : static_cast<std::int32_t>(K) + 1;
}

// draw_visit_class for what the unrolled draws leave: a cell without
// neighbours, rows not laid out, or an unusual class count.
std::int32_t draw_general_class(const TransitionRows& rows, const VisitNeighbours& neighbours,
                                double draw_uniform);

// draw_laid_out for the run's class count, or 0 for a count without a draw
// of its own. The count is the same for every visit of a run.
[[gnu::always_inline]] inline std::int32_t draw_laid_out_any(
    const TransitionRows& rows, const std::array<NeighbourClass, SECTOR_COUNT>& classes,
    std::int32_t found_count, double draw_uniform) {
  switch (rows.class_count) {
    case 2:
      return draw_laid_out<2>(rows, classes, found_count, draw_uniform);
    case 3:
      return draw_laid_out<3>(rows, classes, found_count, draw_uniform);
    case 4:
      return draw_laid_out<4>(rows, classes, found_count, draw_uniform);
    case 5:
      return draw_laid_out<5>(rows, classes, found_count, draw_uniform);
    case 6:
      return draw_laid_out<6>(rows, classes, found_count, draw_uniform);
    case 7:
      return draw_laid_out<7>(rows, classes, found_count, draw_uniform);
    case 8:
      return draw_laid_out<8>(rows, classes, found_count, draw_uniform);
    case 9:
      return draw_laid_out<9>(rows, classes, found_count, draw_uniform);
    case 10:
      return draw_laid_out<10>(rows, classes, found_count, draw_uniform);
    default:
      return 0;
  }
}

}  // namespace conditional_distribution_detail

// draw_visit_class, compiled where it is called.
[[gnu::always_inline]] inline std::int32_t draw_visit_class_inline(
    const TransitionRows& rows, const VisitNeighbours& neighbours, double draw_uniform) {
  // The usual class counts, with laid-out rows, take a draw compiled for
  // their count.
  if (rows.laid_out && neighbours.set.found_count != 0) {
    const std::int32_t drawn = conditional_distribution_detail::draw_laid_out_any(
        rows, neighbours.classes, neighbours.set.found_count, draw_uniform);
    if (drawn != 0) return drawn;
  }
  return conditional_distribution_detail::draw_general_class(rows, neighbours, draw_uniform);
}

// draw_visit_class for the neighbours by sector. With all four sectors
// found, the usual case (235k of typical_500's 237k visits), the codes and
// lags go from the search to the products in registers; placed in a list at
// a running index, they went through the stack and were loaded again
// (typical_500: 34.6 -> 33.3 ns a visit in the clearest of four interleaved
// runs, 1.5-4% in the others; 620 -> 610 instructions a visit). The other
// visits make the list and take the draw out of line: compiled here as
// well, for every class count, the visit measured no faster than before.
[[gnu::always_inline]] inline std::int32_t draw_sector_classes_inline(const TransitionRows& rows,
                                                                      const SectorClasses& found,
                                                                      double draw_uniform) {
  constexpr std::uint32_t ALL_FOUND = (1U << SECTOR_COUNT) - 1U;
  if (rows.laid_out && found.found_mask == ALL_FOUND) {
    const std::int32_t drawn = conditional_distribution_detail::draw_laid_out_any(
        rows, found.by_sector, SECTOR_COUNT, draw_uniform);
    if (drawn != 0) return drawn;
  }
  VisitNeighbours neighbours{};
  std::int32_t found_count = 0;
  for (std::size_t sector = 0; sector < found.by_sector.size(); ++sector) {
    if ((found.found_mask >> sector & 1U) != 0U) {
      neighbours.classes[static_cast<std::size_t>(found_count++)] = found.by_sector[sector];
    }
  }
  neighbours.set.found_count = found_count;
  return draw_visit_class(rows, neighbours, draw_uniform);
}

}  // namespace catfield

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
