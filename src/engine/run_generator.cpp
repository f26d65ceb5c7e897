/*
 * Translates generator kinds to and from their names, and passes starting and jumping ahead on to
 * whichever generator the variant holds.
 */
#include "engine/run_generator.h"

#include "core/generator_seed.h"

namespace catfield {

std::string_view generator_name(GeneratorKind kind) {
  return kind == GeneratorKind::pcg64 ? "pcg64" : "congruential";
}

// The match is exact and case-sensitive; other text, the empty string included, gives nullopt.
std::optional<GeneratorKind> generator_of_name(std::string_view name) {
  if (name == "congruential") return GeneratorKind::congruential;
  if (name == "pcg64") return GeneratorKind::pcg64;
  return std::nullopt;
}

RunGenerator start_generator(GeneratorKind kind, std::int32_t seed) {
  if (kind == GeneratorKind::pcg64) return start_pcg64(seed);
  return UniformGenerator{usable_seed(seed)};
}

void advance_generator(RunGenerator& generator, std::uint64_t steps) {
  // The lambda takes the held generator by reference, so the caller's own state moves.
  std::visit([steps](auto& g) { advance_generator(g, steps); }, generator);
}

}  // namespace catfield
