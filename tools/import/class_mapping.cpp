// Class numbering and names of an import.
#include "import/class_mapping.h"

#include <iterator>
#include <map>
#include <sstream>
#include <string_view>

#include "common/legend_lines.h"
#include "core/limits.h"
#include "core/run_error.h"
#include "input/input_file.h"

namespace catfield::import_tool {
namespace {

// Gives the codes in ascending order, as the set holds them, such as "3, 7, 20", for error
// messages.
std::string code_list(const std::set<std::int32_t>& codes) {
  std::string list;
  for (const std::int32_t code : codes) list += (list.empty() ? "" : ", ") + std::to_string(code);
  return list;
}

// The comment of a legend written by catfield-import (format_run_legend)
// that gives each class's source code.
constexpr std::string_view RUN_LEGEND_CODES =
    "# class colour name; the class's code in the source:";

// The line number is kept so that parse_source_legend can point to the comment when a class is
// absent from it.
struct RunLegendCodes {
  int line = 0;
  std::map<std::int32_t, std::int32_t> source_code;  // by class
};

// The classes' source codes when `text` is a legend written by
// catfield-import: its comment line "... source: 1 = 10, 2 = 20, ...".
std::optional<RunLegendCodes> run_legend_codes(const std::string& text,
                                               const std::string& file_name) {
  std::istringstream in(text);
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    // A file with CRLF line ends leaves the carriage return on the line; dropped here, it cannot
    // become part of the last item and show up in a message.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.starts_with(RUN_LEGEND_CODES)) continue;
    RunLegendCodes codes;
    codes.line = number;
    const auto refuse = [&](const std::string& item) {
      std::string message = file_name + ": line " + std::to_string(number);
      message += ": a legend written by catfield-import, whose list of source codes holds \"";
      message += item;
      message +=
          "\" where \"CLASS = SOURCE_CODE\" belongs: write the legend anew or give a legend of "
          "\"SOURCE_CODE [#RRGGBB] NAME\" lines";
      throw RunError(message);
    };
    std::istringstream items(line.substr(RUN_LEGEND_CODES.size()));
    std::string item;
    // The list " 1 = 10, 2 = 20" splits into " 1 = 10" and " 2 = 20"; the reads below skip the
    // leading blanks.
    while (std::getline(items, item, ',')) {
      std::int32_t class_code = 0;
      std::int32_t source_code = 0;
      std::istringstream pair(item);
      std::string equals;
      std::string rest;
      // The sign is read as a word of its own, so blanks must surround it: "1=10" puts "=10" into
      // equals and then finds no source code. The read into rest has to fail, which refuses
      // trailing text such as "1 = 10 x".
      if (!(pair >> class_code >> equals >> source_code) || equals != "=" || (pair >> rest)) {
        refuse(item);
      }
      // A class listed twice would leave its source code ambiguous. Two classes with one source
      // code pass here; parse_source_legend refuses them once both have a line.
      if (!codes.source_code.emplace(class_code, source_code).second) refuse(item);
    }
    return codes;
  }
  return std::nullopt;
}

}  // namespace

// The text is held whole because it is gone through twice: first for the comment of source codes,
// which decides how the leading numbers are read, then line by line for the classes.
std::vector<SourceLegendEntry> parse_source_legend(std::istream& in, const std::string& file_name) {
  const std::string text(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>{});
  if (in.bad()) throw RunError(file_name + ": read error");
  // The legend an import writes numbers its lines by class and records the
  // source code of each class in a comment: read back, it gives the source
  // codes of that comment, so that a second import of the same data (or of
  // data coded alike) numbers the classes as the first did.
  const std::optional<RunLegendCodes> run_codes = run_legend_codes(text, file_name);
  std::vector<SourceLegendEntry> entries;
  // Keyed by the source code after translation, so two classes that the comment maps to one source
  // code count as duplicates.
  std::map<std::int32_t, int> line_of_code;
  std::istringstream lines(text);
  tools::for_each_legend_line(
      lines, file_name, "the line does not start with a whole-number class code",
      [&](const tools::LegendLine& line) {
        std::int32_t code = line.code;
        std::string code_text = line.code_text;
        if (run_codes) {
          const auto found = run_codes->source_code.find(line.code);
          if (found == run_codes->source_code.end()) {
            tools::legend_line_error(
                file_name, line,
                "class " + line.code_text + " has no source code in the comment on line " +
                    std::to_string(run_codes->line) + " of this legend written by catfield-import");
          }
          // With the comment "1 = 10, 2 = 20", the line "2 #ff0000 Sand" yields code 20. This
          // relies on the error call above not returning, as found would be end() here.
          code = found->second;
          code_text = std::to_string(code);
        }
        const auto [earlier, fresh] = line_of_code.emplace(code, line.number);
        if (!fresh) {
          tools::legend_line_error(
              file_name, line,
              "code " + code_text + " is already on line " + std::to_string(earlier->second));
        }
        // Entries keep the order of the lines, and map_classes numbers the classes by it.
        entries.push_back({code, line.colour, line.name});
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

// Both branches below only settle the order of the source codes; the loop at the end numbers them
// and fills in names and colours.
std::vector<tools::SourceClass> map_classes(
    const std::set<std::int32_t>& codes_found,
    const std::optional<std::vector<SourceLegendEntry>>& legend, const std::string& legend_name,
    const std::map<std::int32_t, std::string>& source_names,
    const std::map<std::int32_t, tools::Rgba>& source_colours, const std::string& what) {
  std::vector<SourceLegendEntry> order;
  if (legend) {
    // Codes found minus codes listed: what stays in the set would have no class to go to.
    std::set<std::int32_t> missing = codes_found;
    for (const SourceLegendEntry& entry : *legend) missing.erase(entry.source_code);
    if (!missing.empty()) {
      throw RunError(what + (missing.size() == 1 ? ": the code " : ": the codes ") +
                     code_list(missing) + (missing.size() == 1 ? " is" : " are") +
                     " not in the legend " + legend_name);
    }
    // Listed codes that no cell holds stay in and use up a class number, so the numbering depends
    // on the legend alone and not on the data.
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
    // Taken before the push, so the codes 10, 20, 40 become the classes 1, 2, 3.
    source_class.class_code = static_cast<std::int32_t>(classes.size()) + 1;
    source_class.source_code = entry.source_code;
    const auto named = source_names.find(entry.source_code);
    source_class.name = !entry.name.empty() ? entry.name
                        : named != source_names.end()
                            ? named->second
                            : std::string("code ") + std::to_string(entry.source_code);
    const auto coloured = source_colours.find(entry.source_code);
    // The default colour follows the class number, not the source code, so a code can change its
    // default colour when the numbering changes.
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
  // The second line's wording up to "source:" must stay equal to RUN_LEGEND_CODES. Otherwise
  // run_legend_codes finds no list, and a later import takes the class numbers for source codes.
  std::string text = "# Classes of " + samples_name + ", imported from " + source +
                     " by catfield-import.\n# class colour name; the class's code in the "
                     "source:";
  for (const tools::SourceClass& entry : classes) {
    // Relies on the first class being 1, as map_classes numbers them. Codes 10 and 20 give " 1 =
    // 10, 2 = 20", with the blanks around the sign that the reader needs.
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
