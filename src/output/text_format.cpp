// Field formatting for every text file of a run. A fixed-point field is
// rounded on the exact value of the 4-byte float, so that the same bytes come
// out with every compiler and machine.
#include "output/text_format.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdio>

namespace catfield {
namespace {

std::size_t field_width(std::int32_t width) {
  return width > 0 ? static_cast<std::size_t>(width) : 0;
}

void append_asterisks(std::string& text, std::int32_t width) {
  text.append(field_width(width), '*');
}

// Decimals up to this count take the integer path below.
constexpr int FAST_MAX_DECIMALS = 8;
constexpr std::array<std::uint64_t, FAST_MAX_DECIMALS + 1> POWERS_OF_TEN = {
    1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};

// |value| x 10^decimals rounded half away from zero, computed exactly from the
// float's binary mantissa and exponent. Covers magnitudes below 2^24 and up to
// 8 decimals; for those the result equals the rounding decided on the
// 17-digit expansion, because no such float other than an exact tie lies
// within 10^-16 (relative) of a halfway point. Returns false outside that range.
bool round_scaled_exactly(float value, int decimals, std::uint64_t& scaled) {
  const float magnitude = std::fabs(value);
  if (decimals > FAST_MAX_DECIMALS || !(magnitude < 16777216.0f)) return false;
  int exponent = 0;
  const float fraction = std::frexp(magnitude, &exponent);  // magnitude = fraction x 2^exponent
  // A float has 24 significant bits, so the mantissa is a whole number below 2^24
  // and magnitude = mantissa / 2^shift with shift >= 0.
  const auto mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, 24));
  const int shift = 24 - exponent;
  const std::uint64_t numerator = mantissa * POWERS_OF_TEN[static_cast<std::size_t>(decimals)];
  if (shift == 0) {
    scaled = numerator;
  } else if (shift >= 64) {
    scaled = 0;  // numerator < 2^51, far below half of 2^shift
  } else {
    const std::uint64_t half = std::uint64_t{1} << (shift - 1);
    const std::uint64_t remainder = numerator & ((half << 1) - 1);
    scaled = (numerator >> shift) + (remainder >= half ? 1 : 0);
  }
  return true;
}

// Adds one to a string of decimal digits ("" counts as 0).
void increment_digits(std::string& digits) {
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
    if (*it != '9') {
      ++*it;
      return;
    }
    *it = '0';
  }
  digits.insert(digits.begin(), '1');
}

// |value| x 10^decimals rounded on the decimal expansion of the value taken to
// 17 significant digits: the first dropped digit decides, 5 or more rounds the
// magnitude up. Any finite float, any number of decimals.
std::string round_scaled_by_expansion(float value, int decimals) {
  // "d.dddddddddddddddde+XX": 17 significant digits and a decimal exponent.
  std::array<char, 40> buffer{};
  std::snprintf(buffer.data(), buffer.size(), "%.16e", static_cast<double>(std::fabs(value)));
  std::string digits(1, buffer[0]);
  digits.append(buffer.data() + 2, 16);
  const char* exponent_text = buffer.data() + 19;
  const bool exponent_negative = *exponent_text == '-';
  int exponent = 0;
  std::from_chars(exponent_text + 1, buffer.data() + std::char_traits<char>::length(buffer.data()),
                  exponent);
  if (exponent_negative) exponent = -exponent;

  // Digit i stands for 10^(exponent - i); those down to 10^-decimals are kept.
  const int keep = exponent + decimals + 1;
  std::string kept;
  bool round_up = false;
  if (keep <= 0) {
    round_up = keep == 0 && digits[0] >= '5';
  } else if (keep >= 17) {
    kept = digits + std::string(static_cast<std::size_t>(keep - 17), '0');
  } else {
    kept = digits.substr(0, static_cast<std::size_t>(keep));
    round_up = digits[static_cast<std::size_t>(keep)] >= '5';
  }
  if (round_up) increment_digits(kept);
  const std::size_t first_nonzero = kept.find_first_not_of('0');
  return first_nonzero == std::string::npos ? std::string() : kept.substr(first_nonzero);
}

}  // namespace

void append_integer_field(std::string& text, std::int32_t value, std::int32_t width) {
  std::array<char, 16> digits{};
  const auto result = std::to_chars(digits.data(), digits.data() + digits.size(), value);
  const auto length = static_cast<std::size_t>(result.ptr - digits.data());
  const std::size_t field = field_width(width);
  if (length > field) {
    append_asterisks(text, width);
    return;
  }
  text.append(field - length, ' ');
  text.append(digits.data(), length);
}

void append_fixed_field(std::string& text, float value, std::int32_t width, std::int32_t decimals) {
  if (!std::isfinite(value)) {
    append_asterisks(text, width);
    return;
  }
  const int places = decimals > 0 ? decimals : 0;
  // The rounded magnitude as digits without leading zeros; empty when it is 0.
  std::string digits;
  std::uint64_t scaled = 0;
  if (round_scaled_exactly(value, places, scaled)) {
    if (scaled != 0) digits = std::to_string(scaled);
  } else {
    digits = round_scaled_by_expansion(value, places);
  }

  const auto fraction_length = static_cast<std::size_t>(places);
  const bool negative = std::signbit(value) && !digits.empty();
  const std::size_t integer_length =
      digits.size() > fraction_length ? digits.size() - fraction_length : 0;
  const std::size_t length = (negative ? 1 : 0) + integer_length + 1 + fraction_length;
  const std::size_t field = field_width(width);
  if (length > field) {
    append_asterisks(text, width);
    return;
  }
  text.append(field - length, ' ');
  if (negative) text.push_back('-');
  text.append(digits, 0, integer_length);
  text.push_back('.');
  text.append(fraction_length - (digits.size() - integer_length), '0');
  text.append(digits, integer_length, std::string::npos);
}

std::string format_integer_field(std::int32_t value, std::int32_t width) {
  std::string text;
  append_integer_field(text, value, width);
  return text;
}

std::string format_fixed_field(float value, std::int32_t width, std::int32_t decimals) {
  std::string text;
  append_fixed_field(text, value, width, decimals);
  return text;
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
      append_integer_field(line, std::get<std::int32_t>(item), FREE_FORMAT_INTEGER_WIDTH);
      previous_was_integer = true;
    }
  }
  return line;
}

}  // namespace catfield
