#include "engine/lag_rule.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "core/limits.h"

namespace catfield {

std::int32_t anisotropic_lag_ceiling(const RunInputs& inputs) {
  // The lag varies slowest in the table's storage: the last entry that is
  // not 0.0 lies in the highest lag with a probability.
  const std::vector<double>& values = inputs.transition_table.values;
  const auto last = std::find_if(values.rbegin(), values.rend(), [](double v) { return v != 0.0; });
  const auto extent = static_cast<std::size_t>(inputs.transition_table.class_extent());
  std::int32_t highest = 0;
  if (last != values.rend() && extent > 0) {
    const auto index = static_cast<std::size_t>(values.rend() - last) - 1;
    highest = static_cast<std::int32_t>(index / (extent * extent)) + 1;
  }
  return std::max({std::clamp(inputs.parameters.search_radius, 1, MAX_LAG), highest});
}

LagRule run_lag_rule(const RunInputs& inputs) {
  if (!inputs.anisotropy) return {};
  return {true, *inputs.anisotropy, anisotropic_lag_ceiling(inputs)};
}

}  // namespace catfield
