#include "engine/uniform_generator.h"

namespace catfield {

double next_uniform(UniformGenerator& generator, std::int32_t generator_bits) {
  (void)generator_bits;
  return static_cast<double>(generator.state);
}

}  // namespace catfield
