// Fixed-width text fields and the free-format line used by every raster file,
// proportions.txt and the console progress lines.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

namespace catfield {

// Cell size written in the header of every raster file.
inline constexpr std::int32_t RASTER_CELL_SIZE = 50;

// Width of an integer item of a free-format line.
inline constexpr std::int32_t FREE_FORMAT_INTEGER_WIDTH = 11;

// The decimal value right-aligned in exactly `width` characters, or `width`
// asterisks when it does not fit.
std::string format_integer_field(std::int32_t value, std::int32_t width);

// The 4-byte value rounded half away from zero to `decimals` decimals (decided
// on its 17-significant-digit decimal expansion), with no leading zero,
// right-aligned in `width` characters, or asterisks when it does not fit (a
// NaN or an infinity never fits).
std::string format_fixed_field(float value, std::int32_t width, std::int32_t decimals);

// The same fields appended to `text`, for writers that build a whole file.
void append_integer_field(std::string& text, std::int32_t value, std::int32_t width);
void append_fixed_field(std::string& text, float value, std::int32_t width, std::int32_t decimals);

using FreeFormatItem = std::variant<std::string_view, std::int32_t>;

// One blank, then the items: texts unchanged, integers in 11-character fields,
// with one extra blank between two consecutive integers. No line end.
std::string free_format_line(std::initializer_list<FreeFormatItem> items);

}  // namespace catfield
