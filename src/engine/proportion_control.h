// Proportion control: a servo correction, within each realization, that
// holds the class shares near their targets. Every visit's weights are
// multiplied by one factor per class that pulls the class toward its
// target, by one of two rules (known cells counted in both):
//
// - running share: from its share among the cells informed so far,
//     f(k) = clamp((target(k) / share(k))^strength, 1 / CONTROL_FACTOR_CAP, CONTROL_FACTOR_CAP)
//   with share(k) = n(k) / n over the classes 1..K (a class not yet met
//   counts as 1 / (n + 1)), f(k) = 1 while n is 0. A proportional servo:
//   where the model leans away from a target, the share settles short of
//   it, the closer the stronger the pull.
// - path: from its deficit among the n cells informed so far and the R
//   cells still to be visited, of the N known or to be visited,
//     ratio(k) = 1 + (N / R) (target(k) n - n(k)) / (target(k) n),
//     f(k) = clamp(ratio(k)^strength, ...),
//   f(k) = 1 while n is 0 and once nothing remains. At the start of the
//   path the ratio is, to first order, that of the running share; the gain
//   N / R then grows as the path runs out, so a deficit left late pulls
//   hard enough to close: the servo integrates its error and each
//   realization ends near its targets whatever the model's lean, while the
//   first, far-apart draws that set out the patches get the gentle pull of
//   the running share (a pull that is weak early and closes the gap only at
//   the end fills the last, isolated cells with the missing class, a
//   speckle that shows in the transition frequencies). A class past its
//   share of what is left gets the smallest factor.
//
// In both, f(k) = 0 for a target of 0. The strength is a whole number, so
// that the power is a few exact multiplications, the same bits on every
// machine. The factors are worked out again every `interval` visits from the
// cells informed before, an interval that depends only on the raster and
// the radius, so that the classes drawn are the same for any number of
// threads.
#pragma once

#include <array>
#include <cstdint>

#include "core/category_grid.h"
#include "core/limits.h"
#include "core/proportion_targets.h"

namespace catfield {

inline constexpr double CONTROL_FACTOR_CAP = 1.0e6;
inline constexpr std::int32_t MOST_CONTROL_STRENGTH = 64;
// The strength of the path rule when none is given. Measured on the
// validation maps at 5 % and 1 % known cells, over six draws of maps and
// samples: 16 held every class within 0.005 of its target, with the fewest
// cases of a most probable map or transition frequencies that lost ground;
// 8 left 0.013, 12 0.007.
inline constexpr std::int32_t DEFAULT_PATH_STRENGTH = 16;

// The running state of one realization.
struct ControlState {
  std::array<std::int64_t, MAX_CATEGORIES> class_cells{};  // informed cells per class
  std::int64_t informed_cells = 0;
  std::int64_t path_cells = 0;     // the cells the realization's path visits
  std::int64_t visited_cells = 0;  // of those, the visits counted so far
  std::array<double, MAX_CATEGORIES> factors{};
  std::int32_t class_count = 0;
  std::int32_t interval = 1;
};

// Starts the state from the classes the grid holds over columns x rows
// (the known cells; an unknown cell is one the path visits), and works out
// the first factors.
void start_control(ControlState& state, const ProportionControl& control, const CategoryGrid& grid,
                   std::int32_t columns, std::int32_t rows, std::int32_t class_count,
                   std::int32_t interval);

// Counts a visit that drew `code` (a failed draw, K + 1, counts for no class).
inline void count_controlled_code(ControlState& state, std::int32_t code) {
  ++state.visited_cells;
  if (code >= 1 && code <= state.class_count) {
    ++state.class_cells[static_cast<std::size_t>(code - 1)];
    ++state.informed_cells;
  }
}

// Works the factors out again from the cells counted so far.
void update_control_factors(ControlState& state, const ProportionControl& control);

// ratio^strength, clamped to [1 / CONTROL_FACTOR_CAP, CONTROL_FACTOR_CAP],
// by repeated squaring, each step rounded as IEEE doubles are.
double control_pull(double ratio, std::int32_t strength);

}  // namespace catfield
