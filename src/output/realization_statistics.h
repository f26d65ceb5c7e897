// Statistics over the realizations of a run: validity, per-cell class counts
// that become class probabilities, and per-realization class proportions.
// Counts are held in 4-byte floats (exact below 2^24); divisions are done in
// double precision and stored back as floats.
#pragma once

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>

#include "core/category_grid.h"
#include "core/limits.h"

namespace catfield {

// A grid-sized raster per class, addressed (column, row, class) from 1 with
// the column varying fastest.
template <typename T>
struct ClassLayers {
  std::array<T, GRID_CELLS* static_cast<std::size_t>(MAX_CATEGORIES)> cells;

  static constexpr std::size_t offset(std::int32_t column, std::int32_t row, std::int32_t k) {
    assert(k >= 1 && k <= MAX_CATEGORIES && "class index out of range");
    return grid_offset(column, row) + GRID_CELLS * static_cast<std::size_t>(k - 1);
  }
  T& at(std::int32_t column, std::int32_t row, std::int32_t k) {
    return cells[offset(column, row, k)];
  }
  T at(std::int32_t column, std::int32_t row, std::int32_t k) const {
    return cells[offset(column, row, k)];
  }
};

struct RealizationStatistics {
  std::int32_t valid_realization_count;
  // Per cell and class: the count of valid realizations holding the class,
  // then, at the end of the run, its probability.
  ClassLayers<float> class_frequency;
  // (realization, class), realization varying fastest, both from 1.
  std::array<float,
             static_cast<std::size_t>(MAX_REALIZATIONS) * static_cast<std::size_t>(MAX_CATEGORIES)>
      realization_proportions;
  std::array<float, MAX_CATEGORIES> overall_proportions;
  // Per cell at the end of the run: the most probable class and its probability.
  CategoryGrid most_probable_class;
  FloatGrid max_probability;

  static constexpr std::size_t proportion_offset(std::int32_t realization, std::int32_t k) {
    assert(realization >= 1 && realization <= MAX_REALIZATIONS && "realization out of range");
    assert(k >= 1 && k <= MAX_CATEGORIES && "class index out of range");
    return static_cast<std::size_t>(realization - 1) +
           static_cast<std::size_t>(MAX_REALIZATIONS) * static_cast<std::size_t>(k - 1);
  }
  float& proportion(std::int32_t realization, std::int32_t k) {
    return realization_proportions[proportion_offset(realization, k)];
  }
  float proportion(std::int32_t realization, std::int32_t k) const {
    return realization_proportions[proportion_offset(realization, k)];
  }
};

}  // namespace catfield
