// The end-of-run files: OPCON.TXT, maxprob.TXT and proportions.txt.
#pragma once

#include "driver/category_grid.h"
#include "input/model_parameters.h"
#include "output/realization_statistics.h"

namespace catfield {

// Writes OPCON.TXT (from `most_probable`), maxprob.TXT and proportions.txt in
// that order, computing the proportion summary on the way. Throws RunError.
void write_summary_files(RealizationStatistics& statistics, const CategoryGrid& most_probable,
                         const SimulationParameters& parameters, float study_area_cell_count);

}  // namespace catfield
