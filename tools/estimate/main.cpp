// Entry of catfield-estimate: learns a catfield parameter file from the
// known cells of a raster.
#include <exception>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "core/run_error.h"
#include "estimate/estimate_options.h"
#include "estimate/run_estimate.h"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  try {
    const catfield::estimate::EstimateOptions options =
        catfield::estimate::parse_estimate_options(arguments);
    if (options.help) {
      std::cout << catfield::estimate::usage_text();
      return 0;
    }
    catfield::estimate::run_estimate(options, std::cout, std::cerr);
  } catch (const catfield::RunError& error) {
    std::cout.flush();
    std::cerr << "catfield-estimate: " << error.what() << "\n";
    return 1;
  } catch (const std::bad_alloc&) {
    std::cerr << "catfield-estimate: out of memory\n";
    return 1;
  }
  std::cout.flush();
  if (!std::cout) {
    std::cerr << "catfield-estimate: cannot write the report to standard output\n";
    return 1;
  }
  return 0;
}
