// The large-raster benchmark case: a square raster of a given side with 5 %
// known cells in five classes drawn from a smooth pattern, a Markov chain
// model relaxing to the class proportions with lag, and a search radius of 20.
#pragma once

#include <cstdint>
#include <filesystem>

#include "input/run_inputs.h"

namespace catfield::bench {

inline constexpr std::int32_t LARGE_CASE_CLASSES = 5;
inline constexpr std::int32_t LARGE_CASE_RADIUS = 20;
inline constexpr double LARGE_CASE_KNOWN_SHARE = 0.05;

// The inputs of the case with `side` x `side` cells, as the readers would
// leave them.
void make_large_case(RunInputs& inputs, std::int32_t side, std::int32_t realization_count);

// PARAMETERS.TXT and SAMPLES.TXT of the same case in `directory`.
void write_large_case(const std::filesystem::path& directory, std::int32_t side,
                      std::int32_t realization_count, std::int32_t seed);

}  // namespace catfield::bench
