// Masking of a run's rasters with its study area.
#include "export/export_layers.h"

namespace catfield::export_tool {

ClassLayer make_class_layer(const tools::IntegerRaster& raster, const StudyArea* study_area) {
  ClassLayer layer{raster.header.columns, raster.header.rows, raster.cells};
  if (study_area == nullptr) return layer;
  std::size_t index = 0;
  for (std::int32_t row = 1; row <= layer.rows; ++row) {
    for (std::int32_t column = 1; column <= layer.columns; ++column, ++index) {
      if (study_area->holds_no_result(column, row)) layer.cells[index] = std::nullopt;
    }
  }
  return layer;
}

ProbabilityLayer make_probability_layer(const tools::RealRaster& raster,
                                        const StudyArea* study_area) {
  ProbabilityLayer layer{raster.header.columns, raster.header.rows, {}};
  layer.cells.reserve(raster.cells.size());
  std::size_t index = 0;
  for (std::int32_t row = 1; row <= layer.rows; ++row) {
    for (std::int32_t column = 1; column <= layer.columns; ++column, ++index) {
      if (study_area != nullptr && study_area->holds_no_result(column, row)) {
        layer.cells.emplace_back(std::nullopt);
      } else {
        layer.cells.emplace_back(raster.cells[index]);
      }
    }
  }
  return layer;
}

}  // namespace catfield::export_tool
