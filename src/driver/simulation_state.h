// Every array and scalar of a run, allocated once at full capacity and zero
// at the start. Plain aggregates: procedures take the pieces they use.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "driver/category_grid.h"
#include "driver/limits.h"
#include "engine/run_generator.h"
#include "engine/visit_workspace.h"
#include "input/model_parameters.h"
#include "output/realization_statistics.h"

namespace catfield {

// The inputs of the run, written once by the readers and read-only afterwards.
struct RunInputs {
  SimulationParameters parameters;
  std::int64_t seed_line;  // the line of PARAMETERS.TXT that holds the seed
  TransitionTable transition_table;
  std::int32_t sample_columns;
  std::int32_t sample_rows;
  CategoryGrid sample_grid;
  float study_area_cell_count;
};

// The unknown cells of the sample raster in scan order (rows from the top,
// columns from the left), as two parallel arrays; entry i is at index i - 1.
struct UnknownCellList {
  std::array<std::int32_t, MAX_UNKNOWN_CELLS> columns;
  std::array<std::int32_t, MAX_UNKNOWN_CELLS> rows;
};

// What one realization works on. The run has one; parallel workers each own
// another, so nothing in here is shared between realizations in flight.
struct RealizationWork {
  CategoryGrid working_grid;
  UnknownCellList unknown_cells;
  std::int32_t unknown_total;
  std::int32_t unknown_count;
  VisitWorkspace visit_workspace;
};

struct SimulationState {
  RunInputs inputs;
  std::int32_t realization_index;
  RealizationWork realization;
  RunGenerator generator;
  RealizationStatistics statistics;
};

// Value-initialised on the heap: the state is tens of megabytes and all zero.
inline std::unique_ptr<SimulationState> make_simulation_state() {
  return std::make_unique<SimulationState>();
}

}  // namespace catfield
