// Warnings about inputs that are valid but would waste a run or cannot be
// what the user meant: lags without transition probabilities, entries of the
// transition table outside 0..1 and rows or marginal proportions that do not
// sum to 1, raster sizes that differ; and, for runs on the congruential
// generator, seeds that it cannot take as they are or that shorten or stop its
// sequence.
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

// The warnings for inputs already read, each one line, in a fixed order. The
// seed is not among them: what is wrong with a seed depends on the generator.
std::vector<std::string> input_warnings(const RunInputs& inputs);

// For the congruential generator: the warning for a seed outside 0..2091025,
// which the generator starts from as usable_seed(seed), if any.
std::optional<std::string> seed_reduction_warning(const RunInputs& inputs);

// For the congruential generator: the warning for a seed whose sequence is
// short or constant, if any.
std::optional<std::string> seed_warning(std::int32_t seed);

// Writes each of input_warnings on standard error; the run goes on unchanged.
void report_input_warnings(const RunInputs& inputs);

}  // namespace catfield
