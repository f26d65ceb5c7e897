// Small rasters for the estimator's tests: built from text rows or drawn at
// random with a fixed generator.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "estimate/pair_counts.h"
#include "estimate/training_raster.h"

namespace catfield::estimate::testing {

// A raster from rows of codes, top row first (0 and -9999 are no data).
inline TrainingRaster raster_from_rows(const std::vector<std::vector<std::int32_t>>& rows) {
  auto grid = std::make_unique<CategoryGrid>();
  const auto columns = static_cast<std::int32_t>(rows.front().size());
  for (std::size_t r = 0; r < rows.size(); ++r) {
    for (std::size_t c = 0; c < rows[r].size(); ++c) {
      grid->at(static_cast<std::int32_t>(c + 1), static_cast<std::int32_t>(r + 1)) = rows[r][c];
    }
  }
  return make_training_raster(columns, static_cast<std::int32_t>(rows.size()), *grid, "test");
}

// The raster in the text layout of a sample file.
inline std::string sample_file_text(const std::vector<std::vector<std::int32_t>>& rows) {
  std::string text =
      std::to_string(rows.front().size()) + " " + std::to_string(rows.size()) + "\n0 0\n";
  for (const auto& row : rows) {
    for (std::size_t c = 0; c < row.size(); ++c) {
      if (c > 0) text += ' ';
      text += std::to_string(row[c]);
    }
    text += "\n";
  }
  return text;
}

// A uniform number in [0, 1) from the standard 32-bit Mersenne twister,
// whose sequence is fixed for a given seed on every platform.
inline double next_uniform(std::mt19937& generator) {
  return static_cast<double>(generator()) / 4294967296.0;
}

}  // namespace catfield::estimate::testing
