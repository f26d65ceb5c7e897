// Reader of PARAMETERS.TXT: class count, seed, realizations, output raster
// size, lag blocks, search radius, marginal proportions and transition table.
#pragma once

#include <cstdint>
#include <istream>
#include <string>

#include "input/run_inputs.h"

namespace catfield {

// Reads PARAMETERS.TXT from the current working directory into
// inputs.parameters and inputs.transition_table. Throws RunError naming the
// file, line and offending text on any failure.
void read_parameter_file(RunInputs& inputs);

// The same from an open stream; file_name is used in messages only. Every
// parameter and table entry starts from 0 whatever inputs held before. Rejects
// values beyond the capacities of the run (class_count outside 1..10,
// realization_count outside 1..1000, a raster size outside 1..500, a negative
// lag_count, search_radius above 300, a lag number outside 1..300). The seed
// is stored as written, its line in inputs.seed_line.
void parse_parameter_file(std::istream& in, const std::string& file_name, RunInputs& inputs);

}  // namespace catfield
