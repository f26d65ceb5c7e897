// Inversion of the cumulative distribution.
#include "engine/class_draw.h"

#include <cstddef>

namespace catfield {

std::int32_t draw_class(const ClassDistribution& cdf, std::int32_t class_count,
                        double draw_uniform) {
  // The negated >= also steps past a NaN, in an entry or as the uniform, so NaN never selects a
  // class.
  std::int32_t k = 1;
  while (k <= class_count && !(cdf[static_cast<std::size_t>(k - 1)] >= draw_uniform)) ++k;
  return k;
}

}  // namespace catfield
