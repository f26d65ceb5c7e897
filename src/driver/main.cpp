// Entry of the catfield program: a conditional Markov chain random field
// simulation run in the current working directory.
#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "core/run_error.h"
#include "driver/command_line.h"
#include "driver/run_simulation.h"
#include "driver/simulation_state.h"

int main(int argc, char** argv) {
  try {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const catfield::CommandLine command_line = catfield::parse_command_line(arguments);
    if (command_line.show_help) {
      const std::string text = catfield::usage_text();
      std::fwrite(text.data(), 1, text.size(), stdout);
      return 0;
    }
    auto state = catfield::make_simulation_state();
    catfield::run_simulation(*state, command_line.threads, command_line.generator);
  } catch (const catfield::RunError& error) {
    catfield::report_fatal_error(error.what());
  } catch (const std::bad_alloc&) {
    catfield::report_fatal_error("out of memory");
  } catch (const std::exception& error) {
    catfield::report_fatal_error(std::string("internal error: ") + error.what());
  }
  return 0;
}
