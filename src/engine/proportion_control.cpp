// The servo factors of proportion control.
#include "engine/proportion_control.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace catfield {

void start_control(ControlState& state, const ProportionControl& control, const CategoryGrid& grid,
                   std::int32_t columns, std::int32_t rows, std::int32_t class_count,
                   std::int32_t interval) {
  state.class_cells.fill(0);
  state.informed_cells = 0;
  state.class_count = class_count;
  state.interval = std::max(interval, 1);
  for (std::int32_t r = 1; r <= rows; ++r) {
    for (std::int32_t c = 1; c <= columns; ++c) count_controlled_code(state, grid.at(c, r));
  }
  update_control_factors(state, control);
}

void update_control_factors(ControlState& state, const ProportionControl& control) {
  const auto count = static_cast<std::size_t>(state.class_count);
  if (state.informed_cells == 0) {
    std::fill_n(state.factors.begin(), count, 1.0);
    return;
  }
  const auto informed = static_cast<double>(state.informed_cells);
  for (std::size_t k = 0; k < count; ++k) {
    const double cells = state.class_cells[k] > 0 ? static_cast<double>(state.class_cells[k])
                                                  : informed / (informed + 1.0);
    const double share = cells / informed;
    if (!(control.targets[k] > 0.0)) {
      state.factors[k] = 0.0;
      continue;
    }
    // The power by repeated squaring, each step rounded as IEEE doubles are.
    const double ratio =
        std::clamp(control.targets[k] / share, 1.0 / CONTROL_FACTOR_CAP, CONTROL_FACTOR_CAP);
    double pull = 1.0;
    double base = ratio;
    for (auto exponent = static_cast<std::uint32_t>(control.strength); exponent != 0;
         exponent >>= 1U) {
      if ((exponent & 1U) != 0) pull = pull * base;
      base = base * base;
      if (base > CONTROL_FACTOR_CAP * CONTROL_FACTOR_CAP)
        base = CONTROL_FACTOR_CAP * CONTROL_FACTOR_CAP;
    }
    state.factors[k] = std::clamp(pull, 1.0 / CONTROL_FACTOR_CAP, CONTROL_FACTOR_CAP);
  }
}

}  // namespace catfield
