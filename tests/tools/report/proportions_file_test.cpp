// Reading proportions.txt by its field widths, and its damaged forms.
#include "proportions_file.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "core/run_error.h"
#include "support/test_support.h"

namespace catfield::report {
namespace {

// Text laid out like proportions.txt is parsed from memory, and either the resulting summary or
// the error message is checked. A file holds one line per realization, then the "TT" line of
// means, then the count of valid realizations. Fields go by width: four characters for the
// realization number, two for "TT" and eight for each proportion, so neighbouring fields may touch
// without a blank.
ProportionSummary parse(const std::string& text, std::int32_t classes) {
  std::istringstream in(text);
  return parse_proportions_file(in, "proportions.txt", classes);
}

TEST(ProportionsFile, ReadsRealizationsMeansAndValidCount) {
  // Realization 2 is all zeros and not counted as valid, yet stays in the list. The means fit the
  // other two: (.25 + .35) / 2 = .3.
  const ProportionSummary summary = parse(
      "   1   .2500   .7500\r\n   2   .0000   .0000\r\n   3   .3500   .6500\r\n"
      "TT   .3000   .7000\r\n Valid:           2\r\n",
      2);
  ASSERT_EQ(summary.realizations.size(), 3u);
  EXPECT_EQ(summary.realizations[2].realization, 3);
  EXPECT_EQ(summary.realizations[0].proportions, (std::vector<double>{0.25, 0.75}));
  EXPECT_EQ(summary.realizations[1].proportions, (std::vector<double>{0.0, 0.0}));
  EXPECT_EQ(summary.means, (std::vector<double>{0.3, 0.7}));
  EXPECT_EQ(summary.valid_realizations, 2);
}

TEST(ProportionsFile, FullFieldsAndLineFeedsAlone) {
  // The number 1000 fills its field, but this is the first line, so the realization is 1. The
  // valid count is taken as written, though only one line precedes it.
  const ProportionSummary summary = parse("1000  1.0000\nTT  1.0000\n Valid:        1000\n", 1);
  ASSERT_EQ(summary.realizations.size(), 1u);
  EXPECT_EQ(summary.realizations[0].realization, 1);  // the line's place
  EXPECT_EQ(summary.valid_realizations, 1000);
}

// From realization 10,000 on the four-character number field is asterisks:
// the realization is the line's place.
TEST(ProportionsFile, RealizationsPastTheNumberFieldAreNumberedByTheirLine) {
  std::string text;
  for (int i = 1; i <= 10001; ++i) {
    // Pads the number to four characters, as 7 becomes "   7"; from 10000 on the field holds
    // asterisks instead.
    text += i < 10000 ? (std::string(i < 10     ? "   "
                                     : i < 100  ? "  "
                                     : i < 1000 ? " "
                                                : "") +
                         std::to_string(i))
                      : std::string("****");
    text += "   .2500   .7500\r\n";
  }
  text += "TT   .2500   .7500\r\n Valid:       10001\r\n";
  const ProportionSummary summary = parse(text, 2);
  ASSERT_EQ(summary.realizations.size(), 10001u);
  // Index 9998 is the last line with a readable number; the two after it have only their place to
  // go by.
  EXPECT_EQ(summary.realizations[9998].realization, 9999);
  EXPECT_EQ(summary.realizations[9999].realization, 10000);
  EXPECT_EQ(summary.realizations[10000].realization, 10001);
  EXPECT_EQ(summary.realizations[10000].proportions, (std::vector<double>{0.25, 0.75}));
  EXPECT_EQ(summary.valid_realizations, 10001);
}

TEST(ProportionsFile, DamagedFilesNameTheirLine) {
  // Asterisks pass only as a whole number field: "*x" is refused, and so is "****" as a mean. The
  // last case has its count in a narrower field than the files accepted above.
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"   1   .2500\r\n", "proportions.txt, line 1: a realization line should hold its number"},
      {"   1   .2500   .7500\r\n", "ends after line 1 without the \"TT\" line"},
      {"   1   .2500   .7500\r\nTT   .2500   .7500\r\n", "without the count of valid"},
      {"   x   .2500   .7500\r\n", "line 1: realization number is not a number"},
      {"  *x   .2500   .7500\r\n", "line 1: realization number is not a number"},
      {"   1   .25a0   .7500\r\n", "line 1: proportion of class 1 is not a number"},
      {"   1   .2500   .7500\r\nTT   .2500   ****\r\n", "line 2: the mean line should hold"},
      {"TT   .2500   .7500\r\n Valid:   2\r\n", "line 2: expected the count of valid"},
  };
  for (const auto& c : cases) {
    const std::string error = catfield::testing::error_of([&] { parse(c.text, 2); });
    // Only part of the message is looked for, so a case quotes just the words that tell its damage
    // apart.
    EXPECT_NE(error.find(c.message), std::string::npos) << error << "\nwanted: " << c.message;
  }
}

}  // namespace
}  // namespace catfield::report
