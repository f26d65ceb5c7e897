// Class names and colours: the legend reader and the defaults that make a
// class raster readable in a GIS without any legend.
#include "export/class_table.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>

#include "common/legend_lines.h"
#include "core/limits.h"
#include "core/run_error.h"
#include "export/export_layers.h"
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

}  // namespace

std::vector<LegendEntry> parse_legend(std::istream& in, const std::string& file_name) {
  std::vector<LegendEntry> entries;
  // Remembers the line each code was first seen on, only to report duplicates; the entries
  // themselves keep the order of the file, not of the codes.
  std::map<std::int32_t, int> line_of_code;
  tools::for_each_legend_line(
      in, file_name, "the line does not start with a class code",
      [&](const tools::LegendLine& line) {
        // Two digits at most keeps every legend code below BYTE_NODATA, 255.
        if (line.code < 0 || line.code > 99) {
          tools::legend_line_error(file_name, line, "a class code is a number from 0 to 99");
        }
        // emplace leaves an existing entry alone, so for a repeated code `earlier` still holds the
        // first line, which the message names.
        const auto [earlier, fresh] = line_of_code.emplace(line.code, line.number);
        if (!fresh) {
          tools::legend_line_error(file_name, line,
                                   "class " + line.code_text + " is already named on line " +
                                       std::to_string(earlier->second));
        }
        entries.push_back({line.code, line.name, line.colour});
      });
  return entries;
}

std::vector<LegendEntry> read_legend(const std::string& path) {
  std::vector<LegendEntry> entries;
  read_input_file(path, [&](std::istream& in) { entries = parse_legend(in, path); });
  return entries;
}

Colour default_colour(std::int32_t code) {
  // Negative codes are grey too; past this test the palette index below cannot go negative.
  if (code <= 0) return {128, 128, 128, 255};
  if (code <= CLASSIC_CATEGORIES) return tools::class_colour(code);
  // Counts on from the ten classes and wraps after twelve colours: code 11 takes index 0, code 22
  // index 11, and code 23 index 0 again.
  return PALETTE[static_cast<std::size_t>(code - 1 - CLASSIC_CATEGORIES) % PALETTE.size()];
}

// Works on the union of found and listed codes in a set, which gives the ascending order of the
// entries and keeps each code once. `recode` stays empty here, so codes are written unchanged.
ClassTable build_class_table(const std::set<std::int32_t>& codes_found,
                             const std::optional<std::vector<LegendEntry>>& legend) {
  std::set<std::int32_t> codes = codes_found;
  if (legend) {
    for (const LegendEntry& entry : *legend) codes.insert(entry.code);
  }
  // The set is ordered, so its last element is the largest. With codes 2 and 5 found and 7 in the
  // legend, the loop below fills in 1 to 7; with no positive code it adds nothing.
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
      // A legend line without a colour changes the name only; the default colour stays.
      if (named->colour) entry.colour = *named->colour;
    } else if (legend && codes_found.contains(code)) {
      // Only codes really present in the rasters are reported. If 3 is found and the legend names
      // just 3, the filled-in 1 and 2 get default names without being listed here.
      table.unnamed.push_back(code);
    }
    table.entries.push_back(entry);
  }
  return table;
}

std::int32_t class_nodata(const ClassTable& classes) {
  // Looks at the codes of the finished entries, so the table must be complete before a no-data
  // value is chosen.
  const auto taken = [&](std::int32_t code) {
    return std::any_of(classes.entries.begin(), classes.entries.end(),
                       [&](const ClassEntry& entry) { return entry.code == code; });
  };
  if (!taken(EXPORT_NODATA)) return EXPORT_NODATA;
  if (!taken(INT16_MIN)) return INT16_MIN;
  // Reached only when both -9999 and -32768 are classes. The search starts at -10000 and ends at
  // the first gap: if -10000 is taken as well, the result is -10001.
  std::int32_t code = EXPORT_NODATA - 1;
  while (taken(code)) --code;
  return code;
}

}  // namespace catfield::export_tool
