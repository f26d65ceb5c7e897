/*
 * Checks a grid of codes and reduces it to the classes, counts and proportions that the estimate
 * learns from. Cells that are unknown or outside the study area stay 0 and enter no count, so the
 * proportions are shares of known cells only. A bad size or code, or a raster without known cells,
 * ends in a RunError naming the file.
 */
#include "estimate/training_raster.h"

#include <algorithm>

#include "core/run_error.h"

namespace catfield::estimate {

TrainingRaster make_training_raster(std::int32_t columns, std::int32_t rows,
                                    const CategoryGrid& grid, const std::string& file_name,
                                    std::optional<std::int32_t> class_count) {
  if (columns < 1 || rows < 1 ||
      static_cast<std::int64_t>(columns) * static_cast<std::int64_t>(rows) > MAX_GRID_CELLS) {
    throw RunError(file_name + ": raster size " + std::to_string(columns) + " x " +
                   std::to_string(rows) + " is not 1 to " + std::to_string(MAX_GRID_CELLS) +
                   " cells");
  }
  TrainingRaster raster;
  raster.columns = columns;
  raster.rows = rows;
  raster.classes.assign(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows), 0);
  // Runs row by row in step with the loops, also over skipped cells: with 4 columns, column 2 of
  // row 3 is index 9.
  std::size_t index = 0;
  for (std::int32_t row = 1; row <= rows; ++row) {
    for (std::int32_t column = 1; column <= columns; ++column, ++index) {
      const std::int32_t code = grid.at(column, row);
      if (code == UNKNOWN_VALUE || code == NODATA_VALUE) continue;
      // Codes above MAX_CATEGORIES are left to the next check, so they are reported as invalid
      // codes and not as a class above the given limit.
      if (class_count && code >= 1 && code <= MAX_CATEGORIES && code > *class_count) {
        throw RunError(file_name + ": row " + std::to_string(row) + ", column " +
                       std::to_string(column) + ": class " + std::to_string(code) +
                       " is above --classes " + std::to_string(*class_count));
      }
      if (code < 1 || code > MAX_CATEGORIES) {
        throw RunError(file_name + ": row " + std::to_string(row) + ", column " +
                       std::to_string(column) + ": code " + std::to_string(code) +
                       " is neither a class 1 to " + std::to_string(MAX_CATEGORIES) +
                       ", 0 (unknown) nor " + std::to_string(NODATA_VALUE) +
                       " (outside the study area)");
      }
      raster.classes[index] = code;
      raster.class_count = std::max(raster.class_count, code);
      ++raster.class_cells[static_cast<std::size_t>(code - 1)];
      ++raster.known_cells;
    }
  }
  // Also keeps class_proportions from dividing by zero.
  if (raster.known_cells == 0) {
    throw RunError(file_name + ": the raster has no known cell (every code is 0 or " +
                   std::to_string(NODATA_VALUE) + ")");
  }
  // Replaces the largest class seen, which cannot exceed it after the check in the loop. With
  // codes up to 3 and a count of 5, K becomes 5 and classes 4 and 5 are listed as absent.
  if (class_count) {
    raster.class_count = *class_count;
    raster.class_count_given = true;
  }
  return raster;
}

std::vector<std::int32_t> absent_classes(const TrainingRaster& raster) {
  std::vector<std::int32_t> absent;
  for (std::int32_t k = 1; k <= raster.class_count; ++k) {
    if (raster.class_cells[static_cast<std::size_t>(k - 1)] == 0) absent.push_back(k);
  }
  return absent;
}

// Every known cell belongs to one class within K, so the values sum to 1 up to rounding. A class
// with 30 of 120 known cells gets 0.25, an absent one 0.
std::vector<double> class_proportions(const TrainingRaster& raster) {
  std::vector<double> proportions(static_cast<std::size_t>(raster.class_count));
  for (std::size_t k = 0; k < proportions.size(); ++k) {
    proportions[k] =
        static_cast<double>(raster.class_cells[k]) / static_cast<double>(raster.known_cells);
  }
  return proportions;
}

}  // namespace catfield::estimate
