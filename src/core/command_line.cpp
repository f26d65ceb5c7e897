/*
 * Collects options on a CLI11 parser as plain text, turns the parser's errors into UsageError or
 * MissingValue, and hands back the arguments it could not place. Options are registered before
 * parse, which fills the caller's own variables through the references given, so those must still
 * be alive then. A separate list of expected counts lets parse catch an option of several values
 * that was cut short.
 */
#include "core/command_line.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

namespace catfield {
namespace {

// The first of an option's names as written on the command line ("--grid"
// of "--grid"; "-o" of "-o,--output"): the one messages show.
std::string shown_name(const std::string& names) {
  std::string first = names.substr(0, names.find(','));
  // In "-o,--output" the long name starts at index 3 and no comma follows, so the length comes out
  // huge and substr stops at the end of the string.
  const auto long_name = names.find("--");
  return long_name == std::string::npos
             ? first
             : names.substr(long_name, names.find(',', long_name) - long_name);
}

}  // namespace

MissingValue::MissingValue(const std::string& option)
    : UsageError(option + ": a value is missing (see " + std::string(program_name()) + " --help)"),
      option_(option) {}

double parse_option_number(const std::string& option, const std::string& text) {
  double value = 0.0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  // from_chars skips no leading blanks and takes no plus sign, so " 5" and "+5" fail; "5x" stops
  // before the end, and "inf" parses but is not finite.
  if (text.empty() || error != std::errc() || stop != end || !std::isfinite(value)) {
    throw UsageError(option + ": \"" + text + "\" is not a number");
  }
  return value;
}

UsageError unknown_option(const std::string& argument) {
  return UsageError("unknown option \"" + argument + "\" (see " + std::string(program_name()) +
                    " --help)");
}

CommandLineReader::CommandLineReader() {
  // The programs write their own --help texts and refuse unknown arguments
  // themselves.
  app_.set_help_flag();
  app_.allow_extras();
}

void CommandLineReader::add_flag(const std::string& names, bool& flag) {
  app_.add_flag(names, flag);
}

void CommandLineReader::add_option(const std::string& names, std::vector<std::string>& values,
                                   std::size_t count) {
  app_.add_option(names, values)
      ->expected(static_cast<int>(count))
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  // Keeps a pointer to the caller's vector, not a copy, because the values arrive only during
  // parse.
  counted_.push_back({&values, {shown_name(names), count}});
}

void CommandLineReader::add_repeated_option(const std::string& names,
                                            std::vector<std::string>& values) {
  app_.add_option(names, values)
      ->expected(1)
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
}

void CommandLineReader::add_positionals(std::vector<std::string>& values) {
  app_.add_option("arguments", values);
}

std::vector<std::string> CommandLineReader::parse(const std::vector<std::string>& arguments) {
  // CLI11 takes the arguments last first.
  std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
  try {
    app_.parse(reversed);
  } catch (const CLI::ArgumentMismatch& error) {
    // The text before the first colon is taken as the option's name. ArgumentMismatch derives from
    // ParseError, so its handler has to come first.
    const std::string message = error.what();
    throw MissingValue(message.substr(0, message.find(':')));
  } catch (const CLI::ParseError& error) {
    throw UsageError(error.what());
  }
  // An option of several values given too few of them at the end.
  for (const auto& [values, option] : counted_) {
    // An empty vector means the option was absent; with a count of 3, two values throw here.
    if (!values->empty() && values->size() != option.second) throw MissingValue(option.first);
  }
  return app_.remaining();
}

}  // namespace catfield
