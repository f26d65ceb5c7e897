// The data the estimator learns from: the known cells of a raster in the
// sample-file layout, one class code per cell, with the counts of each class.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/category_grid.h"
#include "core/limits.h"

namespace catfield::estimate {

struct TrainingRaster {
  std::int32_t columns = 0;
  std::int32_t rows = 0;
  // Row by row from the top, column fastest: a class 1..class_count, or 0 for
  // a cell that is no data (unknown or outside the study area).
  std::vector<std::int32_t> classes;
  // K: the class count asked for, or else the largest class present.
  std::int32_t class_count = 0;
  bool class_count_given = false;
  std::array<std::int64_t, MAX_CATEGORIES> class_cells{};  // known cells of class k at k - 1
  std::int64_t known_cells = 0;

  std::int32_t at(std::int32_t column, std::int32_t row) const {
    return classes[static_cast<std::size_t>(row - 1) * static_cast<std::size_t>(columns) +
                   static_cast<std::size_t>(column - 1)];
  }
};

// Builds the training data from a raster as the sample reader left it. Codes
// 0 (unknown) and NODATA_VALUE are no data; 1..K are classes, K being
// class_count when given and else the largest class present. A class
// without cells is allowed: it gets the proportion 0. Throws RunError naming
// the file, cell and code for any other code and for a raster without known
// cells.
TrainingRaster make_training_raster(std::int32_t columns, std::int32_t rows,
                                    const CategoryGrid& grid, const std::string& file_name,
                                    std::optional<std::int32_t> class_count = std::nullopt);

// The classes 1..K without a known cell.
std::vector<std::int32_t> absent_classes(const TrainingRaster& raster);

// The proportion of each class among the known cells, classes 1..class_count
// at indexes 0..class_count-1.
std::vector<double> class_proportions(const TrainingRaster& raster);

}  // namespace catfield::estimate
