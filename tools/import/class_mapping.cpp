// Class numbering and names of an import.
#include "import/class_mapping.h"

#include <map>

#include "common/legend_lines.h"
#include "core/limits.h"
#include "core/run_error.h"
#include "input/input_file.h"

namespace catfield::import_tool {
namespace {

std::string code_list(const std::set<std::int32_t>& codes) {
  std::string list;
  for (const std::int32_t code : codes) list += (list.empty() ? "" : ", ") + std::to_string(code);
  return list;
}

}  // namespace

std::vector<SourceLegendEntry> parse_source_legend(std::istream& in, const std::string& file_name) {
  std::vector<SourceLegendEntry> entries;
  std::map<std::int32_t, int> line_of_code;
  tools::for_each_legend_line(
      in, file_name, "the line does not start with a whole-number class code",
      [&](const tools::LegendLine& line) {
        const auto [earlier, fresh] = line_of_code.emplace(line.code, line.number);
        if (!fresh) {
          tools::legend_line_error(
              file_name, line,
              "code " + line.code_text + " is already on line " + std::to_string(earlier->second));
        }
        entries.push_back({line.code, line.colour, line.name});
      });
  if (entries.empty()) throw RunError(file_name + ": the legend lists no class");
  return entries;
}

std::vector<SourceLegendEntry> read_source_legend(const std::filesystem::path& path) {
  std::vector<SourceLegendEntry> entries;
  read_input_file(path.string(),
                  [&](std::istream& in) { entries = parse_source_legend(in, path.string()); });
  return entries;
}

std::vector<tools::SourceClass> map_classes(
    const std::set<std::int32_t>& codes_found,
    const std::optional<std::vector<SourceLegendEntry>>& legend, const std::string& legend_name,
    const std::map<std::int32_t, std::string>& source_names,
    const std::map<std::int32_t, tools::Rgba>& source_colours, const std::string& what) {
  std::vector<SourceLegendEntry> order;
  if (legend) {
    std::set<std::int32_t> missing = codes_found;
    for (const SourceLegendEntry& entry : *legend) missing.erase(entry.source_code);
    if (!missing.empty()) {
      throw RunError(what + (missing.size() == 1 ? ": the code " : ": the codes ") +
                     code_list(missing) + (missing.size() == 1 ? " is" : " are") +
                     " not in the legend " + legend_name);
    }
    order = *legend;
  } else {
    for (const std::int32_t code : codes_found) order.push_back({code, std::nullopt, ""});
  }
  if (order.empty()) throw RunError(what + ": no cell holds a class");
  if (order.size() > static_cast<std::size_t>(MAX_CATEGORIES)) {
    throw RunError(
        what + ": " + std::to_string(order.size()) + " classes" +
        (legend ? " in the legend " + legend_name : " (" + code_list(codes_found) + ")") +
        "; the simulator takes at most " + std::to_string(MAX_CATEGORIES));
  }
  std::vector<tools::SourceClass> classes;
  for (const SourceLegendEntry& entry : order) {
    tools::SourceClass source_class;
    source_class.class_code = static_cast<std::int32_t>(classes.size()) + 1;
    source_class.source_code = entry.source_code;
    const auto named = source_names.find(entry.source_code);
    source_class.name = !entry.name.empty() ? entry.name
                        : named != source_names.end()
                            ? named->second
                            : std::string("code ") + std::to_string(entry.source_code);
    const auto coloured = source_colours.find(entry.source_code);
    source_class.colour = entry.colour ? *entry.colour
                          : coloured != source_colours.end()
                              ? coloured->second
                              : tools::class_colour(source_class.class_code);
    classes.push_back(source_class);
  }
  return classes;
}

std::string format_run_legend(const std::vector<tools::SourceClass>& classes,
                              const std::string& samples_name, const std::string& source) {
  std::string text = "# Classes of " + samples_name + ", imported from " + source +
                     " by catfield-import.\n# class colour name; the class's code in the "
                     "source:";
  for (const tools::SourceClass& entry : classes) {
    if (entry.class_code > 1) text += ",";
    text += " ";
    text += std::to_string(entry.class_code);
    text += " = ";
    text += std::to_string(entry.source_code);
  }
  text += "\n";
  for (const tools::SourceClass& entry : classes) {
    text += std::to_string(entry.class_code) + " " + tools::css_colour(entry.colour) + " " +
            entry.name + "\n";
  }
  return text;
}

}  // namespace catfield::import_tool
