// Entry of the catfield program: a conditional Markov chain random field
// simulation run in the current working directory (or the one of -C).
#include <cstdio>
#include <string>
#include <vector>

#include "core/program_options.h"
#include "core/run_error.h"
#include "driver/command_line.h"
#include "driver/run_simulation.h"
#include "driver/simulation_state.h"

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  return catfield::run_program("catfield", [&] {
    if (catfield::take_common_options(arguments)) {
      const std::string text = catfield::version_text();
      std::fwrite(text.data(), 1, text.size(), stdout);
      return 0;
    }
    const catfield::CommandLine command_line = catfield::parse_command_line(arguments);
    if (command_line.show_help) {
      const std::string text = catfield::usage_text();
      std::fwrite(text.data(), 1, text.size(), stdout);
      return 0;
    }
    auto state = catfield::make_simulation_state();
    catfield::run_simulation(*state, command_line.threads,
                             {command_line.realization_files, command_line.probability_files,
                              command_line.output_directory, command_line.kriged_map},
                             command_line.generator,
                             {command_line.proportion_control, command_line.target_proportions,
                              command_line.soft_data, command_line.soft_weight});
    return 0;
  });
}
