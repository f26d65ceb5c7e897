/*
 * Builds and takes apart numbered file names, both directions sharing one extension so that each
 * undoes the other.
 */
#include "core/file_names.h"

#include <cassert>

namespace catfield {

namespace {

constexpr std::string_view NUMBERED_EXTENSION = ".TXT";

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

std::string numbered_file_name(std::string_view base, std::int32_t number) {
  assert(number >= 0 && number <= MAX_FILE_NUMBER && "file number beyond two digits");
  std::string name(base);
  // 7 gives "07"; from 100 on, this character would run past '9'.
  name.push_back(static_cast<char>('0' + number / 10));
  name.push_back(static_cast<char>('0' + number % 10));
  name.append(NUMBERED_EXTENSION);
  return name;
}

std::optional<std::int32_t> numbered_file_number(std::string_view name, std::string_view base) {
  // The exact length, 6 + 2 + 4 = 12 for "REALIZ07.TXT", keeps both digit positions read below
  // inside the name.
  if (name.size() != base.size() + 2 + NUMBERED_EXTENSION.size() || !name.starts_with(base) ||
      !name.ends_with(NUMBERED_EXTENSION)) {
    return std::nullopt;
  }
  const char tens = name[base.size()];
  const char units = name[base.size() + 1];
  if (!is_digit(tens) || !is_digit(units)) return std::nullopt;
  return (tens - '0') * 10 + (units - '0');
}

}  // namespace catfield
