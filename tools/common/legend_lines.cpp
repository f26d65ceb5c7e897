/*
 * Reads a legend line by line and hands each class, with its code, optional colour and name, to a
 * callback. Blank lines and lines starting with # are skipped. The first malformed line ends the
 * reading with a RunError that quotes it, by which time the entries before it have been delivered.
 */
#include "common/legend_lines.h"

#include <array>
#include <charconv>
#include <system_error>

#include "core/run_error.h"

namespace catfield::tools {
namespace {

std::string trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

std::optional<Rgba> parse_colour(const std::string& token) {
  if (token.size() != 7 || token[0] != '#') return std::nullopt;
  std::array<std::uint8_t, 3> parts{};
  for (std::size_t i = 0; i < 3; ++i) {
    const char* begin = token.data() + 1 + 2 * i;
    const auto [end, error] = std::from_chars(begin, begin + 2, parts[i], 16);
    if (error != std::errc() || end != begin + 2) return std::nullopt;
  }
  return Rgba{parts[0], parts[1], parts[2], 255};
}

}  // namespace

void legend_line_error(const std::string& file_name, const LegendLine& line,
                       const std::string& reason) {
  throw RunError(file_name + ": line " + std::to_string(line.number) + ": " + reason + ": \"" +
                 line.text + "\"");
}

void for_each_legend_line(std::istream& in, const std::string& file_name,
                          std::string_view not_a_code,
                          const std::function<void(const LegendLine&)>& entry) {
  std::string raw;
  // One object serves the whole loop, so a callback must copy what it wants to keep. Its number
  // counts skipped lines too, to match a text editor.
  LegendLine line;
  const auto fail = [&](const std::string& reason) { legend_line_error(file_name, line, reason); };
  while (std::getline(in, raw)) {
    ++line.number;
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    line.text = trim(raw);
    if (line.text.empty() || line.text.front() == '#') continue;
    const auto code_end = line.text.find_first_of(" \t");
    line.code_text = line.text.substr(0, code_end);
    const char* const last = line.code_text.data() + line.code_text.size();
    const auto [stop, error] = std::from_chars(line.code_text.data(), last, line.code);
    // The whole token must be a number that fits the code's type: "12a" stops early and fails
    // here.
    if (error != std::errc() || stop != last) fail(std::string(not_a_code));
    std::string rest = code_end == std::string::npos ? "" : trim(line.text.substr(code_end));
    // Clears the colour left by the previous line.
    line.colour.reset();
    // A name cannot begin with #, which marks a colour here. "3 #1b9e77 Old forest" gives code 3,
    // colour (27, 158, 119) and name "Old forest".
    if (rest.starts_with("#")) {
      const auto colour_end = rest.find_first_of(" \t");
      line.colour = parse_colour(rest.substr(0, colour_end));
      if (!line.colour) fail("a colour is written #RRGGBB");
      rest = colour_end == std::string::npos ? "" : trim(rest.substr(colour_end));
    }
    if (rest.empty()) fail("the class has no name");
    line.name = rest;
    entry(line);
  }
  // A read failure also ends the loop and must not pass for the end of the file.
  if (in.bad()) throw RunError(file_name + ": read error");
}

}  // namespace catfield::tools
