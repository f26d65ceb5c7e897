// PARAMETERS.TXT: four groups of run settings and marginal proportions, then
// lag_count blocks, each a lag number and the K x K transition probabilities
// at that lag, row by row (from class down, to class across).
#include "input/parameter_file.h"

#include <array>
#include <cstring>

#include "driver/run_error.h"
#include "input/free_format_reader.h"
#include "input/input_file.h"

namespace catfield {

namespace {

constexpr std::int32_t GENERATOR_MODULUS = std::int32_t{1} << (GENERATOR_BITS - 1);

// Names of a group's targets, in order.
template <std::size_t N>
std::function<std::string(std::size_t)> names_of(const std::array<const char*, N>& names) {
  return [names](std::size_t i) { return std::string(names[i]); };
}

// Groups 1 to 4; returns the line of the seed.
std::int64_t read_run_settings(FreeFormatReader& reader, SimulationParameters& parameters) {
  const std::array<ValueTarget, 3> group_1{&parameters.class_count, &parameters.seed,
                                           &parameters.realization_count};
  const auto origins_1 =
      read_value_group(reader, group_1, names_of<3>({"class_count", "seed", "realization_count"}));
  require_within(reader, origins_1[0], parameters.class_count, 1, MAX_CATEGORIES, "class_count");
  require_within(reader, origins_1[2], parameters.realization_count, 1, MAX_REALIZATIONS,
                 "realization_count");
  const std::int64_t seed_line = origins_1[1].line_number;

  const std::array<ValueTarget, 2> group_2{&parameters.grid_columns, &parameters.grid_rows};
  const auto origins_2 =
      read_value_group(reader, group_2, names_of<2>({"grid_columns", "grid_rows"}));
  require_within(reader, origins_2[0], parameters.grid_columns, 1, MAX_GRID_DIM, "grid_columns");
  require_within(reader, origins_2[1], parameters.grid_rows, 1, MAX_GRID_DIM, "grid_rows");

  const std::array<ValueTarget, 2> group_3{&parameters.lag_count, &parameters.search_radius};
  const auto origins_3 =
      read_value_group(reader, group_3, names_of<2>({"lag_count", "search_radius"}));
  if (parameters.lag_count < 0) {
    throw RunError(reader.value_message(origins_3[0], std::to_string(parameters.lag_count),
                                        "is below 0", "lag_count"));
  }
  // A radius of 0 or below finds no neighbour: every cell is drawn from the
  // marginal proportions. Above MAX_LAG a neighbour's lag would have no slot.
  if (parameters.search_radius > MAX_LAG) {
    throw RunError(reader.value_message(origins_3[1], std::to_string(parameters.search_radius),
                                        "is above " + std::to_string(MAX_LAG), "search_radius"));
  }

  std::array<ValueTarget, MAX_CATEGORIES> group_4{};
  const auto class_count = static_cast<std::size_t>(parameters.class_count);
  for (std::size_t k = 0; k < class_count; ++k) group_4[k] = &parameters.marginal_proportions[k];
  read_value_group(reader, std::span<const ValueTarget>(group_4.data(), class_count),
                   [](std::size_t k) { return "p(" + std::to_string(k + 1) + ")"; });
  return seed_line;
}

// One lag block: the lag number chooses the slot that the block's own
// probabilities go to, so blocks may come in any order and a later block for
// the same lag overwrites an earlier one.
void read_lag_block(FreeFormatReader& reader, std::int32_t block, std::int32_t class_count,
                    std::int32_t& lag_number, TransitionTable& table) {
  reader.begin_group();
  const std::string lag_name = "lag number of lag block " + std::to_string(block);
  const ValueOrigin origin = reader.read_value(&lag_number, lag_name);
  require_within(reader, origin, lag_number, 1, MAX_LAG, lag_name);
  const std::int32_t lag = lag_number;
  for (std::int32_t from = 1; from <= class_count; ++from) {
    for (std::int32_t to = 1; to <= class_count; ++to) {
      reader.read_value(&table.at(from, to, lag), [from, to, lag, block] {
        return "T(" + std::to_string(from) + "," + std::to_string(to) + "," + std::to_string(lag) +
               ") of lag block " + std::to_string(block);
      });
    }
  }
  reader.end_group();
}

}  // namespace

std::int32_t usable_seed(std::int32_t seed) {
  if (seed >= 0 && seed <= LARGEST_DIRECT_SEED) return seed;
  const std::int32_t remainder = seed % GENERATOR_MODULUS;
  return remainder < 0 ? remainder + GENERATOR_MODULUS : remainder;
}

void parse_parameter_file(std::istream& in, const std::string& file_name, RunInputs& inputs) {
  SimulationParameters& parameters = inputs.parameters;
  parameters = SimulationParameters{};
  // All bits zero is 0.0; memset keeps this cheap in instrumented builds.
  std::memset(inputs.transition_table.values.data(), 0, sizeof inputs.transition_table.values);

  FreeFormatReader reader(in, file_name);
  const std::int64_t seed_line = read_run_settings(reader, parameters);

  // The block count is taken once; anything after the last block is never read.
  // The lag number lives across blocks, as an empty one keeps the previous value.
  const std::int32_t lag_count = parameters.lag_count;
  std::int32_t lag_number = 0;
  for (std::int32_t block = 1; block <= lag_count; ++block) {
    read_lag_block(reader, block, parameters.class_count, lag_number, inputs.transition_table);
  }

  // The seed is kept as the file gives it: which seeds need a reduction, and
  // the warning that says so, depend on the generator the run uses.
  inputs.seed_line = seed_line;
}

void read_parameter_file(RunInputs& inputs) {
  const std::string file_name = "PARAMETERS.TXT";
  read_input_file(file_name,
                  [&](std::istream& in) { parse_parameter_file(in, file_name, inputs); });
}

}  // namespace catfield
