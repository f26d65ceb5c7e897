/*
 * Reads a legend of classes line by line and hands each entry, as a code, an optional colour and a
 * name, to a callback. Each line is stripped of its line end and outer blanks, then split from
 * left to right; blank lines and those starting with # are passed over. The first malformed line
 * ends the reading with a RunError that quotes it, by which time the callback has already had the
 * entries before it. Names are brought to UTF-8 on the way, by a conversion that other code can
 * call too.
 */
#include "common/legend_lines.h"

#include <array>
#include <charconv>
#include <cstdint>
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
    // Two digits reach at most 255 and cannot overflow a part; the end position catches a second
    // character that is no digit.
    const auto [end, error] = std::from_chars(begin, begin + 2, parts[i], 16);
    if (error != std::errc() || end != begin + 2) return std::nullopt;
  }
  return Rgba{parts[0], parts[1], parts[2], 255};
}

// The lead byte gives the length, and each following byte adds six bits: 0xC3 0xA9 leaves 3, then
// (3 << 6) | 0x29 = 0xE9.
bool is_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80             ? 1
                               : (lead >> 5U) == 0x6U  ? 2
                               : (lead >> 4U) == 0xEU  ? 3
                               : (lead >> 3U) == 0x1EU ? 4
                                                       : 0;
    if (length == 0 || i + length > text.size()) return false;
    std::uint32_t point = length == 1 ? lead : lead & (0x7FU >> length);
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next >> 6U) != 0x2U) return false;
      point = (point << 6U) | (next & 0x3FU);
    }
    // Overlong forms, surrogates and points beyond Unicode are not UTF-8.
    constexpr std::array<std::uint32_t, 5> least{0, 0, 0x80, 0x800, 0x10000};
    // For example 0xC0 0x80 decodes to 0, below the 0x80 that two bytes must reach, and is
    // refused.
    if (point < least[length] || (point >= 0xD800 && point <= 0xDFFF) || point > 0x10FFFF) {
      return false;
    }
    i += length;
  }
  return true;
}

}  // namespace

// Text that is not valid UTF-8 as a whole is converted byte by byte as Latin-1: 0xE9 becomes 0xC3
// 0xA9. Valid text is returned unchanged, so a second call does no harm.
std::string text_as_utf8(std::string_view text) {
  if (is_utf8(text)) return std::string(text);
  std::string converted;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      converted += c;
    } else {
      converted += static_cast<char>(0xC0U | (byte >> 6U));
      converted += static_cast<char>(0x80U | (byte & 0x3FU));
    }
  }
  return converted;
}

void legend_line_error(const std::string& file_name, const LegendLine& line,
                       const std::string& reason) {
  throw RunError(file_name + ": line " + std::to_string(line.number) + ": " + reason + ": \"" +
                 line.text + "\"");
}

void for_each_legend_line(std::istream& in, const std::string& file_name,
                          std::string_view not_a_code,
                          const std::function<void(const LegendLine&)>& entry) {
  std::string raw;
  LegendLine line;
  const auto fail = [&](const std::string& reason) { legend_line_error(file_name, line, reason); };
  while (std::getline(in, raw)) {
    ++line.number;
    // The mark some editors put first says only that the file is UTF-8.
    if (line.number == 1 && raw.starts_with("\xEF\xBB\xBF")) raw.erase(0, 3);
    // Must come before the search below, or every CR LF file would be refused.
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    if (raw.find('\r') != std::string::npos) {
      // Read with CR alone as its line end, the whole file is one line, and
      // its first class would take the others' names.
      throw RunError(file_name + ": line " + std::to_string(line.number) +
                     ": the file ends its lines with CR alone (an old Mac line end), which is not "
                     "a line end here: convert its line ends to LF or CR LF");
    }
    line.text = trim(raw);
    if (line.text.empty() || line.text.front() == '#') continue;
    const auto code_end = line.text.find_first_of(" \t");
    line.code_text = line.text.substr(0, code_end);
    const char* const last = line.code_text.data() + line.code_text.size();
    const auto [stop, error] = std::from_chars(line.code_text.data(), last, line.code);
    // Catches a code such as "12a", where reading stops early, and one too large for its type.
    if (error != std::errc() || stop != last) fail(std::string(not_a_code));
    std::string rest = code_end == std::string::npos ? "" : trim(line.text.substr(code_end));
    // The same LegendLine serves all lines, so an earlier colour would otherwise stay on a line
    // without one.
    line.colour.reset();
    // "3 #ff0000 Deep water" gives code 3, red and the name "Deep water". A name cannot itself
    // start with #, as its first word is read as a colour.
    if (rest.starts_with("#")) {
      const auto colour_end = rest.find_first_of(" \t");
      line.colour = parse_colour(rest.substr(0, colour_end));
      if (!line.colour) fail("a colour is written #RRGGBB");
      rest = colour_end == std::string::npos ? "" : trim(rest.substr(colour_end));
    }
    if (rest.empty()) fail("the class has no name");
    line.name = text_as_utf8(rest);
    entry(line);
  }
  if (in.bad()) throw RunError(file_name + ": read error");
}

}  // namespace catfield::tools
