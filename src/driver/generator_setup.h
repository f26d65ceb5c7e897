// The run's generator, chosen and checked before the first realization: a
// congruential run whose realizations would repeat one another stops before
// it writes anything, and one whose realizations re-use the generator's short
// sequence is warned about.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/run_generator.h"
#include "input/run_inputs.h"

namespace catfield {

// What puts a run beyond the classic limits (500 x 500 cells, 10 classes,
// lag and radius 300, 1000 realizations), within which every byte of a run
// is fixed by the congruential generator; nothing for a run within them.
std::optional<std::string> beyond_classic_limits(const RunInputs& inputs);

// The generator of a run whose command line asks for `requested` (nothing:
// the default) with these inputs: the congruential generator within the
// classic limits, PCG64 beyond them, said in one line on standard error.
GeneratorKind choose_generator(std::optional<GeneratorKind> requested, const RunInputs& inputs);

// The warnings about the seed and the generator for a run with
// `unknown_cells` unknown cells, each one line, in order: the reduction of an
// unusable seed, a short or constant sequence, and realizations that re-use
// the sequence or are all the same map. None for PCG64.
std::vector<std::string> generator_warnings(const RunInputs& inputs, GeneratorKind kind,
                                            std::int32_t unknown_cells);

// Throws RunError with one line naming the first two realizations that would
// start from the same generator state (the same map), why, and what avoids
// it. A run without unknown cells draws nothing and passes; so does a
// constant generator (seed 0, for one), whose identical maps the seed
// warning announces; and PCG64, whose stream never comes back within a run.
void check_distinct_realizations(const RunInputs& inputs, GeneratorKind kind,
                                 std::int32_t unknown_cells);

}  // namespace catfield
