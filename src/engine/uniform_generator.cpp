#include "engine/uniform_generator.h"

namespace catfield {

double next_uniform(UniformGenerator& generator, std::int32_t generator_bits) {
  (void)generator_bits;
  return static_cast<double>(generator.state);
}

}  // namespace catfield

namespace catfield {

void advance_generator(UniformGenerator& generator, std::uint64_t steps) {
  for (std::uint64_t i = 0; i < steps; ++i) next_uniform(generator, 20);
}

}  // namespace catfield
