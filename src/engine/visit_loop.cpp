#include "engine/visit_loop.h"

namespace catfield {

void simulate_visits(const RunInputs& inputs, RealizationWork& work, UniformGenerator& generator) {
  (void)inputs;
  (void)work;
  (void)generator;
}

}  // namespace catfield
