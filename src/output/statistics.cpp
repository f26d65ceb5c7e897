// Statistics over the realizations of a run. Counts are whole numbers; every
// division is done in double precision and stored as a
// 4-byte float, and the proportion means are summed in 4-byte floats.
#include "output/statistics.h"

#include <algorithm>
#include <vector>

#include "core/run_error.h"
#include "core/run_state_bytes.h"
#include "output/state_bytes.h"

namespace catfield {
namespace {

float divide(double numerator, double divisor) {
  return static_cast<float>(numerator / divisor);
}

}  // namespace

void reset_statistics(RealizationStatistics& statistics, const SimulationParameters& parameters) {
  statistics.valid_realization_count = 0;
  statistics.class_counts.resize(parameters.grid_columns, parameters.grid_rows,
                                 parameters.class_count,
                                 class_count_width(parameters.realization_count));
  statistics.realization_capacity = std::max(parameters.realization_count, 0);
  const std::size_t entries = static_cast<std::size_t>(statistics.realization_capacity) *
                              static_cast<std::size_t>(std::max(parameters.class_count, 0));
  statistics.class_cells.assign(entries, 0);
  statistics.realization_proportions.assign(entries, 0.0f);
  statistics.overall_proportions.assign(
      static_cast<std::size_t>(std::max(parameters.class_count, 0)), 0.0f);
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
    statistics.cells_of_class(realization_index, k) = 0;
  }
  if (!realization_is_valid(working_grid, parameters)) return;
  ++statistics.valid_realization_count;

  // One pass over the grid region: each cell adds one to the count of the class
  // it holds. A cell outside the study area, or one never simulated, holds no
  // class and adds nothing.
  std::vector<std::int64_t> cells_of_class(static_cast<std::size_t>(class_count) + 1, 0);
  for (std::int32_t r = 1; r <= parameters.grid_rows; ++r) {
    for (std::int32_t c = 1; c <= parameters.grid_columns; ++c) {
      const std::int32_t code = working_grid.at(c, r);
      if (code >= 1) {
        statistics.class_counts.add_one(c, r, code);
        ++cells_of_class[static_cast<std::size_t>(code)];
      }
    }
  }
  for (std::int32_t k = 1; k <= class_count; ++k) {
    statistics.cells_of_class(realization_index, k) = cells_of_class[static_cast<std::size_t>(k)];
  }
}

float class_probability(const RealizationStatistics& statistics, std::int32_t column,
                        std::int32_t row, std::int32_t k) {
  return probability_of_count(statistics, statistics.class_counts.at(column, row, k));
}

float probability_of_count(const RealizationStatistics& statistics, std::uint32_t count) {
  if (statistics.valid_realization_count == 0) return 0.0f;
  return divide(static_cast<double>(count),
                static_cast<double>(statistics.valid_realization_count));
}

void compute_most_probable_classes(RealizationStatistics& statistics,
                                   const SimulationParameters& parameters) {
  statistics.most_probable_class.resize(parameters.grid_columns, parameters.grid_rows);
  statistics.max_probability.resize(parameters.grid_columns, parameters.grid_rows);
  for (std::int32_t r = 1; r <= parameters.grid_rows; ++r) {
    for (std::int32_t c = 1; c <= parameters.grid_columns; ++c) {
      std::int32_t best_class = 1;
      float best_probability = 0.0f;
      for (std::int32_t k = 1; k <= parameters.class_count; ++k) {
        const float probability = class_probability(statistics, c, r, k);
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
      // A count below 2^24 is exact as a float; a larger one is divided as it is.
      const float proportion = divide(static_cast<double>(statistics.cells_of_class(r, k)),
                                      static_cast<double>(study_area_cell_count));
      statistics.realization_proportions[statistics.proportion_offset(r, k)] = proportion;
      sum += proportion;  // rounded to a 4-byte float after each addition
    }
    statistics.overall_proportions[static_cast<std::size_t>(k - 1)] =
        divide(static_cast<double>(sum), static_cast<double>(statistics.valid_realization_count));
  }
}

}  // namespace catfield
