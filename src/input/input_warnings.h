// Warnings about inputs that are valid but would waste a run: lags without
// transition probabilities, marginal proportions that cannot be normalised,
// raster sizes that differ, and seeds that shorten or stop the generator.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "input/run_inputs.h"

namespace catfield {

// The warnings for inputs already read, each one line, in a fixed order.
std::vector<std::string> input_warnings(const RunInputs& inputs);

// The warning for a seed whose sequence is short or constant, if any.
std::optional<std::string> seed_warning(std::int32_t seed);

// Writes each of input_warnings on standard error; the run goes on unchanged.
void report_input_warnings(const RunInputs& inputs);

}  // namespace catfield
