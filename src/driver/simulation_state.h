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

// Inputs and statistics whose rasters and tables are all empty, to be sized
// to a run (the plain constructors hold the classic 500 x 500 cells and ten
// classes).
inline RunInputs empty_run_inputs() {
  return RunInputs{.parameters = {},
                   .seed_line = 0,
                   .transition_table = TransitionTable(0),
                   .sample_columns = 0,
                   .sample_rows = 0,
                   .sample_grid = CategoryGrid(0, 0),
                   .study_area_cell_count = 0.0F,
                   .proportion_control = {},
                   .soft_data = {}};
}
inline RealizationStatistics empty_statistics() {
  return RealizationStatistics{.valid_realization_count = 0,
                               .class_counts = ClassCounts(0, 0, 0, 1),
                               .class_cells = {},
                               .realization_proportions = {},
                               .overall_proportions = {},
                               .most_probable_class = CategoryGrid(0, 0),
                               .max_probability = FloatGrid(0, 0),
                               .realization_capacity = 0};
}

// On the heap, every raster and table empty: each is sized to the run when
// the input files are read, so nothing of a size not yet known is allocated
// or cleared first (the plain constructors keep the classic 500 x 500 and ten
// classes for the states that tests build by hand).
inline std::unique_ptr<SimulationState> make_simulation_state() {
  return std::unique_ptr<SimulationState>(
      new SimulationState{.inputs = empty_run_inputs(),
                          .realization = RealizationWork{.working_grid = CategoryGrid(0, 0),
                                                         .unknown_cells = {},
                                                         .unknown_total = 0,
                                                         .unknown_count = 0,
                                                         .unknown_cells_current = false,
                                                         .visit_workspace = {},
                                                         .visit_start = {},
                                                         .visit_plan = {}},
                          .generator = {},
                          .statistics = empty_statistics()});
}

}  // namespace catfield
