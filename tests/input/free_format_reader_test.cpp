// The free-format value rules, one table per property: separators and line
// ends, empty values, repeat factors, slashes, the ignored rest of a line,
// the forms and ranges of integers and reals, and the end of the file.
#include "input/free_format_reader.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/run_error.h"

namespace catfield {
namespace {

// Reads groups described by `layout` from `text`: 'i' is an integer target,
// 'r' a real one, '|' starts the next group. Targets start at 7 (7.5 for
// reals) so that a kept value shows. The result is the values, groups
// separated by " |", or "error: <message>". Targets are named v1, v2, ...
std::string read_groups(const std::string& text, const std::string& layout) {
  // The reader works straight on an in-memory stream, and "T.TXT" is the file name that the
  // expected error messages carry.
  std::istringstream in(text);
  FreeFormatReader reader(in, "T.TXT");
  std::string shown;
  // Counts targets over all groups, so names run on across a '|': in the layout "ii|i|ii" the last
  // target is v5.
  int counter = 0;
  try {
    std::size_t start = 0;
    // The test is <= so that a layout ending in '|' still yields a last group without targets. For
    // "iii|" the second pass starts at 4, the size, and adds only " |" to the result.
    while (start <= layout.size()) {
      // Without a further '|', find gives npos, which min cuts to the layout's end.
      const std::size_t end = std::min(layout.find('|', start), layout.size());
      const std::string kinds = layout.substr(start, end - start);
      // Both arrays get one slot per target, whatever its kind, so that one index serves both.
      // They are sized before any address is taken: growing them later would leave the pointers in
      // `targets` dangling.
      std::vector<std::int32_t> integers(kinds.size(), 7);
      std::vector<double> reals(kinds.size(), 7.5);
      std::vector<ValueTarget> targets;
      for (std::size_t i = 0; i < kinds.size(); ++i) {
        if (kinds[i] == 'i') {
          targets.emplace_back(&integers[i]);
        } else {
          targets.emplace_back(&reals[i]);
        }
      }
      const int first = counter + 1;
      // The callback gets the target's index within the group, counted from 0, and adds the number
      // of the group's first target. It is how a message comes to name v3 for the first target of
      // a second group after "ii".
      read_value_group(reader, targets, [first](std::size_t i) {
        return std::string("v").append(std::to_string(first + int(i)));
      });
      counter += int(kinds.size());
      if (!shown.empty()) shown += " |";
      for (std::size_t i = 0; i < kinds.size(); ++i) {
        if (kinds[i] == 'i') {
          shown += ' ';
          shown += std::to_string(integers[i]);
        } else {
          // to_chars without a format writes the shortest text that reads back as the same double,
          // so the tables can compare reals as text, -0 included. Such a text has at most 24
          // characters, and no terminating zero is written, hence the append up to result.ptr.
          char buffer[64];
          const auto result = std::to_chars(buffer, buffer + sizeof buffer, reals[i]);
          shown += ' ';
          shown.append(buffer, result.ptr);
        }
      }
      // Steps over the '|'. After the last group this is one past the layout's size, which ends
      // the loop.
      start = end + 1;
    }
  } catch (const RunError& error) {
    // An error replaces the whole result, including groups already read. Any other exception type
    // leaves the function and fails the test.
    return std::string("error: ") + error.what();
  }
  // Each value puts a blank before itself, so the text starts with one too many: " 1 2 | 3"
  // becomes "1 2 | 3".
  return shown.empty() ? shown : shown.substr(1);
}

// One table row: the bytes of the file, the layout as read_groups takes it, and the complete text
// it must return.
struct Case {
  std::string text;
  std::string layout;
  std::string expected;
};

// Each row gets a reader of its own, so line numbers and target names start at 1 again. EXPECT
// rather than ASSERT lets the rows after a failing one run as well.
void check_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    EXPECT_EQ(read_groups(c.text, c.layout), c.expected)
        << "input " << quote_text(c.text) << " layout " << c.layout;
  }
}

// A group takes as many lines as its targets need and skips blank ones, while the next group
// starts on a new line.
TEST(FreeFormatReader, SeparatorsAndLineEnds) {
  check_cases({
      {"1 2 3\n", "iii", "1 2 3"},
      {"1\t2 \t 3\n", "iii", "1 2 3"},
      {"1,2,3", "iii", "1 2 3"},
      {"1 , 2 ,3\n", "iii", "1 2 3"},
      {"   1   2   3   \n", "iii", "1 2 3"},
      {"1\n2\n3\n", "iii", "1 2 3"},
      {"\n\n1\n\n\n2 3\n", "iii", "1 2 3"},
      {"1 2\r\n3\r\n4\r\n", "iii|i", "1 2 3 | 4"},
      {"1\r\n\r\n2 3", "iii", "1 2 3"},
      {"1\n2 3", "i|ii", "1 | 2 3"},
      // A carriage return that does not end a line is a blank.
      {"1\r2\r3\r\n", "iii", "1 2 3"},
  });
}

// A line end next to a comma adds no empty value: "1\n,2" gives 1 and 2. Two commas enclose one
// even across a line end, so "1,\n,3" keeps the second target at 7.
TEST(FreeFormatReader, EmptyValuesKeepTheTarget) {
  check_cases({
      {"1,,3\n", "iii", "1 7 3"},
      {"1, ,3\n", "iii", "1 7 3"},
      {",2,3\n", "iii", "7 2 3"},
      {",,,\n", "iii", "7 7 7"},
      {"1,2,,\n", "iii", "1 2 7"},
      {"1,\n,3\n", "iii", "1 7 3"},
      {"1\n,2\n,3\n", "iii", "1 2 3"},
      {"0.5,,0.25\n", "rrr", "0.5 7.5 0.25"},
  });
}

// Each copy is converted for its own target: "2*1" fills an integer and a real, and "2*1.5" on
// "ri" passes v1 and fails at v2. A count too large for 64 bits is accepted, as copies stop at the
// group's end. Only a leading run of digits makes a repeat count, so "-2*1" is judged as a plain
// value.
TEST(FreeFormatReader, RepeatFactors) {
  check_cases({
      {"3*5\n", "iii", "5 5 5"},
      {"2*5 6\n", "iii", "5 5 6"},
      {"3*0.25\n", "rrr", "0.25 0.25 0.25"},
      {"2*0.5\n", "rr", "0.5 0.5"},
      {"2*1\n", "ir", "1 1"},
      {"1*4 2\n", "ii", "4 2"},
      {"007*1\n", "iii", "1 1 1"},
      // n* alone stands for n empty values.
      {"2* 3\n", "iii", "7 7 3"},
      {"2*,3\n", "iii", "7 7 3"},
      // Copies beyond the group's last target end with the group.
      {"5*1 8\n9\n", "ii|i", "1 1 | 9"},
      {"99999999999999999999*2\n", "ii", "2 2"},
      {"0*1\n", "ii",
       "error: T.TXT line 1: \"0*1\" has a repeat count of 0, expected n*value with n of 1 or more "
       "(v1)"},
      {"2*3*4\n", "ii", "error: T.TXT line 1: \"2*3*4\" is not an integer (v1)"},
      {"-2*1\n", "ii", "error: T.TXT line 1: \"-2*1\" is not an integer (v1)"},
      {"*1\n", "ii", "error: T.TXT line 1: \"*1\" is not an integer (v1)"},
      {"2*x\n", "rr", "error: T.TXT line 1: \"2*x\" is not a real number (v1)"},
      {"2*1.5\n", "ri", "error: T.TXT line 1: \"2*1.5\" is not an integer (v2)"},
  });
}

// The slash needs no blank before it and leaves the remaining targets at 7. The rest of its line
// is dropped, so in "1\n/ x y\n4\n" the next group reads 4.
TEST(FreeFormatReader, SlashEndsTheGroup) {
  check_cases({
      {"1 /\n", "iii", "1 7 7"},
      {"1/2 3\n", "iii", "1 7 7"},
      {"1,/\n", "iii", "1 7 7"},
      {"/\n", "iii", "7 7 7"},
      {"1\n/ x y\n4\n", "iii|i", "1 7 7 | 4"},
      {"2*5/\n", "iii", "5 5 7"},
  });
}

// The row with a zero byte passes its length, 12, because a string built from a bare literal would
// stop at that byte.
TEST(FreeFormatReader, RestOfLineAfterTheLastValueIsNotExamined) {
  check_cases({
      {"1 2 3 classes, seed, realizations\n4\n", "iii|i", "1 2 3 | 4"},
      {"1 2 3,, / x 1.5.5\n4\n", "iii|i", "1 2 3 | 4"},
      {std::string("1 2 3 \0\xff\x01\r\n4", 12), "iii|i", "1 2 3 | 4"},
      {"1\n2 3 4 5\n6\n", "iii|i", "1 2 3 | 6"},
      {"1 2 3" + std::string(100000, 'x') + "\n4", "ii|i", "1 2 | 4"},
  });
}

// Range is judged on digits and exponent together: a 1 with 400 zeros is too large by itself, yet
// with e-400 it is exactly 1. The long literal in the tie rows is 1 + 2^-53, halfway between 1 and
// the next double; it rounds to the even neighbour, 1, unless a later digit lifts it.
TEST(FreeFormatReader, RealForms) {
  check_cases({
      {"1 1. .5 -.5 +2.5\n", "rrrrr", "1 1 0.5 -0.5 2.5"},
      {"1e3 1E3 1d3 1D-3 2.5e+2 1.e2 .5d1\n", "rrrrrrr", "1000 1000 1000 0.001 250 100 5"},
      {"0.80 0.20 -0 0.0e0\n", "rrrr", "0.8 0.2 -0 0"},
      {"0.1234567890123456789\n", "r", "0.12345678901234568"},
      {"0." + std::string(400, '3') + "\n", "r", "0.3333333333333333"},
      {"1" + std::string(400, '0') + "e-400\n", "r", "1"},
      {"0." + std::string(400, '0') + "1e401\n", "r", "1"},
      // The first 800 significant digits and whether any later one is not 0
      // decide the rounding: the digit beyond the 800th breaks the tie.
      {"1.00000000000000011102230246251565404236316680908203125" + std::string(800, '0') + "1\n",
       "r", "1.0000000000000002"},
      {"1.00000000000000011102230246251565404236316680908203125" + std::string(800, '0') + "\n",
       "r", "1"},
      {"1e308 -1.7976931348623157e308\n", "rr", "1e+308 -1.7976931348623157e+308"},
      // Too small for any double: 0, which every use of a probability takes alike.
      {"1e-400 -1e-99999999999999999999\n", "rr", "0 -0"},
      {"4.9e-324\n", "r", "5e-324"},
  });
}

// Form comes before range: a well-formed number beyond the largest double, about 1.798e308, gets
// the second message, even when its exponent has twenty digits. The words inf and nan and
// hexadecimal, which strtod would take, count as malformed.
TEST(FreeFormatReader, RealErrors) {
  const std::string not_real = "is not a real number (v1)";
  const std::string too_large = "is outside the range of an 8-byte real (v1)";
  check_cases({
      {".\n", "r", "error: T.TXT line 1: \".\" " + not_real},
      {"e5\n", "r", "error: T.TXT line 1: \"e5\" " + not_real},
      {".e5\n", "r", "error: T.TXT line 1: \".e5\" " + not_real},
      {"1e\n", "r", "error: T.TXT line 1: \"1e\" " + not_real},
      {"1e+\n", "r", "error: T.TXT line 1: \"1e+\" " + not_real},
      {"1.5.2\n", "r", "error: T.TXT line 1: \"1.5.2\" " + not_real},
      {"1.0+5\n", "r", "error: T.TXT line 1: \"1.0+5\" " + not_real},
      {"--1\n", "r", "error: T.TXT line 1: \"--1\" " + not_real},
      {"+\n", "r", "error: T.TXT line 1: \"+\" " + not_real},
      {"0x10\n", "r", "error: T.TXT line 1: \"0x10\" " + not_real},
      {"inf\n", "r", "error: T.TXT line 1: \"inf\" " + not_real},
      {"nan\n", "r", "error: T.TXT line 1: \"nan\" " + not_real},
      {"0.6x\n", "r", "error: T.TXT line 1: \"0.6x\" " + not_real},
      {"1e5e5\n", "r", "error: T.TXT line 1: \"1e5e5\" " + not_real},
      {"1.8e308\n", "r", "error: T.TXT line 1: \"1.8e308\" " + too_large},
      {"-1e999\n", "r", "error: T.TXT line 1: \"-1e999\" " + too_large},
      {"1e99999999999999999999\n", "r",
       "error: T.TXT line 1: \"1e99999999999999999999\" " + too_large},
      {std::string(500, '9') + "\n", "r",
       "error: T.TXT line 1: \"" + std::string(40, '9') + "...\" " + too_large},
  });
}

// The limits are -2^31 and 2^31 - 1. A run of 400 digits is still an integer in form, so it gets
// the range message, while "2.0" is refused for its form although its value is whole.
TEST(FreeFormatReader, IntegerFormsAndRange) {
  const std::string not_integer = "is not an integer (v1)";
  const std::string out_of_range = "is outside the range of a 4-byte integer (v1)";
  check_cases({
      {"2147483647 -2147483648 +7 007 -0\n", "iiiii", "2147483647 -2147483648 7 7 0"},
      {"2147483648\n", "i", "error: T.TXT line 1: \"2147483648\" " + out_of_range},
      {"-2147483649\n", "i", "error: T.TXT line 1: \"-2147483649\" " + out_of_range},
      {std::string(400, '1') + "\n", "i",
       "error: T.TXT line 1: \"" + std::string(40, '1') + "...\" " + out_of_range},
      {"2.0\n", "i", "error: T.TXT line 1: \"2.0\" " + not_integer},
      {"2.\n", "i", "error: T.TXT line 1: \"2.\" " + not_integer},
      {"2e0\n", "i", "error: T.TXT line 1: \"2e0\" " + not_integer},
      {"1d0\n", "i", "error: T.TXT line 1: \"1d0\" " + not_integer},
      {"two\n", "i", "error: T.TXT line 1: \"two\" " + not_integer},
      {"12a\n", "i", "error: T.TXT line 1: \"12a\" " + not_integer},
  });
}

// The line is the one holding the bad value, with blank lines counted. Quoted text is cut after 40
// bytes and marked with "...", and bytes that cannot be printed appear as \x and two hex digits.
TEST(FreeFormatReader, MessagesNameTheLineAndShowTheBytes) {
  check_cases({
      {"1\n\n  x\n", "iii", "error: T.TXT line 3: \"x\" is not an integer (v2)"},
      {"1\r\n2\r\n3.5\r\n", "iii", "error: T.TXT line 3: \"3.5\" is not an integer (v3)"},
      {"1 2\n3\n4 5.5\n", "ii|i|ii", "error: T.TXT line 3: \"5.5\" is not an integer (v5)"},
      {std::string("\0", 1), "i", "error: T.TXT line 1: \"\\x00\" is not an integer (v1)"},
      {"\xff\xfe\"\\\n", "i", "error: T.TXT line 1: \"\\xFF\\xFE\\\"\\\\\" is not an integer (v1)"},
      {std::string(100, 'a') + "\n", "i",
       "error: T.TXT line 1: \"" + std::string(40, 'a') + "...\" is not an integer (v1)"},
  });
}

TEST(FreeFormatReader, EndOfFileNamesTheMissingValue) {
  check_cases({
      {"", "i", "error: T.TXT: the file is empty, expected v1"},
      {"\n\n", "i", "error: T.TXT line 2: the file ends before v1"},
      {"1 2", "iii", "error: T.TXT line 1: the file ends before v3"},
      {"1 2\n", "iii", "error: T.TXT line 1: the file ends before v3"},
      {"1 2\n\n\n", "iii", "error: T.TXT line 3: the file ends before v3"},
      {"1 2 3 4\n", "ii|i", "error: T.TXT line 1: the file ends before v3"},
      {"1,2,\n", "iii", "error: T.TXT line 1: the file ends before v3"},
      {",,\n", "iii", "error: T.TXT line 1: the file ends before v3"},
      // A value ended by the end of the file needs no line end.
      {"1 2\n3", "ii|i", "1 2 | 3"},
      {"1 2 /", "iii|", "1 2 7 |"},
  });
}

TEST(FreeFormatReader, ValuesOfOneGroupReadOneByOne) {
  // A lag block is read value by value: its first value decides where the
  // others go, all within one group.
  std::istringstream in("2 0.5, 0.25\n9\n");
  FreeFormatReader reader(in, "T.TXT");
  std::int32_t count = 0;
  // One element more than the count in the text, so that a read past the count would show in the
  // third.
  std::vector<double> values{1.0, 1.0, 1.0};
  reader.begin_group();
  reader.read_value(&count, "count");
  for (std::int32_t i = 0; i < count; ++i) {
    const ValueOrigin origin = reader.read_value(&values[std::size_t(i)], "value");
    EXPECT_TRUE(origin.given);
    EXPECT_EQ(origin.line_number, 1);
  }
  // Closes the group, so that the read after it takes its value from the next line.
  reader.end_group();
  std::int32_t next = 0;
  const ValueOrigin origin = reader.read_value(&next, "next");
  EXPECT_EQ(next, 9);
  EXPECT_EQ(origin.text, "9");
  EXPECT_EQ(origin.line_number, 2);
  // The third element was never a target and keeps its 1.0.
  EXPECT_EQ(values, (std::vector<double>{0.5, 0.25, 1.0}));
}

TEST(FreeFormatReader, AnyBytesEndInValuesOrARunError) {
  // Random texts over the characters that matter to the scanner: every one
  // must give values or a RunError, never anything else, and never hang.
  const std::string alphabet = std::string("0123456789+-.eEdD*,/ \t\r\n\n\nx") + '\0' + '\xff';
  // The fixed seed makes a failing text come back on the next run. Another standard library may
  // draw other texts, since the distributions, unlike the engine, are not pinned by the standard.
  std::mt19937 random(20261220);
  // Draws positions, not characters, with both bounds included. The line feed stands three times
  // in the alphabet and so comes up three times as often as any other character.
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  std::uniform_int_distribution<std::size_t> length(0, 60);
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    // The length is drawn once, in the loop's initializer; 0 is possible and gives an empty file.
    for (std::size_t n = length(random); n > 0; --n) text.push_back(alphabet[pick(random)]);
    const std::string result = read_groups(text, "iri|rr|i");
    // Either outcome leaves text, six values or a message starting with "error: ". The quoted
    // input in the failure output is what is needed to replay the round.
    EXPECT_FALSE(result.empty()) << quote_text(text);
  }
}

}  // namespace
}  // namespace catfield
