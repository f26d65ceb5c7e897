// The visits of one realization: every unknown cell in random order, each
// given a class conditioned on the classes found around it.
#pragma once

#include "engine/pcg64_generator.h"
#include "engine/realization_work.h"
#include "engine/run_generator.h"
#include "engine/uniform_generator.h"
#include "input/run_inputs.h"

namespace catfield {

// Runs work.unknown_total visits on work.working_grid, each taking exactly two
// generator values (the path pick, then the class draw).
// The loop is compiled once for each generator; the run's generator picks one
// of them per realization, never per value.
void simulate_visits(const RunInputs& inputs, RealizationWork& work, UniformGenerator& generator);
void simulate_visits(const RunInputs& inputs, RealizationWork& work, Pcg64Generator& generator);
void simulate_visits(const RunInputs& inputs, RealizationWork& work, RunGenerator& generator);

}  // namespace catfield
