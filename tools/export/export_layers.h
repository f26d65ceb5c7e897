// The cells of a raster as they are exported: a value per cell, or no data
// for a cell outside the study area or beyond the sample raster.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "common/raster_text.h"
#include "export/study_area.h"

namespace catfield::export_tool {

// No-data value of every export but the Byte class rasters.
inline constexpr std::int32_t EXPORT_NODATA = -9999;
// No-data value of a Byte class raster, above every two-digit class code.
inline constexpr std::int32_t BYTE_NODATA = 255;

struct ClassLayer {
  std::int32_t columns = 0;
  std::int32_t rows = 0;
  std::vector<std::optional<std::int32_t>> cells;  // row by row from the top
};

struct ProbabilityLayer {
  std::int32_t columns = 0;
  std::int32_t rows = 0;
  std::vector<std::optional<double>> cells;  // row by row from the top
};

// Row `row` (from 1 at the top) of a class raster as exported: "**" stays no
// data, and so does every cell that holds no result by the study area, when
// it is given.
void mask_class_row(std::vector<std::optional<std::int32_t>>& cells, std::int32_t row,
                    const StudyArea* study_area);

// Row `row` of a probability raster as exported into `cells`: no data where
// the cell holds no result by the study area, when it is given; every cell
// its value when it is not.
void mask_probability_row(const std::vector<double>& values, std::int32_t row,
                          const StudyArea* study_area, std::vector<std::optional<double>>& cells);

}  // namespace catfield::export_tool
