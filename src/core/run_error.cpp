#include "core/run_error.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace catfield {

void report_fatal_error(std::string_view message) {
  std::fflush(stdout);
  std::string line = "catfield: ";
  line.append(message);
  line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  std::exit(1);
}

void report_warning(std::string_view message) {
  std::string line = "catfield: warning: ";
  line.append(message);
  line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace catfield
