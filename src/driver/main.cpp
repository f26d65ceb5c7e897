// Entry of the catfield program: a conditional Markov chain random field
// simulation run in the current working directory (or the one of -C), by one
// process or by the ranks of an MPI job.
#include <cstdio>
#include <string>
#include <vector>

#include "core/program_options.h"
#include "core/run_error.h"
#include "driver/command_line.h"
#include "driver/mpi_run.h"
#include "driver/run_simulation.h"
#include "driver/simulation_state.h"

// Turns the command line into one simulation, run by this process alone or shared among MPI ranks.
// Version and help requests end early with status 0; otherwise the parsed options fill the state,
// output choice and method options that both kinds of run take.
int main(int argc, char** argv) {
  // Declared outside the lambda, so MPI is finalized only after the run's state is destroyed.
  catfield::MpiSession mpi;
  // With an argc of 0 there is no program name to skip, and the range stays empty.
  std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  return catfield::run_program("catfield", [&] {
    // Comes before any output: ranks other than 0 have stdout sent to /dev/null here, so version
    // or help text appears once.
    mpi.start(argc, argv);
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
    const catfield::OutputChoice output{command_line.realization_files,
                                        command_line.probability_files,
                                        command_line.output_directory, command_line.kriged_map};
    catfield::MethodOptions proportions{
        command_line.proportion_control, command_line.target_proportions,
        command_line.soft_data,          command_line.soft_weight,
        command_line.anisotropy,         command_line.soft_likelihood};
    proportions.control_rule = command_line.proportion_rule;
    // A job of a single rank also takes this branch.
    if (mpi.active()) {
      catfield::run_simulation_on_ranks(*state, command_line.threads, output,
                                        command_line.generator, proportions);
    } else {
      catfield::run_simulation(*state, command_line.threads, output, command_line.generator,
                               proportions);
    }
    return 0;
  });
}
