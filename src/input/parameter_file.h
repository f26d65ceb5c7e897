// Reader of PARAMETERS.TXT: class count, seed, realizations, output raster
// size, lag blocks, search radius, marginal proportions and transition table.
#pragma once

#include <istream>
#include <string>

#include "driver/simulation_state.h"

namespace catfield {

// Reads PARAMETERS.TXT from the current working directory into
// inputs.parameters and inputs.transition_table. Throws RunError naming the
// file, line and offending text on any failure.
void read_parameter_file(RunInputs& inputs);

// The same from an open stream; file_name is used in messages only.
void parse_parameter_file(std::istream& in, const std::string& file_name, RunInputs& inputs);

}  // namespace catfield
