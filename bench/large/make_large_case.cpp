// Writes the large-raster benchmark case into a directory:
//   make_large_case DIRECTORY SIDE [REALIZATIONS [SEED]]
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "large_case.h"

int main(int argc, char** argv) {
  // argc counts the program name, so 3 to 5 means two to four arguments. Wrong usage exits with 2,
  // a failed write with 1.
  if (argc < 3 || argc > 5) {
    std::fprintf(stderr, "usage: make_large_case DIRECTORY SIDE [REALIZATIONS [SEED]]\n");
    return 2;
  }
  try {
    const auto side = static_cast<std::int32_t>(std::atoi(argv[2]));
    const auto realizations = static_cast<std::int32_t>(argc > 3 ? std::atoi(argv[3]) : 1);
    const auto seed = static_cast<std::int32_t>(argc > 4 ? std::atoi(argv[4]) : 12345);
    catfield::bench::write_large_case(argv[1], side, realizations, seed);
  } catch (const std::exception& error) {
    // Errors from creating the directory arrive here too, since filesystem_error derives from
    // std::exception.
    std::fprintf(stderr, "make_large_case: %s\n", error.what());
    return 1;
  }
  return 0;
}
