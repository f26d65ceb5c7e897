// catfield's command line: --threads, --generator, --output-dir, the options
// beyond the classic method and --help, each mistake with its own message.
#include "driver/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/run_error.h"
#include "support/test_support.h"

namespace catfield {
namespace {

// Each check parses its own argument list and reads the returned options, so no check depends on
// an earlier one.
TEST(CommandLine, AcceptsThreadsAndHelp) {
  // Zero threads means that no count was asked for. It can't be confused with a typed count,
  // because the accepted range starts at 1 and an explicit 0 is refused in the next test.
  EXPECT_EQ(parse_command_line({}).threads, 0);
  EXPECT_FALSE(parse_command_line({}).show_help);
  EXPECT_EQ(parse_command_line({"--threads", "3"}).threads, 3);
  // A value may follow its option as the next argument or be joined to it with an equals sign;
  // both spellings must give the same result.
  EXPECT_EQ(parse_command_line({"--threads=12"}).threads, 12);
  // 1024 is the highest count accepted, and the next test shows 1025 refused.
  EXPECT_EQ(parse_command_line({"--threads", "1024"}).threads, 1024);
  // An empty string stands for an option that was not given. An explicitly empty directory is an
  // error, so the two cases stay distinct.
  EXPECT_EQ(parse_command_line({}).output_directory, "");
  EXPECT_EQ(parse_command_line({"--output-dir", "../results"}).output_directory, "../results");
  EXPECT_TRUE(parse_command_line({"--help"}).show_help);
  EXPECT_TRUE(parse_command_line({"-h"}).show_help);
  // The optional stays empty when the option is absent, so a caller can tell no choice from a
  // choice that names the default.
  EXPECT_FALSE(parse_command_line({}).generator.has_value());
  EXPECT_EQ(parse_command_line({"--generator", "pcg64"}).generator, GeneratorKind::pcg64);
  EXPECT_EQ(parse_command_line({"--generator=congruential"}).generator,
            GeneratorKind::congruential);
  EXPECT_FALSE(parse_command_line({}).anisotropy.has_value());
  const auto anisotropy = parse_command_line({"--anisotropy", "45,0.5"}).anisotropy;
  // The assertion leaves the test before an empty optional could be dereferenced below.
  ASSERT_TRUE(anisotropy.has_value());
  EXPECT_EQ(anisotropy->azimuth_degrees, 45.0);
  EXPECT_EQ(anisotropy->ratio, 0.5);
  // Both values sit on an accepted edge: azimuth 0 is included while 180 is not, and ratio 1 is
  // the top of its range.
  const auto edges = parse_command_line({"--anisotropy=0,1"}).anisotropy;
  EXPECT_EQ(edges->azimuth_degrees, 0.0);
  EXPECT_EQ(edges->ratio, 1.0);
  // 0.01 is the lowest ratio accepted. The comparison is exact, so the parsed text must give the
  // same double as the literal in the source.
  EXPECT_EQ(parse_command_line({"--anisotropy", "179.5,0.01"}).anisotropy->ratio, 0.01);
}

TEST(CommandLine, RejectsAnythingElseWithItsOwnMessage) {
  // Each case pairs an argument list with the complete message expected, so rewording a message in
  // the parser means changing its row here too. Range errors, missing values and malformed text
  // have separate rows because each has its own wording.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases{
      {{"--threads"}, "--threads needs a number of threads"},
      {{"--threads", "0"}, "--threads: \"0\" is not a whole number from 1 to 1024"},
      {{"--threads", "1025"}, "--threads: \"1025\" is not a whole number from 1 to 1024"},
      {{"--threads", "x"}, "--threads: \"x\" is not a whole number from 1 to 1024"},
      {{"--threads", "2.5"}, "--threads: \"2.5\" is not a whole number from 1 to 1024"},
      {{"--threads=-1"}, "--threads: \"-1\" is not a whole number from 1 to 1024"},
      {{"--generator"}, "--generator needs a generator name (pcg64 or congruential)"},
      {{"--generator", "PCG64"}, "--generator needs \"pcg64\" or \"congruential\", not \"PCG64\""},
      {{"--generator=mt"}, "--generator needs \"pcg64\" or \"congruential\", not \"mt\""},
      // An option that takes one value, given twice: one of the two was a
      // mistake, even when they agree.
      {{"--threads", "1", "--threads", "1024"},
       "--threads is given 2 times (\"1\", \"1024\"): give it once"},
      {{"--threads=4", "--threads=4"}, "--threads is given 2 times (\"4\", \"4\"): give it once"},
      {{"--generator", "pcg64", "--generator", "congruential"},
       "--generator is given 2 times (\"pcg64\", \"congruential\"): give it once"},
      {{"--output-dir", "a", "--output-dir", "b"},
       "--output-dir is given 2 times (\"a\", \"b\"): give it once"},
      {{"--output-dir"}, "--output-dir needs a directory"},
      {{"--output-dir="}, "--output-dir needs a directory"},
      {{"--output-dir", ""}, "--output-dir needs a directory, not \"\""},
      {{"extra"}, "unknown argument \"extra\" (see catfield --help)"},
      {{"--threads", "2", "--fast"}, "unknown argument \"--fast\" (see catfield --help)"},
      {{"--anisotropy"}, "--anisotropy needs AZIMUTH,RATIO, for example 45,0.5"},
      {{"--anisotropy", "45"},
       "--anisotropy needs AZIMUTH,RATIO (two numbers, for example 45,0.5), not \"45\""},
      {{"--anisotropy", "45,0.5x"},
       "--anisotropy needs AZIMUTH,RATIO (two numbers, for example 45,0.5), not \"45,0.5x\""},
      {{"--anisotropy", "nan,0.5"},
       "--anisotropy needs AZIMUTH,RATIO (two numbers, for example 45,0.5), not \"nan,0.5\""},
      {{"--anisotropy=180,0.5"},
       "--anisotropy needs AZIMUTH,RATIO (the azimuth of the major axis in degrees clockwise "
       "from north, 0 up to 180), not \"180,0.5\""},
      {{"--anisotropy=-1,0.5"},
       "--anisotropy needs AZIMUTH,RATIO (the azimuth of the major axis in degrees clockwise "
       "from north, 0 up to 180), not \"-1,0.5\""},
      {{"--anisotropy", "45,1.5"},
       "--anisotropy needs AZIMUTH,RATIO (the ratio of the minor range to the major range, "
       "0.01 to 1), not \"45,1.5\""},
      {{"--anisotropy", "45,0.001"},
       "--anisotropy needs AZIMUTH,RATIO (the ratio of the minor range to the major range, "
       "0.01 to 1), not \"45,0.001\""},
  };
  for (const auto& [arguments, message] : cases) {
    // A lambda can't capture a structured binding in C++17, so a plain reference to the arguments
    // is captured instead.
    const auto& given = arguments;
    // error_of turns the thrown error into text. A list that parses without an error yields
    // something other than the expected message, so it fails its case too.
    EXPECT_EQ(testing::error_of([&] { parse_command_line(given); }), message);
  }
}

TEST(CommandLine, ReadsTheKrigingOptionsOnlyWithTheKrigedMap) {
  EXPECT_FALSE(parse_command_line({}).kriged_map.has_value());
  const auto defaults = parse_command_line({"--kriged-map"}).kriged_map;
  ASSERT_TRUE(defaults.has_value());
  // These three values are what --kriged-map gives when no other kriging option is present.
  EXPECT_EQ(defaults->neighbour_count, 30);
  // Radius 0 marks a radius that was not given; a typed radius has to be at least 1, as the
  // message for 2.5 below states.
  EXPECT_EQ(defaults->radius, 0);
  EXPECT_EQ(defaults->kind, KrigingKind::ordinary);
  // All three values differ from the defaults, so an option that was parsed but not stored would
  // show up here. The radius uses the joined spelling among separate ones.
  const auto chosen = parse_command_line({"--kriged-map", "--kriging-neighbours", "12",
                                          "--kriging-radius=40", "--kriging", "cokriging"})
                          .kriged_map;
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(chosen->neighbour_count, 12);
  EXPECT_EQ(chosen->radius, 40);
  EXPECT_EQ(chosen->kind, KrigingKind::cokriging);
  EXPECT_EQ(parse_command_line({"--kriged-map", "--kriging", "simple"}).kriged_map->kind,
            KrigingKind::simple);

  // The first two rows hold valid values, so the missing --kriged-map is the only thing left to
  // complain about. The other rows include it, which lets the check of the value itself be
  // reached.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases{
      {{"--kriging-neighbours", "8"}, "--kriging-neighbours needs --kriged-map"},
      {{"--kriging", "simple"}, "--kriging needs --kriged-map"},
      {{"--kriged-map", "--kriging-neighbours", "0"},
       "--kriging-neighbours: \"0\" is not a whole number from 1 to 500"},
      {{"--kriged-map", "--kriging-radius", "2.5"},
       "--kriging-radius: \"2.5\" is not a whole number from 1 to 1000000"},
      {{"--kriged-map", "--kriging", "universal"},
       "--kriging needs \"simple\", \"ordinary\" or \"cokriging\", not \"universal\""},
      {{"--kriged-map", "--kriging-radius"}, "--kriging-radius needs a value"},
  };
  for (const auto& [arguments, message] : cases) {
    try {
      parse_command_line(arguments);
      // This line is reached only when parsing returned normally, and it names the message that
      // should have appeared. An exception of a type other than RunError isn't caught here and
      // fails the test through the framework.
      ADD_FAILURE() << message;
    } catch (const RunError& error) {
      EXPECT_EQ(std::string(error.what()), message);
    }
  }
}

}  // namespace
}  // namespace catfield
