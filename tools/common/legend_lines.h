// The line form shared by the companion tools' legend files: one class per
// line, "CODE [#RRGGBB] NAME", blank lines and lines starting with '#'
// skipped, CR LF or LF line ends (a file of CR alone is refused and said
// so), a UTF-8 byte-order mark at the start skipped, names in UTF-8 or
// Latin-1. What a code may be, and what a repeated
// code means, is each tool's own rule.
#pragma once

#include <cstdint>
#include <functional>
#include <istream>
#include <optional>
#include <string>
#include <string_view>

#include "common/class_palette.h"

namespace catfield::tools {

struct LegendLine {
  int number = 0;         // line number in the file, from 1
  std::string text;       // the line without surrounding blanks, for messages
  std::string code_text;  // the code as written
  std::int32_t code = 0;
  std::optional<Rgba> colour;
  std::string name;  // never empty
};

// Calls `entry` for every class line in file order. A line whose first word
// is not a whole number fails with `not_a_code` as the reason; a malformed
// colour or a missing name fails too. Throws RunError through
// legend_line_error, and "<file>: read error" when the stream fails.
void for_each_legend_line(std::istream& in, const std::string& file_name,
                          std::string_view not_a_code,
                          const std::function<void(const LegendLine&)>& entry);

// `text` when it is UTF-8; else the text read as Latin-1 (as older GIS
// files and Windows editors write names) and converted to UTF-8, so that a
// name such as "For\xeat" becomes "Forêt" rather than stopping a writer of
// UTF-8 (JSON, a GeoTIFF's attribute table).
std::string text_as_utf8(std::string_view text);

// "<file>: line N: <reason>: "<text>"" as a RunError.
[[noreturn]] void legend_line_error(const std::string& file_name, const LegendLine& line,
                                    const std::string& reason);

}  // namespace catfield::tools
