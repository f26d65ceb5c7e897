// The one failure path of a run: every open, read, create, write and close
// failure becomes a RunError carrying a message that names the file and the
// reason; the program's entry reports it and ends with exit status 1.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace catfield {

class RunError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Writes "catfield: <message>" as one line on standard error and ends the
// process with exit status 1. Never returns.
[[noreturn]] void report_fatal_error(std::string_view message);

// Writes "catfield: warning: <message>" as one line on standard error; the run
// goes on unchanged.
void report_warning(std::string_view message);

}  // namespace catfield
