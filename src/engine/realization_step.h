// One realization from the sample raster to a finished working raster: the
// step that the plain realization loop and every parallel worker run alike.
#pragma once

#include <cstdint>

#include "engine/realization_work.h"
#include "engine/run_generator.h"
#include "engine/visit_loop.h"
#include "input/run_inputs.h"

namespace catfield {

// The number of unknown cells of the sample raster: the visits of every
// realization, each taking two generator values.
std::int32_t count_unknown_cells(const RunInputs& inputs);

// working_grid becomes a copy of the sample raster over the sample region and
// unknown_cells lists its unknown cells in scan order; the list is marked
// current (work.unknown_cells_current).
void start_realization(const RunInputs& inputs, RealizationWork& work);

// start_realization, except that a list marked current is kept and only the
// raster is copied again: the start of every realization after the first of
// a run. Whoever hands the work other inputs, or changes their sample raster,
// clears the mark first.
void restart_realization(const RunInputs& inputs, RealizationWork& work);

// restart_realization, then one visit per unknown cell; the generator runs
// on from wherever it stands.
void simulate_realization(const RunInputs& inputs, RealizationWork& work, RunGenerator& generator,
                          const VisitProgress& progress = {});
void simulate_realization(const RunInputs& inputs, RealizationWork& work,
                          UniformGenerator& generator, const VisitProgress& progress = {});
void simulate_realization(const RunInputs& inputs, RealizationWork& work, Pcg64Generator& generator,
                          const VisitProgress& progress = {});

}  // namespace catfield
