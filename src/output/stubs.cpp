/*
 * Gives the output and statistics functions empty bodies: a call returns at once, creates no file
 * and leaves the statistics passed to it unchanged. Functions that share a signature with those in
 * statistics.cpp cannot be linked into one program with them, since each may be defined only once.
 */
#include "output/raster_files.h"
#include "output/statistics.h"
#include "output/summary_files.h"

namespace catfield {

void write_realization_file(const CategoryGrid&, std::int32_t, std::int32_t) {}
void write_probability_file(const ClassLayers<float>&, std::int32_t, std::int32_t, std::int32_t) {}
void reset_statistics(RealizationStatistics&, const SimulationParameters&) {}
void update_realization_statistics(RealizationStatistics&, const CategoryGrid&, std::int32_t,
                                   const SimulationParameters&) {}
void compute_class_probabilities(RealizationStatistics&, const SimulationParameters&) {}
void compute_most_probable_classes(RealizationStatistics&, CategoryGrid&,
                                   const SimulationParameters&) {}
void compute_proportion_summary(RealizationStatistics&, const SimulationParameters&, float) {}
void write_summary_files(RealizationStatistics&, const CategoryGrid&, const SimulationParameters&,
                         float) {}

}  // namespace catfield
