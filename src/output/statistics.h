// Accumulation of realization statistics and their end-of-run conversion.
#pragma once

#include <cstdint>

#include "driver/category_grid.h"
#include "input/model_parameters.h"
#include "output/realization_statistics.h"

namespace catfield {

void reset_statistics(RealizationStatistics& statistics, const SimulationParameters& parameters);

// Validity test of the realization in `working_grid`, then, if valid, its
// class counts per cell and per realization.
void update_realization_statistics(RealizationStatistics& statistics,
                                   const CategoryGrid& working_grid,
                                   std::int32_t realization_index,
                                   const SimulationParameters& parameters);

void compute_class_probabilities(RealizationStatistics& statistics,
                                 const SimulationParameters& parameters);

// Overwrites the grid region of `working_grid` with each cell's most probable
// class and fills max_probability.
void compute_most_probable_classes(RealizationStatistics& statistics, CategoryGrid& working_grid,
                                   const SimulationParameters& parameters);

void compute_proportion_summary(RealizationStatistics& statistics,
                                const SimulationParameters& parameters,
                                float study_area_cell_count);

}  // namespace catfield
