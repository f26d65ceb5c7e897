// The generator of a run, chosen once per run: the specified congruential
// generator, which reproduces every earlier run, or PCG64 for new work. The
// choice is made before the first realization and never changes; the visit
// loop is compiled for each, so the choice costs nothing per value.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

#include "engine/pcg64_generator.h"
#include "engine/uniform_generator.h"

namespace catfield {

enum class GeneratorKind {
  congruential,  // state <- 1027 x state mod 2^19: period 131072 at best
  pcg64,         // period 2^128
};

// The generator a run uses unless the command line says otherwise.
inline constexpr GeneratorKind DEFAULT_GENERATOR = GeneratorKind::congruential;

// "congruential" or "pcg64", as the command line names them.
std::string_view generator_name(GeneratorKind kind);
std::optional<GeneratorKind> generator_of_name(std::string_view name);

using RunGenerator = std::variant<UniformGenerator, Pcg64Generator>;

// The generator at the start of the run's first realization. The congruential
// generator starts from usable_seed(seed); PCG64 takes the seed as it is.
RunGenerator start_generator(GeneratorKind kind, std::int32_t seed);

void advance_generator(RunGenerator& generator, std::uint64_t steps);

}  // namespace catfield
