// Statistics over the realizations of a run. Counts are 4-byte floats, exact
// below 2^24; every division is done in double precision and stored as a
// 4-byte float, and the proportion means are summed in 4-byte floats.
#include "output/statistics.h"

#include <array>

#include "core/run_error.h"

namespace catfield {
namespace {

float divide(float numerator, float divisor) {
  return static_cast<float>(static_cast<double>(numerator) / static_cast<double>(divisor));
}

}  // namespace

void reset_statistics(RealizationStatistics& statistics, const SimulationParameters& parameters) {
  statistics.valid_realization_count = 0;
  for (std::int32_t k = 1; k <= parameters.class_count; ++k) {
    for (std::int32_t r = 1; r <= parameters.grid_rows; ++r) {
      for (std::int32_t c = 1; c <= parameters.grid_columns; ++c) {
        statistics.class_frequency.at(c, r, k) = 0.0f;
      }
    }
  }
}

bool realization_is_valid(const CategoryGrid& working_grid,
                          const SimulationParameters& parameters) {
  for (std::int32_t r = 1; r <= parameters.grid_rows; ++r) {
    for (std::int32_t c = 1; c <= parameters.grid_columns; ++c) {
      if (working_grid.at(c, r) > parameters.class_count) return false;
    }
  }
  return true;
}

void update_realization_statistics(RealizationStatistics& statistics,
                                   const CategoryGrid& working_grid, std::int32_t realization_index,
                                   const SimulationParameters& parameters) {
  const std::int32_t class_count = parameters.class_count;
  for (std::int32_t k = 1; k <= class_count; ++k) {
    statistics.proportion(realization_index, k) = 0.0f;
  }
  if (!realization_is_valid(working_grid, parameters)) return;
  ++statistics.valid_realization_count;

  // One pass over the grid region: each cell adds one to the count of the class
  // it holds. A cell outside the study area, or one never simulated, holds no
  // class and adds nothing.
  std::array<std::int32_t, MAX_CATEGORIES + 1> cells_of_class{};
  for (std::int32_t r = 1; r <= parameters.grid_rows; ++r) {
    for (std::int32_t c = 1; c <= parameters.grid_columns; ++c) {
      const std::int32_t code = working_grid.at(c, r);
      if (code >= 1) {
        statistics.class_frequency.at(c, r, code) += 1.0f;
        ++cells_of_class[static_cast<std::size_t>(code)];
      }
    }
  }
  for (std::int32_t k = 1; k <= class_count; ++k) {
    statistics.proportion(realization_index, k) =
        static_cast<float>(cells_of_class[static_cast<std::size_t>(k)]);
  }
}

void compute_class_probabilities(RealizationStatistics& statistics,
                                 const SimulationParameters& parameters) {
  if (statistics.valid_realization_count == 0) return;
  const auto valid = static_cast<float>(statistics.valid_realization_count);
  for (std::int32_t k = 1; k <= parameters.class_count; ++k) {
    for (std::int32_t r = 1; r <= parameters.grid_rows; ++r) {
      for (std::int32_t c = 1; c <= parameters.grid_columns; ++c) {
        float& frequency = statistics.class_frequency.at(c, r, k);
        frequency = divide(frequency, valid);
      }
    }
  }
}

void compute_most_probable_classes(RealizationStatistics& statistics,
                                   const SimulationParameters& parameters) {
  for (std::int32_t r = 1; r <= parameters.grid_rows; ++r) {
    for (std::int32_t c = 1; c <= parameters.grid_columns; ++c) {
      std::int32_t best_class = 1;
      float best_probability = 0.0f;
      for (std::int32_t k = 1; k <= parameters.class_count; ++k) {
        const float probability = statistics.class_frequency.at(c, r, k);
        if (probability > best_probability) {
          best_probability = probability;
          best_class = k;
        }
      }
      statistics.most_probable_class.at(c, r) = best_class;
      statistics.max_probability.at(c, r) = best_probability;
    }
  }
}

void compute_proportion_summary(RealizationStatistics& statistics,
                                const SimulationParameters& parameters,
                                float study_area_cell_count) {
  if (statistics.valid_realization_count == 0) {
    throw RunError("no realization was valid; no summary file was written");
  }
  if (!(study_area_cell_count > 0.0f)) {
    throw RunError("the sample raster has no cell in the study area; no summary file was written");
  }
  const std::int32_t realization_count = parameters.realization_count;
  for (std::int32_t k = 1; k <= parameters.class_count; ++k) {
    float sum = 0.0f;
    for (std::int32_t r = 1; r <= realization_count; ++r) {
      float& proportion = statistics.proportion(r, k);
      proportion = divide(proportion, study_area_cell_count);
      sum += proportion;  // rounded to a 4-byte float after each addition
    }
    statistics.overall_proportions[static_cast<std::size_t>(k - 1)] =
        divide(sum, static_cast<float>(statistics.valid_realization_count));
  }
}

}  // namespace catfield
