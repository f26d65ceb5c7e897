// The end-of-run files: OPCON.TXT, maxprob.TXT and proportions.txt.
#pragma once

#include <filesystem>
#include <string>

#include "core/category_grid.h"
#include "core/model_parameters.h"
#include "output/realization_statistics.h"

namespace catfield {

// Writes OPCON.TXT (from `most_probable`), maxprob.TXT and proportions.txt in
// that order in the current directory, computing the proportion summary on the
// way. OPCON.TXT and maxprob.TXT are created as new files, proportions.txt
// replaces any earlier one. Throws RunError, before writing anything, when no
// realization was valid or the study area is empty, and when a file cannot be
// created or written.
void write_summary_files(RealizationStatistics& statistics, const CategoryGrid& most_probable,
                         const SimulationParameters& parameters, float study_area_cell_count);

// The same in `directory` (empty: the current directory).
void write_summary_files(const std::filesystem::path& directory, RealizationStatistics& statistics,
                         const CategoryGrid& most_probable, const SimulationParameters& parameters,
                         float study_area_cell_count);

// The lines of proportions.txt from summarised statistics, each with CR LF.
std::string proportions_text(const RealizationStatistics& statistics,
                             const SimulationParameters& parameters);

}  // namespace catfield
