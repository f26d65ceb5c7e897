// Entry of catfield-estimate: learns a catfield parameter file from the
// known cells of a raster.
#include <iostream>
#include <string>
#include <vector>

#include "core/program_options.h"
#include "core/run_error.h"
#include "estimate/estimate_options.h"
#include "estimate/run_estimate.h"

int main(int argc, char** argv) {
  // Skips the program name; the test on argc keeps the range valid when the argument list is
  // empty.
  std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  return catfield::run_program("catfield-estimate", [&] {
    // Runs before the parser, which does not know --version and would reject it.
    if (catfield::take_common_options(arguments)) {
      std::cout << catfield::version_text();
      return 0;
    }
    const catfield::estimate::EstimateOptions options =
        catfield::estimate::parse_estimate_options(arguments);
    if (options.help) {
      std::cout << catfield::estimate::usage_text();
      return 0;
    }
    const bool fallback = catfield::estimate::run_estimate(options, std::cout, std::cerr);
    // Output is buffered, so a full disk or closed pipe may not show until the flush; the test
    // must follow it.
    std::cout.flush();
    if (!std::cout) throw catfield::RunError("cannot write the report to standard output");
    return fallback ? catfield::estimate::EXIT_FALLBACK : 0;
  });
}
