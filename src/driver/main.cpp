// Entry of the catfield program: a conditional Markov chain random field
// simulation run in the current working directory.
#include <exception>
#include <new>

#include "driver/run_error.h"
#include "driver/run_simulation.h"
#include "driver/simulation_state.h"

int main(int argc, char** argv) {
  (void)argv;
  if (argc > 1) {
    catfield::report_fatal_error(
        "takes no arguments; run it in a directory holding PARAMETERS.TXT and SAMPLES.TXT");
  }
  try {
    auto state = catfield::make_simulation_state();
    catfield::run_simulation(*state);
  } catch (const catfield::RunError& error) {
    catfield::report_fatal_error(error.what());
  } catch (const std::bad_alloc&) {
    catfield::report_fatal_error("out of memory");
  }
  return 0;
}
