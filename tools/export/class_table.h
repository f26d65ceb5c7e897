// Names and colours of the classes of a run, as a GIS shows them: from a
// legend file when the user gives one, otherwise "class 1".."class K".
#pragma once

#include <cstdint>
#include <istream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/class_palette.h"

namespace catfield::export_tool {

using Colour = tools::Rgba;

struct LegendEntry {
  std::int32_t code = 0;
  std::string name;
  std::optional<Colour> colour;
};

// One entry per class code, in ascending code order.
struct ClassEntry {
  std::int32_t code = 0;
  std::string name;
  Colour colour;
};

// Reads a legend: one class per line, "CODE [#RRGGBB] NAME"; blank lines and
// lines starting with "#" are skipped. Throws RunError naming the file, line
// and text for a malformed line or a code given twice.
std::vector<LegendEntry> parse_legend(std::istream& in, const std::string& file_name);
std::vector<LegendEntry> read_legend(const std::string& path);

// The colour a class gets when the legend gives none: classes 1..10 take the
// colours the report draws them with; higher codes a further palette of
// distinct colours, repeated after its end; code 0 (a cell never simulated)
// is grey.
Colour default_colour(std::int32_t code);

// The entries for the codes 1..K, where K is the largest positive code found
// in the rasters or in the legend, plus every other code found or listed.
// Names and colours come from the legend, else "class N" (and "unknown" for
// code 0) with default_colour. Codes found that the legend lacks are
// returned in `unnamed` when a legend is given.
struct ClassTable {
  std::vector<ClassEntry> entries;
  std::vector<std::int32_t> unnamed;
  // Codes of the rasters written as another code (class k as the code of
  // the source data it was imported from); codes not listed stay.
  std::map<std::int32_t, std::int32_t> recode;
};
ClassTable build_class_table(const std::set<std::int32_t>& codes_found,
                             const std::optional<std::vector<LegendEntry>>& legend);

// The no-data value of the class rasters that are not Byte: -9999, unless a
// class is written with that code (a source code of an imported run, say),
// then the smallest Int16, else the first free code below -9999, so that no
// class is ever taken for no data.
std::int32_t class_nodata(const ClassTable& classes);

}  // namespace catfield::export_tool
