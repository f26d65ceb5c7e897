// catfield's command line: --threads, --generator, --anisotropy and --help, each mistake with its
// own message.
#include "driver/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/run_error.h"

namespace catfield {
namespace {

TEST(CommandLine, AcceptsThreadsAndHelp) {
  EXPECT_EQ(parse_command_line({}).threads, 0);
  EXPECT_FALSE(parse_command_line({}).show_help);
  EXPECT_EQ(parse_command_line({"--threads", "3"}).threads, 3);
  EXPECT_EQ(parse_command_line({"--threads=12"}).threads, 12);
  EXPECT_EQ(parse_command_line({"--threads", "1", "--threads", "1024"}).threads, 1024);
  EXPECT_TRUE(parse_command_line({"--help"}).show_help);
  EXPECT_TRUE(parse_command_line({"-h"}).show_help);
  EXPECT_FALSE(parse_command_line({}).generator.has_value());
  EXPECT_EQ(parse_command_line({"--generator", "pcg64"}).generator, GeneratorKind::pcg64);
  EXPECT_EQ(parse_command_line({"--generator=congruential"}).generator,
            GeneratorKind::congruential);
  EXPECT_FALSE(parse_command_line({}).anisotropy.has_value());
  const auto anisotropy = parse_command_line({"--anisotropy", "45,0.5"}).anisotropy;
  ASSERT_TRUE(anisotropy.has_value());
  EXPECT_EQ(anisotropy->azimuth_degrees, 45.0);
  EXPECT_EQ(anisotropy->ratio, 0.5);
  const auto edges = parse_command_line({"--anisotropy=0,1"}).anisotropy;
  EXPECT_EQ(edges->azimuth_degrees, 0.0);
  EXPECT_EQ(edges->ratio, 1.0);
  EXPECT_EQ(parse_command_line({"--anisotropy", "179.5,0.01"}).anisotropy->ratio, 0.01);
}

TEST(CommandLine, RejectsAnythingElseWithItsOwnMessage) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases{
      {{"--threads"}, "--threads needs a number of threads"},
      {{"--threads", "0"}, "--threads needs a whole number from 1 to 1024, not \"0\""},
      {{"--threads", "1025"}, "--threads needs a whole number from 1 to 1024, not \"1025\""},
      {{"--threads", "x"}, "--threads needs a whole number from 1 to 1024, not \"x\""},
      {{"--threads", "2.5"}, "--threads needs a whole number from 1 to 1024, not \"2.5\""},
      {{"--threads=-1"}, "--threads needs a whole number from 1 to 1024, not \"-1\""},
      {{"--generator"}, "--generator needs a generator name (pcg64 or congruential)"},
      {{"--generator", "PCG64"}, "--generator needs \"pcg64\" or \"congruential\", not \"PCG64\""},
      {{"--generator=mt"}, "--generator needs \"pcg64\" or \"congruential\", not \"mt\""},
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
    try {
      parse_command_line(arguments);
      ADD_FAILURE() << message;
    } catch (const RunError& error) {
      EXPECT_EQ(std::string(error.what()), message);
    }
  }
}

}  // namespace
}  // namespace catfield
