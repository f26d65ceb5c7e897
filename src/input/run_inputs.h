// The inputs of a run, written once by the readers of PARAMETERS.TXT and
// SAMPLES.TXT and read-only afterwards.
#pragma once

#include <cstdint>
#include <optional>

#include "core/anisotropic_lag.h"
#include "core/category_grid.h"
#include "core/model_parameters.h"
#include "core/proportion_targets.h"
#include "input/soft_data.h"

namespace catfield {

struct RunInputs {
  SimulationParameters parameters;
  std::int64_t seed_line;  // the line of PARAMETERS.TXT that holds the seed
  TransitionTable transition_table;
  std::int32_t sample_columns;
  std::int32_t sample_rows;
  CategoryGrid sample_grid;
  float study_area_cell_count;
  // Off unless asked for on the command line.
  ProportionControl proportion_control;
  SoftData soft_data;
  // Set before SAMPLES.TXT is read when the run is to read soft data, so
  // that the memory of the run counts it before any raster is allocated.
  bool reads_soft_data = false;
  // The line of PARAMETERS.TXT that gives the output grid's size; 0 when
  // the parameters were not read from a file.
  std::int64_t grid_line = 0;
  // The command line's anisotropy; without it every lag is isotropic.
  std::optional<GeometricAnisotropy> anisotropy = std::nullopt;
};

}  // namespace catfield
