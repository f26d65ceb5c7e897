// Proportion control: a servo correction, within each realization, that
// holds the class shares near their targets. Every visit's weights are
// multiplied by one factor per class that pulls the class toward its
// target according to its share among the cells informed so far in the
// realization (known cells included):
//   f(k) = clamp((target(k) / share(k))^strength, 1 / CONTROL_FACTOR_CAP, CONTROL_FACTOR_CAP)
// with share(k) = n(k) / n over the classes 1..K (a class not yet met counts
// as 1 / (n + 1)), f(k) = 0 for a target of 0, and f(k) = 1 while n is 0.
// The strength is a whole number, so that the power is a few exact
// multiplications, the same bits on every machine: the conditional
// probabilities of a cell with neighbours are sharp, so a class a tenth
// below its target needs a pull of several times to move. The factors are
// worked out again every `interval` visits from the cells informed before,
// an interval that depends only on the raster and the radius, so that the
// classes drawn are the same for any number of threads.
#pragma once

#include <array>
#include <cstdint>

#include "core/category_grid.h"
#include "core/limits.h"
#include "core/proportion_targets.h"

namespace catfield {

inline constexpr double CONTROL_FACTOR_CAP = 1.0e6;
inline constexpr std::int32_t MOST_CONTROL_STRENGTH = 64;

// The running state of one realization.
struct ControlState {
  std::array<std::int64_t, MAX_CATEGORIES> class_cells{};  // informed cells per class
  std::int64_t informed_cells = 0;
  std::array<double, MAX_CATEGORIES> factors{};
  std::int32_t class_count = 0;
  std::int32_t interval = 1;
};

// Starts the state from the classes the grid holds over columns x rows
// (the known cells), and works out the first factors.
void start_control(ControlState& state, const ProportionControl& control, const CategoryGrid& grid,
                   std::int32_t columns, std::int32_t rows, std::int32_t class_count,
                   std::int32_t interval);

// Counts a drawn code (a failed draw, K + 1, counts for no class).
inline void count_controlled_code(ControlState& state, std::int32_t code) {
  if (code >= 1 && code <= state.class_count) {
    ++state.class_cells[static_cast<std::size_t>(code - 1)];
    ++state.informed_cells;
  }
}

// Works the factors out again from the cells counted so far.
void update_control_factors(ControlState& state, const ProportionControl& control);

}  // namespace catfield
