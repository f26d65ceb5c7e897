// PARAMETERS.TXT: the two-class example and the layouts that must give the
// same model, lag blocks in any order or repeated, surplus blocks, the
// limits of the run's capacities and the reduction of unusable seeds.
#include "input/parameter_file.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/run_error.h"
#include "support/test_support.h"

namespace catfield {
namespace {

// Feeds parameter texts to parse_parameter_file and checks the model or the exact error message
// that comes back. This two-class text is the reference: the layout tests parse variants of it and
// compare them with its model, and the tests of wrong class counts and line ends alter it. A text
// holds the run settings, then the raster size, then the lag count and radius, then one proportion
// per class, then the lag blocks, each a lag number followed by its rows of values. Words after
// the last value a group needs are passed over, as the first three lines show.
const std::string EXAMPLE =
    "2 12345 10     classes, seed, realizations\n"
    "50 40          columns, rows\n"
    "3 3            lag blocks, search radius\n"
    "0.6 0.4\n"
    "1\n"
    "0.80 0.20\n"
    "0.30 0.70\n"
    "2\n"
    "0.70 0.30\n"
    "0.45 0.55\n"
    "3\n"
    "0.65 0.35\n"
    "0.50 0.50\n";

// Parses from memory into fresh inputs, so no test sees values left by another. The file name
// passed along only serves the messages; no file is opened.
std::unique_ptr<RunInputs> parse(const std::string& text) {
  auto inputs = std::make_unique<RunInputs>();
  std::istringstream in(text);
  parse_parameter_file(in, "PARAMETERS.TXT", *inputs);
  return inputs;
}

// Hides testing::error_of within this file, so the call inside has to be qualified. The parsed
// inputs are dropped, as only the message counts.
std::string error_of(const std::string& text) {
  return testing::error_of([&] { parse(text); });
}

// Every value but lag_count, which layouts with surplus or repeated blocks change.
void expect_same_model(const RunInputs& actual, const RunInputs& expected, const std::string& why) {
  const SimulationParameters& a = actual.parameters;
  const SimulationParameters& e = expected.parameters;
  EXPECT_EQ(a.class_count, e.class_count) << why;
  EXPECT_EQ(a.seed, e.seed) << why;
  EXPECT_EQ(a.realization_count, e.realization_count) << why;
  EXPECT_EQ(a.grid_columns, e.grid_columns) << why;
  EXPECT_EQ(a.grid_rows, e.grid_rows) << why;
  EXPECT_EQ(a.search_radius, e.search_radius) << why;
  // Compares the whole array, so a stray value beyond the class count also fails.
  EXPECT_EQ(a.marginal_proportions, e.marginal_proportions) << why;
  // A failure here prints no table values, so the text in why is what identifies the layout.
  EXPECT_TRUE(actual.transition_table.values == expected.transition_table.values) << why;
}

TEST(ParameterFile, TwoClassExample) {
  const auto inputs = parse(EXAMPLE);
  const SimulationParameters& p = inputs->parameters;
  EXPECT_EQ(p.class_count, 2);
  EXPECT_EQ(p.seed, 12345);
  EXPECT_EQ(p.realization_count, 10);
  EXPECT_EQ(p.grid_columns, 50);
  EXPECT_EQ(p.grid_rows, 40);
  EXPECT_EQ(p.lag_count, 3);
  EXPECT_EQ(p.search_radius, 3);
  EXPECT_EQ(p.marginal_proportions[0], 0.6);
  EXPECT_EQ(p.marginal_proportions[1], 0.4);
  // Entries past the second class must be zero, not merely unused.
  for (std::size_t k = 2; k < p.marginal_proportions.size(); ++k) {
    EXPECT_EQ(p.marginal_proportions[k], 0.0);
  }
  const TransitionTable& t = inputs->transition_table;
  // The indices are row, column and lag, counted from 1: the first row of block 1, 0.80 0.20,
  // lands in (1,1,1) and (1,2,1), and its second row starts at (2,1,1).
  EXPECT_EQ(t.at(1, 1, 1), 0.80);
  EXPECT_EQ(t.at(1, 2, 1), 0.20);
  EXPECT_EQ(t.at(2, 1, 1), 0.30);
  EXPECT_EQ(t.at(2, 2, 1), 0.70);
  EXPECT_EQ(t.at(2, 1, 2), 0.45);
  EXPECT_EQ(t.at(1, 2, 3), 0.35);
  EXPECT_EQ(t.at(2, 2, 3), 0.50);
  // Nothing beyond the given lags and classes.
  EXPECT_EQ(t.class_extent(), 2);
  for (std::int32_t h = 1; h <= MAX_LAG; ++h) {
    for (std::int32_t i = 1; i <= t.class_extent(); ++i) {
      for (std::int32_t j = 1; j <= t.class_extent(); ++j) {
        // Lags 1 to 3 hold the example's values; every lag from 4 to MAX_LAG must read as zero.
        if (h > 3) {
          // Stops at the first value that is not zero, instead of reporting one failure per cell.
          ASSERT_EQ(t.at(i, j, h), 0.0) << i << " " << j << " " << h;
        }
      }
    }
  }
}

// The README shows this model with comments after the groups' values: it is
// read as it stands there, word for word.
TEST(ParameterFile, TheReadmeExampleReadsAsItStands) {
  const std::string readme = testing::read_file(testing::source_path("README.md"));
  // The heading, the blank line and the fence must stand in the README exactly like this, or the
  // example is not found.
  const std::string opening = "`PARAMETERS.TXT`:\n\n```\n";
  const std::size_t start = readme.find(opening);
  // Has to stop the test here: adding the length of the opening to npos would wrap round to a
  // meaningless position.
  ASSERT_NE(start, std::string::npos) << "the README shows no PARAMETERS.TXT";
  const std::size_t first = start + opening.size();
  // The search starts behind the opening fence, so the next fence found is the closing one, and
  // the difference is the length of the text between them.
  const std::string example = readme.substr(first, readme.find("```", first) - first);
  expect_same_model(*parse(example), *parse(EXAMPLE), "README");
}

// Each text must give the example's model. The last three raise the lag count to 4 so that an
// additional block is read. In "1,,,,0.70" the three empty values keep 0.80, 0.20 and 0.30 from
// the earlier block, and only the fourth is set. In "3 0.65 / 0.0" the slash ends the block after
// 0.65, so 0.35, 0.50 and 0.50 stay and the 0.0 is not taken. With a count of 3, the surplus block
// is never reached, so its "1.0.0" raises no error.
TEST(ParameterFile, LayoutsOfTheSameModel) {
  const auto expected = parse(EXAMPLE);
  // Each pair is the reason first, then the text.
  const std::vector<std::pair<std::string, std::string>> layouts{
      {"one value per line",
       "2\n12345\n10\n50\n40\n3\n3\n0.6\n0.4\n1\n0.80\n0.20\n0.30\n0.70\n2\n0.70\n0.30\n0.45\n"
       "0.55\n3\n0.65\n0.35\n0.50\n0.50\n"},
      {"each block on the line of its lag number",
       "2 12345 10\n50 40\n3 3\n0.6 0.4\n1 0.80 0.20 0.30 0.70\n2 0.70 0.30 0.45 0.55\n"
       "3 0.65 0.35 0.50 0.50\n"},
      {"blocks in the order 3, 1, 2",
       "2 12345 10\n50 40\n3 3\n0.6 0.4\n3\n0.65 0.35\n0.50 0.50\n1\n0.80 0.20\n0.30 0.70\n"
       "2\n0.70 0.30\n0.45 0.55\n"},
      {"commas, CR LF and no line end at the end",
       "2,12345,10\r\n50 , 40\r\n3,3\r\n0.6,0.4\r\n1\r\n0.80,0.20\r\n0.30 ,0.70\r\n2\r\n"
       "0.70, 0.30\r\n0.45,0.55\r\n3\r\n.65 .35\r\n2*.5"},
      {"a surplus block and text after the last one",
       EXAMPLE + "2\n0.99 0.01\n0.01 0.99\nnot read at all: 1.0.0\n"},
      {"a repeated lag: the later block stands",
       "2 12345 10\n50 40\n4 3\n0.6 0.4\n1 0.1 0.1 0.1 0.1\n1 0.80 0.20 0.30 0.70\n"
       "2 0.70 0.30 0.45 0.55\n3 0.65 0.35 0.50 0.50\n"},
      {"empty values keep the earlier block of the same lag",
       "2 12345 10\n50 40\n4 3\n0.6 0.4\n1 0.80 0.20 0.30 0.70\n"
       "2 0.70 0.30 0.45 0.55\n3 0.65 0.35 0.50 0.50\n1,,,,0.70\n"},
      {"a slash keeps the rest of a block",
       "2 12345 10\n50 40\n4 3\n0.6 0.4\n1 0.80 0.20 0.30 0.70\n"
       "2 0.70 0.30 0.45 0.55\n3 0.65 0.35 0.50 0.50\n3 0.65 / 0.0\n"},
  };
  for (const auto& [why, text] : layouts) expect_same_model(*parse(text), *expected, why);
}

TEST(ParameterFile, GroupFourForms) {
  // The last form has words behind its two values; they are passed over because the group is
  // already complete.
  for (const std::string line : {"0.6,0.4", "0.6 , 0.4", "2*0.5", "0.6\t0.4 p(1) p(2)"}) {
    // A lag count of 0 means that no block has to follow the proportions.
    const auto inputs = parse("2 1 1\n4 3\n0 1\n" + line + "\n");
    // The repeat form writes 0.5 into both classes, while the other forms give 0.6 and 0.4.
    const bool repeated = line == std::string("2*0.5");
    EXPECT_EQ(inputs->parameters.marginal_proportions[0], repeated ? 0.5 : 0.6) << line;
    EXPECT_EQ(inputs->parameters.marginal_proportions[1], repeated ? 0.5 : 0.4) << line;
  }
}

// The lag count is 2 but three blocks follow, so the third is left unread and lag 3 stays zero.
TEST(ParameterFile, OnlyLagCountBlocksAreRead) {
  const auto inputs = parse(
      "2 12345 10\n50 40\n2 3\n0.6 0.4\n1\n0.80 0.20\n0.30 0.70\n2\n0.70 0.30\n0.45 0.55\n"
      "3\n0.65 0.35\n0.50 0.50\n");
  EXPECT_EQ(inputs->transition_table.at(1, 1, 2), 0.70);
  EXPECT_EQ(inputs->transition_table.at(1, 1, 3), 0.0);
  EXPECT_EQ(inputs->transition_table.at(2, 2, 3), 0.0);
}

TEST(ParameterFile, AnIntegerIsAValidProbability) {
  // The last line is lag number 1, then the rows "1 0" and "0 1.0": integers are taken where reals
  // are expected, although the reverse, such as "2.0" for a class count, is an error.
  const auto inputs = parse("2 1 1\n4 3\n1 1\n1 0\n1 1 0 0 1.0\n");
  EXPECT_EQ(inputs->parameters.marginal_proportions[0], 1.0);
  EXPECT_EQ(inputs->transition_table.at(1, 1, 1), 1.0);
  EXPECT_EQ(inputs->transition_table.at(2, 2, 1), 1.0);
}

TEST(ParameterFile, AcceptsTheEdgesOfEveryLimit) {
  // Ten classes, 1000 realizations, 500 x 500, radius 300, lag 300.
  const auto inputs = parse("10 1 1000\n500 500\n1 300\n10*0.1\n300 100*0.1\n");
  EXPECT_EQ(inputs->parameters.class_count, 10);
  // The block is written as "300 100*0.1", one lag number and then a single repeat that fills all
  // 10 x 10 values.
  EXPECT_EQ(inputs->transition_table.at(10, 10, 300), 0.1);
  // A radius of 0 or below finds no neighbour; no block is needed.
  EXPECT_EQ(parse("1 1 1\n1 1\n0 0\n1\n")->parameters.search_radius, 0);
  // A negative radius is stored as written, not raised to 0.
  EXPECT_EQ(parse("1 1 1\n1 1\n0 -5\n1\n")->parameters.search_radius, -5);
  // More blocks than lags is fine as long as every lag number is valid.
  EXPECT_EQ(parse("1 1 1\n1 1\n302 1\n1\n" +
                  [] {
                    std::string blocks;
                    // Lag numbers run from 1 to 300 and then start again, so blocks 301 and 302
                    // repeat lags 1 and 2.
                    for (int b = 0; b < 302; ++b) blocks += std::to_string(b % 300 + 1) + " 0.5\n";
                    return blocks;
                  }())
                ->transition_table.at(1, 1, 2),
            0.5);
}

TEST(ParameterFile, Errors) {
  const std::string tail = "0.6 0.4\n1 0.8 0.2 0.3 0.7\n";
  const std::vector<std::pair<std::string, std::string>> cases{
      {"2.0 12345 10\n50 40\n1 1\n" + tail,
       "PARAMETERS.TXT line 1: \"2.0\" is not an integer (class_count)"},
      {"2 12345 10\n50 2.0\n1 1\n" + tail,
       "PARAMETERS.TXT line 2: \"2.0\" is not an integer (grid_rows)"},
      {"2 12345 10\n50 40\n1 1\n0.6 abc\n",
       "PARAMETERS.TXT line 4: \"abc\" is not a real number (p(2))"},
      {"2 12345 10\n50 40\n1 1\n0.6 0.4\n1.5 0.8 0.2 0.3 0.7\n",
       "PARAMETERS.TXT line 5: \"1.5\" is not an integer (lag number of lag block 1): each lag "
       "block is a lag number, then 2 rows of 2 values (class_count 2, line 1); check that "
       "class_count matches the blocks"},
      {"2 12345 10\n50 40\n1 1\n0.6 0.4\n1 0.8 0.2\n0.3 0.7x\n",
       "PARAMETERS.TXT line 6: \"0.7x\" is not a real number (T(2,2,1) of lag block 1)"},
      {"2 99999999999 10\n50 40\n1 1\n" + tail,
       "PARAMETERS.TXT line 1: \"99999999999\" is outside the range of a 4-byte integer (seed)"},
      {"2 12345 10\n50 40\n1 1\n0.6 1e999\n",
       "PARAMETERS.TXT line 4: \"1e999\" is outside the range of an 8-byte real (p(2))"},
      // Ending early.
      {"", "PARAMETERS.TXT: the file is empty, expected class_count"},
      {"2 12345 10\n50 40\n", "PARAMETERS.TXT line 2: the file ends before lag_count"},
      {"2 12345 10\n50 40\n1 1\n0.6\n", "PARAMETERS.TXT line 4: the file ends before p(2)"},
      {"2 12345 10\n50 40\n2 1\n" + tail,
       "PARAMETERS.TXT line 5: the file ends before lag number of lag block 2: expected 2 lag "
       "blocks (lag_count, line 3), each a lag number, then 2 rows of 2 values (class_count 2, "
       "line 1); check that class_count and lag_count match the blocks"},
      {"2 12345 10\n50 40\n2 1\n" + tail + "2\n0.7 0.3\n0.45",
       "PARAMETERS.TXT line 8: the file ends before T(2,2,2) of lag block 2: expected 2 lag "
       "blocks (lag_count, line 3), each a lag number, then 2 rows of 2 values (class_count 2, "
       "line 1); check that class_count and lag_count match the blocks"},
      // Beyond the capacities of the run.
      {"0 1 1\n1 1\n0 0\n", "PARAMETERS.TXT line 1: \"0\" is outside 1..98 (class_count)"},
      {"99 1 1\n1 1\n0 0\n", "PARAMETERS.TXT line 1: \"99\" is outside 1..98 (class_count)"},
      {",12345,10\n50 40\n",
       "PARAMETERS.TXT line 1: 0 (no value given) is outside 1..98 (class_count)"},
      {"2 1 0\n1 1\n0 0\n",
       "PARAMETERS.TXT line 1: \"0\" is outside 1..100000 (realization_count)"},
      {"2 1\n100001\n",
       "PARAMETERS.TXT line 2: \"100001\" is outside 1..100000 (realization_count)"},
      {"2 1 1\n0 1\n", "PARAMETERS.TXT line 2: \"0\" is outside 1..2147483647 (grid_columns)"},
      {"2 1 1\n1 -5\n", "PARAMETERS.TXT line 2: \"-5\" is outside 1..2147483647 (grid_rows)"},
      {"2 1 1\n65536 65536\n",
       "PARAMETERS.TXT line 2: \"65536\" gives 65536 x 65536 = 4294967296 cells, above the "
       "largest raster of 2147483647 cells (grid_columns x grid_rows)"},
      {"2 1 1\n1 1\n-1 1\n", "PARAMETERS.TXT line 3: \"-1\" is below 0 (lag_count)"},
      {"2 1 1\n1 1\n1 1001\n", "PARAMETERS.TXT line 3: \"1001\" is above 1000 (search_radius)"},
      {"2 1 1\n1 1\n1 1\n0.5 0.5\n0 0.8 0.2 0.3 0.7\n",
       "PARAMETERS.TXT line 5: \"0\" is outside 1..1000 (lag number of lag block 1)"},
      {"2 1 1\n1 1\n1 1\n0.5 0.5\n1001 0.8 0.2 0.3 0.7\n",
       "PARAMETERS.TXT line 5: \"1001\" is outside 1..1000 (lag number of lag block 1)"},
      {"2 1 1\n1 1\n1 1\n0.5 0.5\n/\n",
       "PARAMETERS.TXT line 5: 0 (no value given) is outside 1..1000 (lag number of lag block 1)"},
  };
  // The text is printed on failure, since the cases have no names.
  for (const auto& [text, message] : cases) EXPECT_EQ(error_of(text), message) << text;
}

TEST(ParameterFile, BlocksOfAnotherClassCountSayWhatWasExpected) {
  // The example's three 2 x 2 blocks, with class_count changed on line 1.
  const std::string blocks =
      "1\n0.80 0.20\n0.30 0.70\n2\n0.70 0.30\n0.45 0.55\n3\n0.65 0.35\n0.50 0.50\n";
  const std::string settings = "12345 10\n50 40\n3 3\n";
  // One class fewer: lag block 1 ends on the line of its first row, so lag
  // block 2 starts on that block's second row.
  EXPECT_EQ(error_of("1 " + settings + "1\n" + blocks),
            "PARAMETERS.TXT line 7: \"0.30\" is not an integer (lag number of lag block 2): each "
            "lag block is a lag number, then 1 row of 1 value (class_count 1, line 1); check that "
            "class_count matches the blocks");
  // One class more: the marginal proportions take the first lag number, so
  // lag block 1 starts on a row of probabilities.
  EXPECT_EQ(
      error_of("3 " + settings + "0.5 0.5\n" + blocks),
      "PARAMETERS.TXT line 6: \"0.80\" is not an integer (lag number of lag block 1): each "
      "lag block is a lag number, then 3 rows of 3 values (class_count 3, line 1); check that "
      "class_count matches the blocks");
  // Blocks that are too small for the class count run out of file.
  EXPECT_EQ(
      error_of("3 " + settings + "0.4 0.3 0.3\n" + blocks),
      "PARAMETERS.TXT line 13: the file ends before T(2,2,3) of lag block 2: expected 3 lag "
      "blocks (lag_count, line 3), each a lag number, then 3 rows of 3 values (class_count 3, "
      "line 1); check that class_count and lag_count match the blocks");
}

TEST(ParameterFile, LinesEndedByCarriageReturnAloneAreNamed) {
  // Every line end of the example as a lone CR: the whole file is one line.
  std::string text = EXAMPLE;
  for (char& c : text) {
    if (c == '\n') c = '\r';
  }
  EXPECT_EQ(error_of(text),
            "PARAMETERS.TXT line 1: the file ends before grid_columns; the file ends its lines "
            "with CR alone (an old Mac line end), which is not a line end here: convert its line "
            "ends to LF or CR LF");
  // CR LF is a line end like LF, and a CR before the end of a line is a blank.
  std::string crlf;
  for (const char c : std::string(EXAMPLE))
    crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  EXPECT_EQ(parse(crlf)->transition_table.at(2, 2, 3), 0.5);
  EXPECT_EQ(error_of("2 12345 10\n50 40\n1 1\r\n0.6\r"),
            "PARAMETERS.TXT line 4: the file ends before p(2); the file ends its lines with CR "
            "alone (an old Mac line end), which is not a line end here: convert its line ends to "
            "LF or CR LF");
  // The same text with a proper CR LF at the end gives the plain message without the hint.
  EXPECT_EQ(error_of("2 12345 10\n50 40\n1 1\r\n0.6\r\n"),
            "PARAMETERS.TXT line 4: the file ends before p(2)");
}

TEST(ParameterFile, ValuesStartFromZeroWhateverTheTargetHeld) {
  // The target is built here rather than by parse, which would start from a fresh one and have
  // nothing old to clear.
  auto inputs = std::make_unique<RunInputs>();
  // Lag 5 and, below, the fourth class lie outside the example, so no value read overwrites them;
  // only clearing the target first can bring them back to zero.
  inputs->transition_table.at(1, 1, 5) = 0.9;
  inputs->parameters.marginal_proportions[3] = 0.9;
  std::istringstream in(EXAMPLE);
  parse_parameter_file(in, "PARAMETERS.TXT", *inputs);
  EXPECT_EQ(inputs->transition_table.at(1, 1, 5), 0.0);
  EXPECT_EQ(inputs->parameters.marginal_proportions[3], 0.0);
}

TEST(ParameterFile, SeedIsKeptAsWrittenWithItsLine) {
  // Whether a seed needs a reduction depends on the generator of the run, so
  // the reader neither changes it nor warns about it.
  const std::string rest = "\n1 1\n0 0\n1\n";
  ::testing::internal::CaptureStderr();
  const auto negative = parse("1 -5 1" + rest);
  const auto large = parse("1\n3000000 1" + rest);
  // Ends the capture, so both parses have to come before it for a warning from either to show up.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(negative->parameters.seed, -5);
  EXPECT_EQ(negative->seed_line, 1);
  EXPECT_EQ(large->parameters.seed, 3000000);
  EXPECT_EQ(large->seed_line, 2);
}

}  // namespace
}  // namespace catfield
