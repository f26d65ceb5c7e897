// The visits of one realization: every unknown cell in random order, each
// given a class conditioned on the classes found around it.
#pragma once

#include "engine/realization_work.h"
#include "engine/uniform_generator.h"
#include "input/run_inputs.h"

namespace catfield {

// Runs work.unknown_total visits on work.working_grid, each taking exactly two
// generator values (the path pick, then the class draw).
void simulate_visits(const RunInputs& inputs, RealizationWork& work, UniformGenerator& generator);

}  // namespace catfield
