// The pull of a cell's soft data on a class weight, shared by the simulated
// visits and the kriged map so that both take the soft data by one rule.
#pragma once

#include <cmath>
#include <cstdint>

namespace catfield {

// ratio^weight for a weight in quarters (0, 0.25, ..., 4), as whole powers
// of the ratio, of its square root and of the root of that: exact square
// roots and products, so the same bits on every machine.
inline double soft_pull(double ratio, double weight) {
  const auto quarters = static_cast<std::int32_t>(weight * 4.0);
  double pull = 1.0;
  for (std::int32_t i = 0; i < quarters / 4; ++i) pull = pull * ratio;
  if ((quarters & 2) != 0) pull = pull * std::sqrt(ratio);
  if ((quarters & 1) != 0) pull = pull * std::sqrt(std::sqrt(ratio));
  return pull;
}

}  // namespace catfield
