// The classes 1..K of the simulator made from the codes of the source data:
// ascending code order by default, or the order of a legend file, with the
// names and colours of the legend, else of the source, else the defaults.
#pragma once

#include <cstdint>
#include <filesystem>
#include <istream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/georeference_sidecar.h"

namespace catfield::import_tool {

// One line of an import legend: a source code, an optional colour, a name.
struct SourceLegendEntry {
  std::int32_t source_code = 0;
  std::optional<tools::Rgba> colour;
  std::string name;
};

// Reads an import legend: one class per line, "SOURCE_CODE [#RRGGBB] NAME",
// the first line class 1; blank lines and lines starting with "#" are
// skipped. The legend an import writes (format_run_legend), whose lines
// start with the class, is read through its comment of source codes: each
// line then stands for the source code of its class. Throws RunError naming
// the file, line and text at fault.
std::vector<SourceLegendEntry> parse_source_legend(std::istream& in, const std::string& file_name);
std::vector<SourceLegendEntry> read_source_legend(const std::filesystem::path& path);

// The classes for the codes found. Without a legend every code found is a
// class, in ascending order; with one, the legend's lines in order, and a
// code found that the legend lacks is an error. Refuses more classes than
// the simulator takes. Throws RunError naming `what` (the source).
std::vector<tools::SourceClass> map_classes(
    const std::set<std::int32_t>& codes_found,
    const std::optional<std::vector<SourceLegendEntry>>& legend, const std::string& legend_name,
    const std::map<std::int32_t, std::string>& source_names,
    const std::map<std::int32_t, tools::Rgba>& source_colours, const std::string& what);

// The legend file of the run (the layout catfield-export reads): one line
// "K #rrggbb NAME" per class, after comments naming the source codes.
std::string format_run_legend(const std::vector<tools::SourceClass>& classes,
                              const std::string& samples_name, const std::string& source);

}  // namespace catfield::import_tool
