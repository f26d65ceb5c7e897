/*
 * Reads the proportions table in one forward pass, checking each line's exact length before
 * cutting it into fields. Lines count as realizations until the one that starts with "TT"; the
 * line straight after that must hold the valid count and ends the reading. The field parsers
 * return nothing on bad text, and their callers turn that into an error that quotes the line.
 */
#include "proportions_file.h"

#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "core/run_error.h"

namespace catfield::report {
namespace {

constexpr std::size_t NUMBER_WIDTH = 4;
constexpr std::size_t PROPORTION_WIDTH = 8;
constexpr std::string_view VALID_LABEL = " Valid: ";
constexpr std::size_t VALID_WIDTH = 11;

[[noreturn]] void fail(const std::string& file_name, std::int32_t line_number,
                       const std::string& line, const std::string& reason) {
  throw RunError(file_name + ", line " + std::to_string(line_number) + ": " + reason + ": \"" +
                 line + "\"");
}

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  return text;
}

// Only leading blanks are dropped, so a trailing blank makes the field invalid. The character test
// also refuses a plus sign, and the check of the end pointer refuses "12-3" or a lone "-".
std::optional<std::int32_t> parse_integer_field(std::string_view field) {
  const std::string text(trim_blanks(field));
  if (text.empty() || text.find_first_not_of("-0123456789") != std::string::npos) {
    return std::nullopt;
  }
  // strtol reports overflow through errno but never clears it, so an older error would otherwise
  // be taken for one of this field.
  errno = 0;
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || value < INT32_MIN || value > INT32_MAX) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

// A fixed-point field such as "   .2500", "  1.0000" or "-.5000".
std::optional<double> parse_fixed_field(std::string_view field) {
  const std::string text(trim_blanks(field));
  // The point is required and letters are refused, which keeps out exponents, "nan" and "inf" that
  // strtod would accept, as well as fields filled with asterisks.
  if (text.empty() || text.find_first_not_of("-.0123456789") != std::string::npos ||
      text.find('.') == std::string::npos) {
    return std::nullopt;
  }
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (*end != '\0') return std::nullopt;
  return value;
}

bool read_line(std::istream& in, std::string& line) {
  if (!std::getline(in, line)) return false;
  // A carriage return left from a Windows line end would make every length check fail by one.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

// Relies on the caller having checked the line's length: substr throws its own exception when a
// field starts beyond the end of the text.
std::vector<double> parse_proportion_fields(std::string_view fields, std::int32_t class_count,
                                            const std::string& file_name, std::int32_t line_number,
                                            const std::string& line) {
  std::vector<double> values;
  for (std::int32_t k = 0; k < class_count; ++k) {
    const auto value = parse_fixed_field(
        fields.substr(static_cast<std::size_t>(k) * PROPORTION_WIDTH, PROPORTION_WIDTH));
    if (!value) {
      fail(file_name, line_number, line,
           "proportion of class " + std::to_string(k + 1) + " is not a number");
    }
    values.push_back(*value);
  }
  return values;
}

}  // namespace

ProportionSummary parse_proportions_file(std::istream& in, const std::string& file_name,
                                         std::int32_t class_count) {
  ProportionSummary summary;
  const std::size_t fields_width = static_cast<std::size_t>(class_count) * PROPORTION_WIDTH;
  std::string line;
  std::int32_t line_number = 0;
  bool means_read = false;
  while (read_line(in, line)) {
    ++line_number;
    if (!means_read && line.starts_with("TT")) {
      if (line.size() != 2 + fields_width) {
        fail(file_name, line_number, line,
             "the mean line should hold " + std::to_string(class_count) + " proportions");
      }
      summary.means = parse_proportion_fields(std::string_view(line).substr(2), class_count,
                                              file_name, line_number, line);
      means_read = true;
      continue;
    }
    if (means_read) {
      // The label is 8 characters long, so the whole line must have exactly 19.
      if (!line.starts_with(VALID_LABEL) || line.size() != VALID_LABEL.size() + VALID_WIDTH) {
        fail(file_name, line_number, line, "expected the count of valid realizations");
      }
      const auto valid = parse_integer_field(std::string_view(line).substr(VALID_LABEL.size()));
      if (!valid || *valid < 0) fail(file_name, line_number, line, "not a count");
      summary.valid_realizations = *valid;
      return summary;
    }
    if (line.size() != NUMBER_WIDTH + fields_width) {
      fail(file_name, line_number, line,
           "a realization line should hold its number and " + std::to_string(class_count) +
               " proportions");
    }
    // The number field is four characters wide: from realization 10,000 on it
    // is filled with asterisks. The lines come in realization order, so the
    // line's place is the realization's number either way.
    ProportionRow row;
    const std::string_view number_field = std::string_view(line).substr(0, NUMBER_WIDTH);
    // A field wholly of asterisks passes; any other must parse as an integer, so a blank one
    // fails. The parsed number itself is not compared with the line's place.
    if (number_field.find_first_not_of('*') != std::string_view::npos &&
        !parse_integer_field(number_field)) {
      fail(file_name, line_number, line, "realization number is not a number");
    }
    row.realization = line_number;
    row.proportions = parse_proportion_fields(std::string_view(line).substr(NUMBER_WIDTH),
                                              class_count, file_name, line_number, line);
    summary.realizations.push_back(std::move(row));
  }
  throw RunError(file_name + ": ends after line " + std::to_string(line_number) + " without the " +
                 (means_read ? "count of valid realizations" : "\"TT\" line of mean proportions"));
}

}  // namespace catfield::report
