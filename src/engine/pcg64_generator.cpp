// Seeding and jump-ahead of the PCG64 generator.
#include "engine/pcg64_generator.h"

namespace catfield {

Pcg64Generator start_pcg64(std::int32_t seed) {
  using State = pcg64::state_type;
  // Sign extension through int64 gives the 128-bit two's complement of the seed.
  const State state = static_cast<State>(static_cast<std::int64_t>(seed));
  return Pcg64Generator{pcg64(state)};
}

void advance_generator(Pcg64Generator& generator, std::uint64_t steps) {
  generator.engine.advance(static_cast<pcg64::state_type>(steps));
}

}  // namespace catfield
