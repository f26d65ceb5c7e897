// Warnings about inputs that are valid but would waste a run or cannot be
// what the user meant: lags without transition probabilities, entries of the
// transition table outside 0..1 and rows or marginal proportions that do not
// sum to 1, raster sizes that differ, and seeds that shorten or stop the
// generator.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "input/run_inputs.h"

namespace catfield {

// How far a row of transition probabilities, or the marginal proportions, may
// sum from 1 before a warning: well above what writing each value with a few
// decimals leaves, well below a real mistake.
inline constexpr double PROBABILITY_SUM_TOLERANCE = 1e-3;

// The warnings for inputs already read, each one line, in a fixed order.
std::vector<std::string> input_warnings(const RunInputs& inputs);

// The warning for a seed whose sequence is short or constant, if any.
std::optional<std::string> seed_warning(std::int32_t seed);

// Writes each of input_warnings on standard error; the run goes on unchanged.
void report_input_warnings(const RunInputs& inputs);

}  // namespace catfield
