#include "output/text_format.h"

namespace catfield {

std::string format_integer_field(std::int32_t value, std::int32_t width) {
  std::string text = std::to_string(value);
  const auto field = static_cast<std::size_t>(width);
  if (text.size() > field) return std::string(field, '*');
  return std::string(field - text.size(), ' ') + text;
}

std::string format_fixed_field(float value, std::int32_t width, std::int32_t decimals) {
  (void)value;
  (void)decimals;
  return std::string(static_cast<std::size_t>(width), '?');
}

std::string free_format_line(std::initializer_list<FreeFormatItem> items) {
  std::string line = " ";
  bool previous_was_integer = false;
  for (const FreeFormatItem& item : items) {
    if (const auto* text = std::get_if<std::string_view>(&item)) {
      line.append(*text);
      previous_was_integer = false;
    } else {
      if (previous_was_integer) line.push_back(' ');
      line.append(format_integer_field(std::get<std::int32_t>(item), 11));
      previous_was_integer = true;
    }
  }
  return line;
}

}  // namespace catfield
