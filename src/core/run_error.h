// The one failure path of every program: each open, read, create, write and
// close failure becomes a RunError carrying a message that names the file and
// the reason; the program's entry reports it as one line, prefixed with the
// program's name, and ends with exit status 1.
#pragma once

#include <functional>
#include <iosfwd>
#include <stdexcept>
#include <string>
#include <string_view>

namespace catfield {

class RunError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A mistake on the command line, reported like every other failure.
class UsageError : public RunError {
 public:
  using RunError::RunError;
};

// The name that starts every message of the running program: "catfield"
// until the program's entry sets its own.
void set_program_name(std::string_view name);
std::string_view program_name();

// Writes "<program>: <message>" as one line on standard error and ends the
// process with exit status 1. Never returns.
[[noreturn]] void report_fatal_error(std::string_view message);

// Writes "<program>: warning: <message>" as one line on standard error; the
// run goes on unchanged.
void report_warning(std::string_view message);

// The same line written to `out`, for a part of a program that is handed the
// stream its warnings go to.
void report_warning(std::ostream& out, std::string_view message);

// Writes "<program>: <message>" as one line on standard error: what a long
// run is doing, never part of its results.
void report_note(std::string_view message);

// The entry of every program: sets the program name, runs `body` and returns
// its exit status. Any exception that escapes it is reported as one line on
// standard error, after standard output is flushed, and gives exit status 1:
// a RunError by its message, a file-system error by the path and the reason,
// a stream failure and any other library exception by what it says.
int run_program(std::string_view name, const std::function<int()>& body);

}  // namespace catfield
