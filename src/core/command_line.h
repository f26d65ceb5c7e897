// Reading the command line of any of the programs with CLI11. Every value is
// taken as text and checked by the program itself, so that each message names
// the option and the value at fault in the program's own words; options the
// program does not know come back to it, to be refused in one way everywhere.
#pragma once

#include <CLI/CLI.hpp>
#include <charconv>
#include <concepts>
#include <string>
#include <system_error>
#include <type_traits>
#include <vector>

#include "core/run_error.h"

namespace catfield {

// An option given without the value it takes.
class MissingValue : public UsageError {
 public:
  explicit MissingValue(const std::string& option);
  const std::string& option() const { return option_; }

 private:
  std::string option_;
};

class CommandLineReader {
 public:
  CommandLineReader();

  // A flag such as "-f,--force".
  void add_flag(const std::string& names, bool& flag);

  // An option taking `count` values at each use; given twice, the last use
  // counts. `values` holds what was given (empty when the option is absent).
  void add_option(const std::string& names, std::vector<std::string>& values,
                  std::size_t count = 1);

  // An option taking one value that may be given again and again; `values`
  // holds every value in the order given.
  void add_repeated_option(const std::string& names, std::vector<std::string>& values);

  // The arguments that are no option, in the order given.
  void add_positionals(std::vector<std::string>& values);

  // Reads the arguments after the program's name and returns those that
  // name no option of the program, in the order given (without
  // add_positionals, every argument that is no option). Throws MissingValue
  // when an option lacks a value.
  std::vector<std::string> parse(const std::vector<std::string>& arguments);

 private:
  CLI::App app_;
  std::vector<std::pair<const std::vector<std::string>*, std::pair<std::string, std::size_t>>>
      counted_;
};

// The message for an argument that is no option of the program, the same in
// every program: unknown option "--x" (see <program> --help).
UsageError unknown_option(const std::string& argument);

// The finite number an option's value spells in full, or UsageError
// "<option>: "<text>" is not a number".
double parse_option_number(const std::string& option, const std::string& text);

// The whole number from `low` to `high` an option's value spells in full, in
// decimal digits with an optional leading minus, or UsageError
// "<option>: "<text>" is not a whole number from <low> to <high>".
template <std::integral T>
T parse_option_integer(const std::string& option, const std::string& text, T low,
                       std::type_identity_t<T> high) {
  T value{};
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || stop != end || value < low || value > high) {
    throw UsageError(option + ": \"" + text + "\" is not a whole number from " +
                     std::to_string(low) + " to " + std::to_string(high));
  }
  return value;
}

}  // namespace catfield
