// Field formatting: integer and fixed-point fields with their asterisk rule
// and rounding boundaries, and the free-format line.
#include "output/text_format.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

namespace catfield {
namespace {

// Checks number fields character by character, since a field must keep its width whatever the
// value. Tables give the expected text at the edges: widths just reached or exceeded, halves,
// signs of values that round to zero. For fixed-point fields a second, slower formatter built on
// the decimal expansion then supplies the expected text for a sweep of floats up to 1000. The last
// test covers whole lines joined from texts and integers.
struct IntegerCase {
  std::int32_t value;
  std::int32_t width;
  const char* field;
};

// The sign counts toward the width: -9 fits in two characters and -10 does not. The smallest
// 32-bit value needs exactly 11, and width 0 gives an empty field rather than an asterisk.
TEST(IntegerField, RightAlignedOrAsterisks) {
  const IntegerCase cases[] = {
      {0, 2, " 0"},
      {9, 2, " 9"},
      {10, 2, "10"},
      {99, 2, "99"},
      {100, 2, "**"},
      {-1, 2, "-1"},
      {-9, 2, "-9"},
      {-10, 2, "**"},
      {-9999, 2, "**"},
      {-9999, 8, "   -9999"},
      {50, 4, "  50"},
      {500, 4, " 500"},
      {1000, 4, "1000"},
      {10000, 4, "****"},
      {37, 11, "         37"},
      {std::numeric_limits<std::int32_t>::min(), 11, "-2147483648"},
      {std::numeric_limits<std::int32_t>::min(), 10, "**********"},
      {7, 0, ""},
  };
  for (const IntegerCase& c : cases) {
    EXPECT_EQ(format_integer_field(c.value, c.width), c.field)
        << "value " << c.value << " width " << c.width;
  }
}

// The literal is rounded to the nearest float before it is formatted, so the field follows from
// that float and not from the decimal digits in the table.
struct FixedCase {
  float value;
  const char* field;  // width 8, 4 decimals
};

// Checks the half-open range from `begin` to `end`. A mismatch is reported with its value, and the
// remaining cases still run.
void expect_fixed_fields(const FixedCase* begin, const FixedCase* end) {
  for (const FixedCase* c = begin; c != end; ++c) {
    EXPECT_EQ(format_fixed_field(c->value, 8, 4), c->field) << "value " << c->value;
  }
}

// The next float toward minus infinity. For a smaller magnitude below zero the tables negate the
// result, as in -just_below(0.03125f).
float just_below(float value) {
  return std::nextafter(value, -std::numeric_limits<float>::infinity());
}
float just_above(float value) {
  return std::nextafter(value, std::numeric_limits<float>::infinity());
}

TEST(FixedField, TableOfExampleValues) {
  const FixedCase cases[] = {
      {0.0f, "   .0000"},        {0.5f, "   .5000"},        {1.0f, "  1.0000"},
      {1.0f / 3.0f, "   .3333"}, {2.0f / 3.0f, "   .6667"}, {0.03125f, "   .0313"},
      {0.99996f, "  1.0000"},    {0.25f, "   .2500"},
  };
  expect_fixed_fields(std::begin(cases), std::end(cases));
}

// Exact halves at the fifth decimal are the odd multiples of 1/32; they round
// away from zero, their neighbours go to the nearer side.
TEST(FixedField, RoundingAtHalves) {
  // 0.03125 is 312.5 ten-thousandths and goes to 313, while the float below it goes to 312.
  // 0.00005f and 0.99995f are not halves: the nearest floats lie just under those decimals, so
  // they round down.
  const FixedCase cases[] = {
      {0.03125f, "   .0313"},  {just_below(0.03125f), "   .0312"},
      {0.09375f, "   .0938"},  {just_below(0.09375f), "   .0937"},
      {0.96875f, "   .9688"},  {just_below(0.96875f), "   .9687"},
      {1.03125f, "  1.0313"},  {just_below(1.03125f), "  1.0312"},
      {-0.03125f, "  -.0313"}, {-just_below(0.03125f), "  -.0312"},
      {0.00005f, "   .0000"},  {just_above(0.00005f), "   .0001"},
      {0.99995f, "   .9999"},  {just_above(0.99995f), "  1.0000"},
      {0.12345f, "   .1235"},  {0.12344999f, "   .1234"},
  };
  expect_fixed_fields(std::begin(cases), std::end(cases));
}

TEST(FixedField, SignOnlyWhenADigitRemains) {
  // The sign is decided after rounding: -0.00005f leaves no digit and loses it, and the next float
  // away from zero rounds to -.0001 and keeps it.
  const FixedCase cases[] = {
      {-0.0f, "   .0000"},
      {-0.00004f, "   .0000"},
      {-0.00005f, "   .0000"},
      {-just_above(0.00005f), "  -.0001"},
      {-0.5f, "  -.5000"},
      {-1.0f, " -1.0000"},
      {-std::numeric_limits<float>::denorm_min(), "   .0000"},
  };
  expect_fixed_fields(std::begin(cases), std::end(cases));
}

TEST(FixedField, WidthOverflowGivesAsterisks) {
  const float infinity = std::numeric_limits<float>::infinity();
  // The rounded text has to fit: -99.99996f becomes -100.0000, nine characters, and gives
  // asterisks although -99.9999f fits.
  const FixedCase cases[] = {
      {100.0f, "100.0000"},
      {999.9999f, "999.9999"},
      {just_below(1000.0f), "999.9999"},  // 999.99994, the largest float below 1000
      {1000.0f, "********"},
      {-99.9999f, "-99.9999"},
      {-99.99996f, "********"},
      {-100.0f, "********"},
      {1.0e30f, "********"},
      {infinity, "********"},
      {-infinity, "********"},
      {std::numeric_limits<float>::quiet_NaN(), "********"},
  };
  expect_fixed_fields(std::begin(cases), std::end(cases));
}

TEST(FixedField, OtherWidthsAndDecimals) {
  EXPECT_EQ(format_fixed_field(0.125f, 6, 2), "   .13");
  // .38 fills the three characters exactly, so the same value with a minus sign no longer fits.
  EXPECT_EQ(format_fixed_field(0.375f, 3, 2), ".38");
  EXPECT_EQ(format_fixed_field(-0.375f, 3, 2), "***");
  // With no decimals the point still stays, and the half goes up to 1.
  EXPECT_EQ(format_fixed_field(0.5f, 5, 0), "   1.");
  // Beyond 2^24 and beyond 8 decimals the value is rounded on its 17-digit
  // expansion: 1e30f is 1000000015047466219876688855040 exactly.
  EXPECT_EQ(format_fixed_field(16777216.0f, 13, 4), "16777216.0000");
  EXPECT_EQ(format_fixed_field(1.0e30f, 36, 4), "1000000015047466200000000000000.0000");
  EXPECT_EQ(format_fixed_field(0.03125f, 12, 9), "  .031250000");
  EXPECT_EQ(format_fixed_field(1.0f / 3.0f, 20, 17), "  .33333334326744080");
}

// The decimal expansion of the value to 17 significant digits, rounded on the
// first dropped digit: an independent statement of the rounding rule.
std::string field_by_expansion(float value) {
  std::array<char, 40> text{};
  // The text has fixed positions: one digit, the point, 16 digits, then 'e' at index 18 and the
  // signed exponent from index 19.
  std::snprintf(text.data(), text.size(), "%.16e", static_cast<double>(std::fabs(value)));
  std::string digits(1, text[0]);
  digits.append(text.data() + 2, 16);
  const int exponent = std::atoi(text.data() + 19);
  // 0.03125 is 3.125e-02, so keep is 3: "312" is kept, the dropped 5 raises it to 313 and the
  // field reads .0313. The callers stay below 1000, where keep is at most 7 and so within the 17
  // digits.
  const int keep = exponent + 5;  // digits down to the fourth decimal
  std::string kept = keep <= 0 ? "" : digits.substr(0, static_cast<std::size_t>(keep));
  // With keep at 0 the first digit is itself the fifth decimal and decides the rounding. Below 0
  // the value is smaller still and a zero stands in that place.
  const char dropped = keep < 0 ? '0' : digits[static_cast<std::size_t>(keep)];
  long long scaled = kept.empty() ? 0 : std::stoll(kept);
  if (dropped >= '5') ++scaled;
  std::string fraction = std::to_string(scaled % 10000);
  // Restores zeros lost in the conversion to an integer: 313 becomes 0313.
  fraction.insert(0, 4 - fraction.size(), '0');
  std::string field;
  if (std::signbit(value) && scaled != 0) field.push_back('-');
  if (scaled >= 10000) field.append(std::to_string(scaled / 10000));
  field.push_back('.');
  field.append(fraction);
  if (field.size() > 8) return "********";
  field.insert(0, 8 - field.size(), ' ');
  return field;
}

TEST(FixedField, AgreesWithTheDigitExpansionAcrossTheFieldRange) {
  std::uint32_t bits = 0;
  const std::uint32_t thousand_bits = 0x447a0000;  // 1000.0f
  int mismatches = 0;
  // Positive floats grow with their bit pattern, so stepping through the bits covers every
  // magnitude from zero up, small ones included. The loop gives up after five mismatches to keep a
  // failure readable.
  for (std::uint64_t step = 0; bits < thousand_bits && mismatches < 5; ++step) {
    float value = 0.0f;
    std::memcpy(&value, &bits, sizeof value);
    for (const float signed_value : {value, -value}) {
      const std::string expected = field_by_expansion(signed_value);
      if (format_fixed_field(signed_value, 8, 4) != expected) {
        ADD_FAILURE() << "value " << signed_value << " expected |" << expected << "|";
        ++mismatches;
      }
    }
    // The stride varies from 997 to 1003, so the low bits do not follow one fixed pattern.
    bits += 997 + static_cast<std::uint32_t>(step % 7);
  }
  // Odd multiples of 1/32 up to 31999/32 = 999.96875 are exact in a float, so each is a true half,
  // tested with both its neighbours.
  for (int multiple = 1; multiple < 32 * 1000; multiple += 2) {
    const float half = static_cast<float>(multiple) / 32.0f;
    for (const float value : {half, just_below(half), just_above(half)}) {
      EXPECT_EQ(format_fixed_field(value, 8, 4), field_by_expansion(value)) << "value " << value;
    }
  }
}

// A line starts with a blank and an integer takes 11 characters. Two integers in a row are parted
// by one more blank, but a text and an integer are not, as "1x" and the field after it show.
TEST(FreeFormatLine, TextsAndIntegerFields) {
  EXPECT_EQ(free_format_line({std::string_view("Valid: "), 37}), " Valid:          37");
  EXPECT_EQ(free_format_line({std::string_view(" REALIZATION"), 1000}), "  REALIZATION       1000");
  EXPECT_EQ(free_format_line({std::string_view("Stop - Program terminated.")}),
            " Stop - Program terminated.");
  EXPECT_EQ(free_format_line({}), " ");
  EXPECT_EQ(free_format_line({1, 2}), "           1           2");
  EXPECT_EQ(free_format_line({1, std::string_view("x"), 2}), "           1x          2");
  EXPECT_EQ(free_format_line({-2147483647 - 1}), " -2147483648");
}

}  // namespace
}  // namespace catfield
