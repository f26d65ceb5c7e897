// The class draw of one visit: inversion of F with the visit's draw uniform.
#pragma once

#include <cstdint>

#include "core/category_grid.h"
#include "engine/conditional_distribution.h"
#include "engine/occupancy_map.h"

namespace catfield {

// The lowest class k in 1..K with F(k) >= u, or K + 1 (the failure code) when
// there is none, as with the zero distribution and any u above 0.0.
std::int32_t draw_class(const ClassDistribution& cdf, std::int32_t class_count,
                        double draw_uniform);

}  // namespace catfield
