// PARAMETERS.TXT: four groups of run settings and marginal proportions, then
// lag_count blocks, each a lag number and the K x K transition probabilities
// at that lag, row by row (from class down, to class across).
#include "input/parameter_file.h"

#include <array>
#include <cstdint>

#include "core/file_names.h"
#include "core/generator_seed.h"
#include "core/run_error.h"
#include "input/free_format_reader.h"
#include "input/input_file.h"
#include "input/run_memory.h"

namespace catfield {

namespace {

// Names of a group's targets, in order.
template <std::size_t N>
std::function<std::string(std::size_t)> names_of(const std::array<const char*, N>& names) {
  return [names](std::size_t i) { return std::string(names[i]); };
}

// Lines of the settings that later messages refer to.
struct SettingLines {
  std::int64_t class_count = 0;
  std::int64_t seed = 0;
  std::int64_t lag_count = 0;
  std::int64_t grid = 0;
};

// Groups 1 to 4.
SettingLines read_run_settings(FreeFormatReader& reader, SimulationParameters& parameters) {
  const std::array<ValueTarget, 3> group_1{&parameters.class_count, &parameters.seed,
                                           &parameters.realization_count};
  const auto origins_1 =
      read_value_group(reader, group_1, names_of<3>({"class_count", "seed", "realization_count"}));
  require_within(reader, origins_1[0], parameters.class_count, 1, MAX_CATEGORIES, "class_count");
  require_within(reader, origins_1[2], parameters.realization_count, 1, MAX_REALIZATIONS,
                 "realization_count");
  SettingLines lines;
  lines.class_count = origins_1[0].line_number;
  lines.seed = origins_1[1].line_number;

  const std::array<ValueTarget, 2> group_2{&parameters.grid_columns, &parameters.grid_rows};
  const auto origins_2 =
      read_value_group(reader, group_2, names_of<2>({"grid_columns", "grid_rows"}));
  require_within(reader, origins_2[0], parameters.grid_columns, 1, INT32_MAX, "grid_columns");
  require_within(reader, origins_2[1], parameters.grid_rows, 1, INT32_MAX, "grid_rows");
  require_raster_size(reader, origins_2[1], parameters.grid_columns, parameters.grid_rows,
                      "grid_columns x grid_rows");
  lines.grid = origins_2[1].line_number;

  const std::array<ValueTarget, 2> group_3{&parameters.lag_count, &parameters.search_radius};
  const auto origins_3 =
      read_value_group(reader, group_3, names_of<2>({"lag_count", "search_radius"}));
  lines.lag_count = origins_3[0].line_number;
  if (parameters.lag_count < 0) {
    throw RunError(reader.value_message(origins_3[0], std::to_string(parameters.lag_count),
                                        "is below 0", "lag_count"));
  }
  // A radius of 0 or below finds no neighbour: every cell is drawn from the
  // marginal proportions. Above MAX_LAG a neighbour's lag would have no slot
  // in the transition table.
  if (parameters.search_radius > MAX_LAG) {
    throw RunError(reader.value_message(origins_3[1], std::to_string(parameters.search_radius),
                                        "is above " + std::to_string(MAX_LAG), "search_radius"));
  }

  std::array<ValueTarget, MAX_CATEGORIES> group_4{};
  const auto class_count = static_cast<std::size_t>(parameters.class_count);
  for (std::size_t k = 0; k < class_count; ++k) group_4[k] = &parameters.marginal_proportions[k];
  read_value_group(reader, std::span<const ValueTarget>(group_4.data(), class_count),
                   [](std::size_t k) { return "p(" + std::to_string(k + 1) + ")"; });
  return lines;
}

// What a block that does not read as one usually means: class_count was
// changed without the blocks, so every block after the first is read out of
// step. The reader's message is kept and the expected shape added to it.
[[noreturn]] void fail_in_lag_block(const RunError& error, const FreeFormatReader& reader,
                                    const SimulationParameters& parameters,
                                    const SettingLines& lines) {
  const std::string k = std::to_string(parameters.class_count);
  const bool one = parameters.class_count == 1;
  const std::string shape = "a lag number, then " + k + (one ? " row of " : " rows of ") + k +
                            (one ? " value" : " values") + " (class_count " + k + ", line " +
                            std::to_string(lines.class_count) + ")";
  std::string message = error.what();
  if (reader.reached_end()) {
    message += ": expected " + std::to_string(parameters.lag_count) +
               " lag blocks (lag_count, line " + std::to_string(lines.lag_count) + "), each " +
               shape + "; check that class_count and lag_count match the blocks";
  } else {
    message += ": each lag block is " + shape + "; check that class_count matches the blocks";
  }
  throw RunError(message);
}

// One lag block: the lag number chooses the slot that the block's own
// probabilities go to, so blocks may come in any order and a later block for
// the same lag overwrites an earlier one.
void read_lag_block(FreeFormatReader& reader, std::int32_t block,
                    const SimulationParameters& parameters, const SettingLines& lines,
                    std::int32_t& lag_number, TransitionTable& table) {
  reader.begin_group();
  const std::string lag_name = "lag number of lag block " + std::to_string(block);
  ValueOrigin origin;
  try {
    origin = reader.read_value(&lag_number, lag_name);
  } catch (const RunError& error) {
    fail_in_lag_block(error, reader, parameters, lines);
  }
  // A lag number out of range in the first block is a lag number; in a later
  // block it is more often a probability read out of step.
  try {
    require_within(reader, origin, lag_number, 1, MAX_LAG, lag_name);
  } catch (const RunError& error) {
    if (block == 1) throw;
    fail_in_lag_block(error, reader, parameters, lines);
  }
  const std::int32_t lag = lag_number;
  const std::int32_t class_count = parameters.class_count;
  for (std::int32_t from = 1; from <= class_count; ++from) {
    for (std::int32_t to = 1; to <= class_count; ++to) {
      try {
        reader.read_value(&table.at(from, to, lag), [from, to, lag, block] {
          return "T(" + std::to_string(from) + "," + std::to_string(to) + "," +
                 std::to_string(lag) + ") of lag block " + std::to_string(block);
        });
      } catch (const RunError& error) {
        // A value that is not a number is a typo; a file that ends too
        // early has blocks of another shape than expected.
        if (!reader.reached_end()) throw;
        fail_in_lag_block(error, reader, parameters, lines);
      }
    }
  }
  reader.end_group();
}

}  // namespace

void parse_parameter_file(std::istream& in, const std::string& file_name, RunInputs& inputs) {
  SimulationParameters& parameters = inputs.parameters;
  parameters = SimulationParameters{};
  FreeFormatReader reader(in, file_name);
  const SettingLines lines = read_run_settings(reader, parameters);
  // The table holds the classes of the run and every lag a block may name.
  inputs.transition_table.resize(parameters.class_count);

  // The block count is taken once; anything after the last block is never read.
  // The lag number lives across blocks, as an empty one keeps the previous value.
  const std::int32_t lag_count = parameters.lag_count;
  std::int32_t lag_number = 0;
  for (std::int32_t block = 1; block <= lag_count; ++block) {
    read_lag_block(reader, block, parameters, lines, lag_number, inputs.transition_table);
  }

  // The seed is kept as the file gives it: which seeds need a reduction, and
  // the warning that says so, depend on the generator the run uses.
  inputs.seed_line = lines.seed;
  inputs.grid_line = lines.grid;
}

void read_parameter_file(RunInputs& inputs) {
  const std::string file_name(PARAMETER_FILE_NAME);
  read_input_file(file_name,
                  [&](std::istream& in) { parse_parameter_file(in, file_name, inputs); });
}

}  // namespace catfield
