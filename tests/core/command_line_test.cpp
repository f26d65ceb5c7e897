// Reading a command line: options with their values, what is no option, the
// missing value named by its option, and the numbers that every program's
// options take, refused in one wording.
#include "core/command_line.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace catfield {
namespace {

// The reader tests go through parse, which registers a flag, single, two-value and repeated
// options and positionals on a new CommandLineReader, each bound to a field here. Parsing fills
// those fields, and the options it did not recognise come back as its return value. The option
// value tests skip the reader and call the number parsers directly, comparing the whole refusal
// message.
struct Parsed {
  bool force = false;
  std::vector<std::string> output;
  std::vector<std::string> grid;
  std::vector<std::string> files;
  std::vector<std::string> positionals;
  std::vector<std::string> unknown;
};

// The fields are bound before reader.parse runs, since that call writes the values into them. A
// missing value leaves as an exception, so the caller then gets no Parsed at all.
Parsed parse(const std::vector<std::string>& arguments) {
  Parsed parsed;
  CommandLineReader reader;
  reader.add_flag("-f,--force", parsed.force);
  reader.add_option("-o,--output", parsed.output);
  reader.add_option("--grid", parsed.grid, 2);
  reader.add_repeated_option("--file", parsed.files);
  reader.add_positionals(parsed.positionals);
  parsed.unknown = reader.parse(arguments);
  return parsed;
}

TEST(CommandLineReader, TakesOptionsValuesAndPositionalsInAnyOrder) {
  const Parsed parsed = parse(
      {"run", "-f", "--output=a", "--grid", "3", "-4", "--file", "x", "--file", "y", "-o", "b"});
  EXPECT_TRUE(parsed.force);
  EXPECT_EQ(parsed.output, std::vector<std::string>{"b"});  // the last use counts
  // The 2 given at registration makes -4 the second value of --grid, despite its leading dash.
  EXPECT_EQ(parsed.grid, (std::vector<std::string>{"3", "-4"}));
  EXPECT_EQ(parsed.files, (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(parsed.positionals, std::vector<std::string>{"run"});
  EXPECT_TRUE(parsed.unknown.empty());
}

TEST(CommandLineReader, ARepeatedOptionTakesOneValueAtEachUse) {
  const Parsed parsed = parse({"--file", "x", "run"});
  EXPECT_EQ(parsed.files, std::vector<std::string>{"x"});
  EXPECT_EQ(parsed.positionals, std::vector<std::string>{"run"});
}

// An unknown option takes no value with it: run after --fast stays a positional, and --colour=red
// comes back whole.
TEST(CommandLineReader, UnknownOptionsComeBackInOrder) {
  const Parsed parsed = parse({"--fast", "run", "-x", "--colour=red"});
  EXPECT_EQ(parsed.unknown, (std::vector<std::string>{"--fast", "-x", "--colour=red"}));
  EXPECT_EQ(parsed.positionals, std::vector<std::string>{"run"});
}

TEST(CommandLineReader, AMissingValueNamesItsOption) {
  // The name set here appears in the expected message and outlasts the parse calls, so it is put
  // back after the loop.
  set_program_name("catfield-test");
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--output"}, {"run", "--grid", "3"}, {"--grid"}, {"--output="}}) {
    try {
      parse(arguments);
      ADD_FAILURE() << arguments.back() << " was taken without its value";
    } catch (const MissingValue& error) {
      // The last argument tells which option is at fault: "3" and "--grid" both mean --grid, which
      // lacks one or both of its two values, while "--output=" shows that an empty value counts as
      // missing.
      const std::string option = arguments.back().starts_with("--output") ? "--output" : "--grid";
      EXPECT_EQ(error.option(), option);
      EXPECT_EQ(std::string(error.what()),
                option + ": a value is missing (see catfield-test --help)");
    }
  }
  set_program_name("catfield");
}

TEST(OptionValues, AWholeNumberIsTakenOnlyInFullAndWithinItsRange) {
  EXPECT_EQ(parse_option_integer("--n", "1", 1, 1024), 1);
  EXPECT_EQ(parse_option_integer("--n", "1024", 1, 1024), 1024);
  EXPECT_EQ(parse_option_integer("--n", "-3", -5, 5), -3);
  // This is 2^64 - 1, beyond any signed 64-bit integer, hence the unsigned bounds.
  EXPECT_EQ(parse_option_integer("--seed", "18446744073709551615", std::uint64_t{0}, UINT64_MAX),
            UINT64_MAX);
  // The last text overflows 64 bits and still gets the same wording as 1025, which is merely one
  // past the range.
  for (const std::string text :
       {"", "0", "1025", "x", "2.5", "+2", " 2", "2 ", "1e2", "0x10", "99999999999999999999"}) {
    EXPECT_EQ(testing::error_of([&] { parse_option_integer("--n", text, 1, 1024); }),
              "--n: \"" + text + "\" is not a whole number from 1 to 1024");
  }
  EXPECT_EQ(testing::error_of([&] {
              parse_option_integer("--seed", "18446744073709551616", std::uint64_t{0}, UINT64_MAX);
            }),
            "--seed: \"18446744073709551616\" is not a whole number from 0 to "
            "18446744073709551615");
  EXPECT_EQ(testing::error_of([&] { parse_option_integer("--seed", "-1", std::uint64_t{0}, 9); }),
            "--seed: \"-1\" is not a whole number from 0 to 9");
}

TEST(OptionValues, ARealNumberIsTakenOnlyInFullAndFinite) {
  EXPECT_EQ(parse_option_number("--x", "-1250.5"), -1250.5);
  EXPECT_EQ(parse_option_number("--x", "4.5e6"), 4.5e6);
  // 1e999 is beyond the range of a double and is refused rather than taken as infinity.
  for (const std::string text : {"", "north", "1e999", "nan", "inf", "0x10", "1,5", " 1"}) {
    EXPECT_EQ(testing::error_of([&] { parse_option_number("--x", text); }),
              "--x: \"" + text + "\" is not a number");
  }
}

}  // namespace
}  // namespace catfield
