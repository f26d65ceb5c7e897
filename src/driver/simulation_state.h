// Every array and scalar of a run, sized to the run once its input files are
// read: the inputs, the work of a realization, the generator and the
// statistics, each owned by its layer and composed here.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/realization_work.h"
#include "engine/run_generator.h"
#include "input/run_inputs.h"
#include "output/realization_statistics.h"

namespace catfield {

struct SimulationState {
  RunInputs inputs;
  RealizationWork realization;
  RunGenerator generator;
  RealizationStatistics statistics;
};

// On the heap; the rasters are sized when the input files are read.
inline std::unique_ptr<SimulationState> make_simulation_state() {
  return std::make_unique<SimulationState>();
}

}  // namespace catfield
