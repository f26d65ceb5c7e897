// Class names and colours: the legend reader and the defaults that make a
// class raster readable in a GIS without any legend.
#include "export/class_table.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <fstream>
#include <map>
#include <system_error>

#include "core/limits.h"
#include "core/run_error.h"
#include "input/input_file.h"

namespace catfield::export_tool {
namespace {

// Twelve well-separated colours for codes above the ten classes.
constexpr std::array<Colour, 12> PALETTE{{
    {31, 119, 180, 255},
    {255, 127, 14, 255},
    {44, 160, 44, 255},
    {214, 39, 40, 255},
    {148, 103, 189, 255},
    {140, 86, 75, 255},
    {227, 119, 194, 255},
    {188, 189, 34, 255},
    {23, 190, 207, 255},
    {255, 221, 87, 255},
    {0, 0, 128, 255},
    {128, 0, 0, 255},
}};

std::string trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

std::optional<Colour> parse_colour(const std::string& token) {
  if (token.size() != 7 || token[0] != '#') return std::nullopt;
  std::array<std::uint8_t, 3> parts{};
  for (std::size_t i = 0; i < 3; ++i) {
    const char* begin = token.data() + 1 + 2 * i;
    const auto [end, error] = std::from_chars(begin, begin + 2, parts[i], 16);
    if (error != std::errc() || end != begin + 2) return std::nullopt;
  }
  return Colour{parts[0], parts[1], parts[2], 255};
}

}  // namespace

std::vector<LegendEntry> parse_legend(std::istream& in, const std::string& file_name) {
  std::vector<LegendEntry> entries;
  std::map<std::int32_t, int> line_of_code;
  std::string line;
  int number = 0;
  const auto fail = [&](const std::string& reason) {
    throw RunError(file_name + ": line " + std::to_string(number) + ": " + reason + ": \"" +
                   trim(line) + "\"");
  };
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string text = trim(line);
    if (text.empty() || text.front() == '#') continue;
    const auto code_end = text.find_first_of(" \t");
    const std::string code_text = text.substr(0, code_end);
    LegendEntry entry;
    const auto [stop, error] =
        std::from_chars(code_text.data(), code_text.data() + code_text.size(), entry.code);
    if (error != std::errc() || stop != code_text.data() + code_text.size()) {
      fail("the line does not start with a class code");
    }
    if (entry.code < 0 || entry.code > 99) fail("a class code is a number from 0 to 99");
    std::string rest = code_end == std::string::npos ? "" : trim(text.substr(code_end));
    if (rest.starts_with("#")) {
      const auto colour_end = rest.find_first_of(" \t");
      entry.colour = parse_colour(rest.substr(0, colour_end));
      if (!entry.colour) fail("a colour is written #RRGGBB");
      rest = colour_end == std::string::npos ? "" : trim(rest.substr(colour_end));
    }
    if (rest.empty()) fail("the class has no name");
    entry.name = rest;
    const auto [earlier, fresh] = line_of_code.emplace(entry.code, number);
    if (!fresh)
      fail("class " + code_text + " is already named on line " + std::to_string(earlier->second));
    entries.push_back(entry);
  }
  if (in.bad()) throw RunError(file_name + ": read error");
  return entries;
}

std::vector<LegendEntry> read_legend(const std::string& path) {
  std::vector<LegendEntry> entries;
  read_input_file(path, [&](std::istream& in) { entries = parse_legend(in, path); });
  return entries;
}

Colour default_colour(std::int32_t code) {
  if (code <= 0) return {128, 128, 128, 255};
  if (code <= CLASSIC_CATEGORIES) return tools::class_colour(code);
  return PALETTE[static_cast<std::size_t>(code - 1 - CLASSIC_CATEGORIES) % PALETTE.size()];
}

ClassTable build_class_table(const std::set<std::int32_t>& codes_found,
                             const std::optional<std::vector<LegendEntry>>& legend) {
  std::set<std::int32_t> codes = codes_found;
  if (legend) {
    for (const LegendEntry& entry : *legend) codes.insert(entry.code);
  }
  const std::int32_t largest = codes.empty() ? 0 : std::max(*codes.rbegin(), 0);
  for (std::int32_t code = 1; code <= largest; ++code) codes.insert(code);

  ClassTable table;
  for (const std::int32_t code : codes) {
    ClassEntry entry{code, code == 0 ? "unknown" : "class " + std::to_string(code),
                     default_colour(code)};
    const LegendEntry* named = nullptr;
    if (legend) {
      const auto found = std::find_if(legend->begin(), legend->end(),
                                      [&](const LegendEntry& e) { return e.code == code; });
      if (found != legend->end()) named = &*found;
    }
    if (named != nullptr) {
      entry.name = named->name;
      if (named->colour) entry.colour = *named->colour;
    } else if (legend && codes_found.contains(code)) {
      table.unnamed.push_back(code);
    }
    table.entries.push_back(entry);
  }
  return table;
}

}  // namespace catfield::export_tool
