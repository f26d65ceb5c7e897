/*
 * Builds the table of class styles in layers. palette_styles fixes its size, so it has to run
 * first; apply_source_classes and apply_legend then overwrite entries in place and never add any.
 * A class that neither of them touches keeps its palette colour and an empty name, on which
 * caption and label fall back to "class k".
 */
#include "class_styles.h"

#include <utility>

#include "common/legend_lines.h"

namespace catfield::report {

std::string ClassStyles::caption(std::int32_t k) const {
  const std::string number = "class " + std::to_string(k);
  // at() checks no range, so k has to lie within 1..K here and in label.
  const std::string& name = at(k).name;
  return name.empty() ? number : name + " (" + number + ")";
}

std::string ClassStyles::label(std::int32_t k) const {
  const std::string& name = at(k).name;
  return name.empty() ? "class " + std::to_string(k) : std::to_string(k) + " " + name;
}

std::vector<Rgba> ClassStyles::colours() const {
  std::vector<Rgba> colours;
  colours.reserve(classes.size());
  for (const ClassStyle& style : classes) colours.push_back(style.colour);
  return colours;
}

ClassStyles palette_styles(std::int32_t class_count) {
  ClassStyles styles;
  for (std::int32_t k = 1; k <= class_count; ++k)
    styles.classes.push_back({class_colour(k), "", {}});
  return styles;
}

void apply_source_classes(ClassStyles& styles, const std::vector<tools::SourceClass>& classes) {
  for (const tools::SourceClass& entry : classes) {
    // Entries for other codes are skipped silently, whereas apply_legend raises an error for them.
    // std::cmp_greater compares the signed code with the unsigned size by value.
    if (entry.class_code < 1 || std::cmp_greater(entry.class_code, styles.classes.size())) continue;
    ClassStyle& style = styles.classes[static_cast<std::size_t>(entry.class_code - 1)];
    style.colour = entry.colour;
    style.name = entry.name;
    style.source_code = entry.source_code;
  }
}

void apply_legend(ClassStyles& styles, std::istream& in, const std::string& file_name) {
  const auto class_count = static_cast<std::int32_t>(styles.classes.size());
  const std::string range = "1 to " + std::to_string(class_count);
  // The line on which each class was first listed, kept for the message about a repeat; 0 means
  // not listed yet.
  std::vector<int> first_line(styles.classes.size(), 0);
  tools::for_each_legend_line(
      in, file_name, "the first word is not a class number (" + range + ")",
      [&](const tools::LegendLine& line) {
        // A legend made for catfield-export may name code 0 (no class) and
        // K + 1 (a failed draw) too; the page draws those in fixed colours.
        if (line.code == 0 || line.code == class_count + 1) return;
        // With 5 classes, codes 0 and 6 have already returned above, so this rejects -1 or 7, for
        // example. The error has to end the call, since the index below is used unchecked.
        if (line.code < 1 || line.code > class_count) {
          tools::legend_line_error(
              file_name, line,
              "class " + line.code_text + " is not a class of this run (" + range + ")");
        }
        const auto index = static_cast<std::size_t>(line.code - 1);
        if (first_line[index] != 0) {
          tools::legend_line_error(file_name, line,
                                   "class " + line.code_text + " is named already on line " +
                                       std::to_string(first_line[index]));
        }
        first_line[index] = line.number;
        styles.classes[index].name = line.name;
        // A line without a colour leaves the one set by an earlier layer.
        if (line.colour) styles.classes[index].colour = *line.colour;
      });
}

}  // namespace catfield::report
