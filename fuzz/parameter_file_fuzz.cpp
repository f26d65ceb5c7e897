// Fuzz target of the PARAMETERS.TXT reader: any bytes give either a run
// within the capacities of the state, with finite probabilities and nothing
// beyond the class count, or a RunError that names the file.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>

#include "core/generator_seed.h"
#include "core/run_error.h"
#include "driver/simulation_state.h"
#include "fuzz_check.h"
#include "input/parameter_file.h"

namespace {

using catfield::fuzzing::require;

void check_parameters(const catfield::RunInputs& inputs) {
  const catfield::SimulationParameters& p = inputs.parameters;
  require(p.class_count >= 1 && p.class_count <= catfield::MAX_CATEGORIES, "class_count");
  require(p.realization_count >= 1 && p.realization_count <= catfield::MAX_REALIZATIONS,
          "realization_count");
  require(p.grid_columns >= 1 && p.grid_rows >= 1 &&
              std::int64_t{p.grid_columns} * p.grid_rows <= catfield::MAX_GRID_CELLS,
          "grid_columns x grid_rows");
  require(p.lag_count >= 0 && p.search_radius <= catfield::MAX_LAG, "lag_count or search_radius");
  // The seed stays as written; the default generator starts from its usable form.
  const std::int32_t start = catfield::usable_seed(p.seed);
  require(start >= 0 && start <= catfield::LARGEST_DIRECT_SEED, "seed not usable");
  for (std::int32_t k = 1; k <= catfield::MAX_CATEGORIES; ++k) {
    const double value = p.marginal_proportions[static_cast<std::size_t>(k - 1)];
    require(std::isfinite(value), "a marginal proportion is not finite");
    require(k <= p.class_count || value == 0.0, "a marginal proportion beyond the class count");
  }
  // The table is sized to the run: it holds at least the classes of the file.
  const std::int32_t extent = inputs.transition_table.class_extent();
  require(extent >= p.class_count, "a transition table smaller than the class count");
  for (std::int32_t h = 1; h <= catfield::MAX_LAG; ++h) {
    for (std::int32_t i = 1; i <= extent; ++i) {
      for (std::int32_t j = 1; j <= extent; ++j) {
        const double value = inputs.transition_table.at(i, j, h);
        require(std::isfinite(value), "a transition probability is not finite");
        require((i <= p.class_count && j <= p.class_count) || value == 0.0,
                "a transition probability beyond the class count");
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Tens of megabytes: made once, and every read starts from zero anyway.
  static const auto state = catfield::make_simulation_state();
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  try {
    catfield::parse_parameter_file(in, "PARAMETERS.TXT", state->inputs);
  } catch (const catfield::RunError& error) {
    const std::string message = error.what();
    require(message.rfind("PARAMETERS.TXT", 0) == 0, "a message does not name the file");
    require(message.size() <= 400, "a message is not bounded: " + message);
    return 0;
  }
  check_parameters(state->inputs);
  return 0;
}
