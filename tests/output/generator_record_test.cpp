// GENERATOR.TXT: the line of a PCG64 run, what a reader takes from a record
// with damaged lines, and an added run that keeps every earlier line.
#include "output/generator_record.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/category_grid.h"
#include "core/realization_fingerprint.h"
#include "core/run_error.h"
#include "support/test_support.h"

namespace catfield {
namespace {

TEST(GeneratorRecord, LineOfARunAndItsReading) {
  const Pcg64RunRecord run{-7, {0x0123456789abcdefU, 0x1U}};
  const std::string line = generator_record_line(run);
  EXPECT_EQ(line,
            "pcg64 seed -7 realizations 2 fingerprints 0123456789abcdef 0000000000000001\r\n");
  // With the numbered files the run wrote.
  EXPECT_EQ(generator_record_line({3, {0x2U}}, {"REALIZ04.TXT", "PROBAB01.TXT"}),
            "pcg64 seed 3 realizations 1 fingerprints 0000000000000002 files REALIZ04.TXT "
            "PROBAB01.TXT\r\n");
  const std::string text =
      "some note\r\n" + line +
      "pcg64 seed 4 realizations 1 fingerprints 0000000000000003 files REALIZ01.TXT\r\n"
      "pcg64 seed 3 realizations 1 fingerprints 0000000000000003 REALIZ01.TXT\r\n"  // no "files"
      "pcg64 seed 3 realizations 2 fingerprints 0123456789abcdef\r\n"               // short
      "pcg64 seed 3 realizations 1 fingerprints 0123456789abcdeg\r\n"               // not hex
      "pcg64 seed 5 realizations 0 fingerprints";                                   // no line end
  const auto runs = parse_generator_record(text);
  ASSERT_EQ(runs.size(), 3U);
  EXPECT_EQ(runs[0].seed, -7);
  EXPECT_EQ(runs[0].fingerprints, run.fingerprints);
  EXPECT_EQ(runs[1].seed, 4);
  EXPECT_EQ(runs[1].fingerprints, std::vector<std::uint64_t>{3});
  EXPECT_EQ(runs[2].seed, 5);
  EXPECT_TRUE(runs[2].fingerprints.empty());
}

TEST(GeneratorRecord, AddedRunKeepsTheEarlierLines) {
  testing::TempDir dir;
  append_generator_record(dir.path(), {1, {2}});
  // An earlier record edited by hand, without a final line end.
  const auto path = dir.path() / "GENERATOR.TXT";
  testing::write_file(path, testing::read_file(path) + "my own note");
  append_generator_record(dir.path(), {3, {4, 5}});
  EXPECT_EQ(testing::read_file(path),
            "pcg64 seed 1 realizations 1 fingerprints 0000000000000002\r\n"
            "my own note\r\n"
            "pcg64 seed 3 realizations 2 fingerprints 0000000000000004 0000000000000005\r\n");
  // A directory in its place is refused, and stays.
  testing::TempDir other;
  std::filesystem::create_directory(other.path() / "GENERATOR.TXT");
  EXPECT_THROW(append_generator_record(other.path(), {1, {}}), RunError);
  EXPECT_TRUE(std::filesystem::is_directory(other.path() / "GENERATOR.TXT"));
}

TEST(GeneratorRecord, ALinkInItsPlaceIsRefusedAndLeftAsItIs) {
  // Adding a line replaces the record whole: through a link it would turn
  // the link into a copy of its target's lines.
  testing::TempDir dir;
  const auto target = dir.path() / "elsewhere.txt";
  const std::string earlier = "pcg64 seed 1 realizations 1 fingerprints 0000000000000002\r\n";
  testing::write_file(target, earlier);
  const auto path = dir.path() / "GENERATOR.TXT";
  std::filesystem::create_symlink("elsewhere.txt", path);
  try {
    append_generator_record(dir.path(), {3, {4}});
    ADD_FAILURE() << "a record that is a link was replaced";
  } catch (const RunError& error) {
    EXPECT_EQ(std::string(error.what()),
              path.string() +
                  ": a symbolic link, which is left as it is, so the run's line is not added");
  }
  EXPECT_TRUE(std::filesystem::is_symlink(path));
  EXPECT_EQ(testing::read_file(target), earlier);
}

TEST(RealizationFingerprint, IsFnv1aOverTheCodesInRowOrder) {
  // FNV-1a of no bytes is the offset basis; of the bytes 01 00 00 00 a
  // value computed by hand from the published constants.
  EXPECT_EQ(RealizationFingerprint().value(), 14695981039346656037U);
  RealizationFingerprint one;
  one.add(1);
  std::uint64_t expected = 14695981039346656037U;
  for (const std::uint64_t byte : {1U, 0U, 0U, 0U}) {
    expected = (expected ^ byte) * 1099511628211U;
  }
  EXPECT_EQ(one.value(), expected);
  // The order of the cells matters, and only the grid region counts.
  CategoryGrid grid(3, 2);
  grid.at(1, 1) = 1;
  grid.at(2, 1) = 2;
  grid.at(3, 2) = 7;
  CategoryGrid swapped = grid;
  swapped.at(1, 1) = 2;
  swapped.at(2, 1) = 1;
  EXPECT_NE(realization_fingerprint(grid, 2, 1), realization_fingerprint(swapped, 2, 1));
  RealizationFingerprint by_hand;
  for (const std::int32_t code : {1, 2}) by_hand.add(code);
  EXPECT_EQ(realization_fingerprint(grid, 2, 1), by_hand.value());
  EXPECT_EQ(realization_fingerprint(grid, 2, 1), realization_fingerprint(grid, 2, 1));
}

}  // namespace
}  // namespace catfield
