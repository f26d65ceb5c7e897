// The servo factors of proportion control.
#include "engine/proportion_control.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace catfield {
namespace {

void update_running_share(ControlState& state, const ProportionControl& control) {
  const auto count = static_cast<std::size_t>(state.class_count);
  // With nothing informed a share would divide by zero, so every class gets the neutral factor 1,
  // even one whose target is 0.
  if (state.informed_cells == 0) {
    std::fill_n(state.factors.begin(), count, 1.0);
    return;
  }
  const auto informed = static_cast<double>(state.informed_cells);
  for (std::size_t k = 0; k < count; ++k) {
    // An unmet class counts as n / (n + 1) cells, which keeps the share above 0 for the division
    // below. With n = 9 that is 0.9 cells and a share of 0.1, so a target of 0.3 gives a ratio of
    // 3.
    const double cells = state.class_cells[k] > 0 ? static_cast<double>(state.class_cells[k])
                                                  : informed / (informed + 1.0);
    const double share = cells / informed;
    state.factors[k] =
        control.targets[k] > 0.0 ? control_pull(control.targets[k] / share, control.strength) : 0.0;
  }
}

void update_along_path(ControlState& state, const ProportionControl& control) {
  const auto count = static_cast<std::size_t>(state.class_count);
  const std::int64_t remaining = state.path_cells - state.visited_cells;
  // Both counts are divisors below: remaining in the gain, informed_cells through expected.
  if (remaining <= 0 || state.informed_cells == 0) {
    std::fill_n(state.factors.begin(), count, 1.0);
    return;
  }
  // The whole is the informed cells and those still to be visited: a failed
  // draw leaves its cell out of every class.
  const auto informed = static_cast<double>(state.informed_cells);
  const double gain =
      static_cast<double>(state.informed_cells + remaining) / static_cast<double>(remaining);
  for (std::size_t k = 0; k < count; ++k) {
    const double target = control.targets[k];
    if (!(target > 0.0)) {
      state.factors[k] = 0.0;
      continue;
    }
    const double expected = target * informed;
    // For a target of 0.2 with 100 cells informed, 10 of them in the class, and 300 remaining:
    // expected is 20, deficit 0.5, gain 4/3 and the ratio about 1.67. With 100 remaining the gain
    // is 2 and the ratio 2.
    const double deficit = (expected - static_cast<double>(state.class_cells[k])) / expected;
    state.factors[k] = control_pull(1.0 + gain * deficit, control.strength);
  }
}

}  // namespace

double control_pull(double ratio, std::int32_t strength) {
  // The path rule can pass a ratio of 0 or less for a class over its target. Clamping before the
  // power matters, since an even strength would turn a negative ratio into a strong positive pull.
  const double base_ratio = std::clamp(ratio, 1.0 / CONTROL_FACTOR_CAP, CONTROL_FACTOR_CAP);
  double pull = 1.0;
  double base = base_ratio;
  // Strength 5 is binary 101, so pull takes base^1 and base^4; strength 0 leaves it at 1.
  for (auto exponent = static_cast<std::uint32_t>(strength); exponent != 0; exponent >>= 1U) {
    if ((exponent & 1U) != 0) pull = pull * base;
    base = base * base;
    // Keeps repeated squaring from overflowing. The result is unchanged, because any later factor
    // this large already takes pull past the final clamp.
    if (base > CONTROL_FACTOR_CAP * CONTROL_FACTOR_CAP)
      base = CONTROL_FACTOR_CAP * CONTROL_FACTOR_CAP;
  }
  return std::clamp(pull, 1.0 / CONTROL_FACTOR_CAP, CONTROL_FACTOR_CAP);
}

void start_control(ControlState& state, const ProportionControl& control, const CategoryGrid& grid,
                   std::int32_t columns, std::int32_t rows, std::int32_t class_count,
                   std::int32_t interval) {
  state.class_cells.fill(0);
  state.informed_cells = 0;
  state.path_cells = 0;
  state.visited_cells = 0;
  state.class_count = class_count;
  state.interval = std::max(interval, 1);
  // A code that is neither unknown nor in 1..class_count enters no count.
  for (std::int32_t r = 1; r <= rows; ++r) {
    for (std::int32_t c = 1; c <= columns; ++c) {
      const std::int32_t code = grid.at(c, r);
      if (code == UNKNOWN_VALUE) {
        ++state.path_cells;
      } else if (code >= 1 && code <= class_count) {
        ++state.class_cells[static_cast<std::size_t>(code - 1)];
        ++state.informed_cells;
      }
    }
  }
  // Must follow the scan, as both rules read its totals.
  update_control_factors(state, control);
}

void update_control_factors(ControlState& state, const ProportionControl& control) {
  if (control.rule == ControlRule::path) {
    update_along_path(state, control);
  } else {
    update_running_share(state, control);
  }
}

}  // namespace catfield
