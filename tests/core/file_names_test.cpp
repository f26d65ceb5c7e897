// The numbered-name rule: base, two digits, ".TXT", and its reading back.
#include "core/file_names.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace catfield {
namespace {

// Checks both directions of the numbered-name rule: building a name from a base and a number, and
// reading the number back from a name. Numbers below 10 are padded to two digits, and 99 is the
// largest.
TEST(NumberedFileName, TwoDigitsAfterTheBase) {
  EXPECT_EQ(numbered_file_name(REALIZATION_BASE, 1), "REALIZ01.TXT");
  EXPECT_EQ(numbered_file_name(PROBABILITY_BASE, 10), "PROBAB10.TXT");
  EXPECT_EQ(numbered_file_name(REALIZATION_BASE, MAX_FILE_NUMBER), "REALIZ99.TXT");
}

TEST(NumberedFileNumber, OnlyTheBaseTwoDigitsAndTheExtension) {
  struct Case {
    std::string name;
    std::optional<std::int32_t> number;
  };
  // Empty braces mean that no number is read. REALIZ00.TXT does yield 0, so a caller must tell 0
  // from an empty result.
  const std::vector<Case> cases{
      {"REALIZ01.TXT", 1},      {"REALIZ99.TXT", 99},  {"REALIZ00.TXT", 0},  {"REALIZ1.TXT", {}},
      {"REALIZ001.TXT", {}},    {"REALIZab.TXT", {}},  {"REALIZ01.txt", {}}, {"PROBAB01.TXT", {}},
      {"REALIZ01.TXT.bak", {}}, {"xREALIZ01.TXT", {}}, {"REALIZ-1.TXT", {}}, {"", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(numbered_file_number(c.name, REALIZATION_BASE), c.number) << c.name;
  }
}

}  // namespace
}  // namespace catfield
