// Entry of the catfield program: a conditional Markov chain random field
// simulation run in the current working directory.
#include <cstdio>
#include <string>
#include <vector>

#include "core/run_error.h"
#include "driver/command_line.h"
#include "driver/run_simulation.h"
#include "driver/simulation_state.h"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  return catfield::run_program("catfield", [&] {
    const catfield::CommandLine command_line = catfield::parse_command_line(arguments);
    if (command_line.show_help) {
      const std::string text = catfield::usage_text();
      std::fwrite(text.data(), 1, text.size(), stdout);
      return 0;
    }
    auto state = catfield::make_simulation_state();
    catfield::run_simulation(*state, command_line.threads,
                             {command_line.realization_files, command_line.probability_files},
                             command_line.generator, command_line.anisotropy);
    return 0;
  });
}
