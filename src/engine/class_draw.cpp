// Inversion of the cumulative distribution and the cell update.
#include "engine/class_draw.h"

#include <cstddef>

namespace catfield {

std::int32_t draw_class(const ClassDistribution& cdf, std::int32_t class_count,
                        double draw_uniform) {
  // The negated test also steps past a NaN entry. With F = 0.2, 0.7, 1.0, u = 0.7 gives 2.
  std::int32_t k = 1;
  while (k <= class_count && !(cdf[static_cast<std::size_t>(k - 1)] >= draw_uniform)) ++k;
  return k;
}

void set_cell_class(CategoryGrid& working_grid, OccupancyMap& occupancy, std::int32_t visit_column,
                    std::int32_t visit_row, std::int32_t code) {
  // Raster and occupancy map are updated together so that both describe the same informed cells.
  working_grid.at(visit_column, visit_row) = code;
  update_occupancy(occupancy, visit_column, visit_row, code);
}

}  // namespace catfield
