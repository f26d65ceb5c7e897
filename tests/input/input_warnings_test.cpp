// Warnings for inputs that would waste a run: lags without probabilities,
// marginal proportions that sum to nothing positive, raster sizes that
// differ, and seeds whose generator sequence is short or constant.
#include "input/input_warnings.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "input/parameter_file.h"
#include "input/sample_file.h"

namespace catfield {
namespace {

// A raster of 4 columns and 3 rows. Parameter texts that also say "4 3" therefore raise no warning
// about differing sizes, which keeps the other tests down to the warning they are about.
const std::string SAMPLES = "4 3\n0 0\n-9999 -9999 1 0\n-9999 0 0 2\n1 0 0 0\n";

// Parses both texts into one RunInputs, parameters first, so the class count is already set when
// the samples are read. A RunError from either parse escapes and fails the calling test.
std::unique_ptr<RunInputs> read_inputs(const std::string& parameters,
                                       const std::string& samples = SAMPLES) {
  auto inputs = std::make_unique<RunInputs>();
  std::istringstream parameter_stream(parameters);
  parse_parameter_file(parameter_stream, "PARAMETERS.TXT", *inputs);
  std::istringstream sample_stream(samples);
  parse_sample_file(sample_stream, "SAMPLES.TXT", *inputs);
  return inputs;
}

using Warnings = std::vector<std::string>;

// Lags 1 to 3 all have a block for radius 3, the proportions and each row sum to 1, and the raster
// sizes agree, so no check has anything to report and nothing reaches stderr.
TEST(InputWarnings, NoneForAUsableRun) {
  const auto inputs = read_inputs(
      "2 12345 10\n4 3\n3 3\n0.6 0.4\n1 0.8 0.2 0.3 0.7\n2 0.7 0.3 0.45 0.55\n"
      "3 0.65 0.35 0.5 0.5\n");
  EXPECT_EQ(input_warnings(*inputs), Warnings{});
  ::testing::internal::CaptureStderr();
  report_input_warnings(*inputs);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST(InputWarnings, LagsWithoutProbabilities) {
  // Blocks for lags 1, 3 and 4 (lag 4 all zeros), radius 8.
  const auto inputs =
      read_inputs("2 12345 10\n4 3\n3 8\n0.6 0.4\n1 0.8 0.2 0.3 0.7\n3 0.7 0.3 0.45 0.55\n4 4*0\n");
  // Of lags 1 to 8 only 1 and 3 have usable values, and the missing ones are written as ranges:
  // "2, 4-8". The zero rows of lag 4 do not sum to 1 either, yet the block is reported only as
  // missing and not a second time as a bad distribution.
  EXPECT_EQ(input_warnings(*inputs),
            Warnings{"PARAMETERS.TXT: no transition probabilities (no lag block, or only zeros) "
                     "for lags 2, 4-8 within search_radius 8: a cell with a neighbour at such a "
                     "lag fails its draw"});
  // A block beyond the radius does not help; one missing lag is named alone.
  EXPECT_EQ(input_warnings(*read_inputs("2 1 1\n4 3\n1 1\n0.5 0.5\n2 4*0.5\n")),
            Warnings{"PARAMETERS.TXT: no transition probabilities (no lag block, or only zeros) "
                     "for lag 1 within search_radius 1: a cell with a neighbour at such a lag "
                     "fails its draw"});
  // A radius of 0 or below searches no lag.
  EXPECT_EQ(input_warnings(*read_inputs("2 1 1\n4 3\n0 -3\n0.5 0.5\n")), Warnings{});
}

TEST(InputWarnings, MarginalProportionsWithoutPositiveSum) {
  // The sums are 0, 0 and -0.75. Exactly one warning is expected for each, so such a sum is not
  // also reported as differing from 1. The ASSERT on the size must come before warnings[0] is
  // read.
  for (const std::string proportions : {"0 0", "0.5 -0.5", "-1 0.25"}) {
    const auto inputs = read_inputs("2 1 1\n4 3\n0 0\n" + proportions + "\n");
    const Warnings warnings = input_warnings(*inputs);
    ASSERT_EQ(warnings.size(), 1U) << proportions;
    EXPECT_EQ(warnings[0].rfind("PARAMETERS.TXT: the marginal proportions sum to ", 0), 0U)
        << warnings[0];
  }
  EXPECT_EQ(input_warnings(*read_inputs("2 1 1\n4 3\n0 0\n0.5 -0.5\n"))[0],
            "PARAMETERS.TXT: the marginal proportions sum to 0, not a positive value: a cell "
            "without any neighbour has no class distribution");
  EXPECT_EQ(input_warnings(*read_inputs("2 1 1\n4 3\n0 0\n-1 0.25\n"))[0],
            "PARAMETERS.TXT: the marginal proportions sum to -0.75, not a positive value: a cell "
            "without any neighbour has no class distribution");
}

TEST(InputWarnings, TransitionTablesThatAreNotDistributions) {
  // One warning per kind, naming the first case by lag and row with its row
  // sum, and how many more there are; the lags are taken in ascending order
  // whatever the order of the blocks.
  const std::string head = "2 12345 10\n4 3\n3 3\n0.6 0.4\n";
  // Each case pairs three lag blocks with its warnings; the head asks for radius 3, so no lag is
  // missing. In the third case the negative entries are -0.1 and -0.55 at lag 2 and -0.2 at lag 3:
  // the first is named and 2 more are counted. Only lag 2, row 2 has a bad sum there, as 1.2 - 0.2
  // is 1. In the last case 0.45 + 0.5489999 misses 1 by 0.0010001, just over the tolerance, and
  // the 2 more rows are those of lag 3, summing to 0.9 and 0.
  const std::vector<std::pair<std::string, Warnings>> cases{
      {"1 0.8 0.2 0.3 0.7\n2 0.7 0.3 0.45 0.55\n3 0.65 0.35 0.5 0.5\n", {}},
      // Writing each value with four decimals leaves sums within 0.001 of 1.
      {"1 0.3333 0.6667 0.3334 0.6667\n2 0.7 0.3 0.45 0.55\n3 0.9995 0 0.5 0.5\n", {}},
      {"3 1.2 -0.2 0.5 0.5\n1 0.8 0.2 0.3 0.7\n2 -0.1 1.1 0.45 -0.55\n",
       {"PARAMETERS.TXT: transition probability T(1,1,2) = -0.1 at lag 2, row 1 (row sum 1) is "
        "negative (and 2 more entries): used as given",
        "PARAMETERS.TXT: transition probability T(1,2,2) = 1.1 at lag 2, row 1 (row sum 1) is "
        "above 1 (and 1 more entry): used as given",
        "PARAMETERS.TXT: the transition probabilities of lag 2, row 2 (from class 2) sum to "
        "-0.1, not 1: used as given (each cell's distribution is normalised)"}},
      {"1 0.8 0.2 0.3 0.7\n2 0.7 0.3 0.45 0.5489999\n3 0.6 0.3 0 0\n",
       {"PARAMETERS.TXT: the transition probabilities of lag 2, row 2 (from class 2) sum to "
        "0.9989999, not 1 (and 2 more rows): used as given (each cell's distribution is "
        "normalised)"}},
  };
  for (const auto& [blocks, expected] : cases) {
    EXPECT_EQ(input_warnings(*read_inputs(head + blocks)), expected) << blocks;
  }
}

TEST(InputWarnings, MarginalProportionsThatDoNotSumToOne) {
  EXPECT_EQ(input_warnings(*read_inputs("2 1 1\n4 3\n0 0\n0.6 0.3\n")),
            Warnings{"PARAMETERS.TXT: the marginal proportions p(1)..p(2) sum to 0.9, not 1: they "
                     "are used as given (a cell without any neighbour draws from them "
                     "normalised)"});
  // The sum 1.0005 is within 0.001 of 1, the tolerance that also holds for the rows of the
  // transition tables.
  EXPECT_EQ(input_warnings(*read_inputs("2 1 1\n4 3\n0 0\n0.6 0.4005\n")), Warnings{});
}

TEST(InputWarnings, RasterSizesThatDiffer) {
  // Starts with a line end because each case writes the raster size itself. Without lag blocks and
  // with radius 0, only the sizes can give a warning.
  const std::string rest = "\n0 0\n0.5 0.5\n";
  EXPECT_EQ(input_warnings(*read_inputs("2 1 1\n5 3" + rest)),
            Warnings{"the output raster is 5 x 3 (PARAMETERS.TXT) but the sample raster is 4 x 3 "
                     "(SAMPLES.TXT): output cells beyond the sample raster are written as 0"});
  EXPECT_EQ(input_warnings(*read_inputs("2 1 1\n4 2" + rest)),
            Warnings{"the output raster is 4 x 2 (PARAMETERS.TXT) but the sample raster is 4 x 3 "
                     "(SAMPLES.TXT): sample cells beyond the output raster are simulated but not "
                     "written"});
  // When one dimension is larger and the other smaller, both consequences are joined in a single
  // warning.
  EXPECT_EQ(input_warnings(*read_inputs("2 1 1\n5 2" + rest)),
            Warnings{"the output raster is 5 x 2 (PARAMETERS.TXT) but the sample raster is 4 x 3 "
                     "(SAMPLES.TXT): output cells beyond the sample raster are written as 0; "
                     "sample cells beyond the output raster are simulated but not written"});
}

TEST(InputWarnings, SeedsWithShortOrConstantSequences) {
  // An empty text means that no warning is expected. The state is taken modulo 524288 = 2^19, and
  // an odd seed has period 131072 = 2^17. A factor of two in the seed halves the period at first:
  // 12344 = 2^3 x 1543 gives 131072 / 8 = 16384. The period stops at 2 for 2^16 and 2^17. Odd
  // multiples of 2^18 stay at 262144, which is 0.5 of the modulus, and multiples of 2^19 stay at
  // 0.
  const std::vector<std::pair<std::int32_t, std::string>> cases{
      {12345, ""},
      {2091025, ""},
      {2,
       "seed 2 is even (a multiple of 2^1): the generator repeats after 65536 numbers instead of "
       "131072"},
      {12344,
       "seed 12344 is even (a multiple of 2^3): the generator repeats after 16384 numbers "
       "instead of 131072"},
      {131072,
       "seed 131072 is even (a multiple of 2^17): the generator repeats after 2 numbers "
       "instead of 131072"},
      {262144, "seed 262144 makes the generator constant: every uniform number is 0.5"},
      {786432, "seed 786432 makes the generator constant: every uniform number is 0.5"},
      {0, "seed 0 makes the generator constant: every uniform number is 0.0"},
      {1048576, "seed 1048576 makes the generator constant: every uniform number is 0.0"},
  };
  for (const auto& [seed, expected] : cases) {
    const auto warning = seed_warning(seed);
    EXPECT_EQ(warning.value_or(""), expected.empty() ? "" : "PARAMETERS.TXT: " + expected) << seed;
  }
  // The run's list leaves the seed to the generator's own checks.
  EXPECT_EQ(input_warnings(*read_inputs("2 262144 1\n4 3\n0 0\n0.5 0.5\n")), Warnings{});
}

TEST(InputWarnings, SeedsTheCongruentialGeneratorReduces) {
  const std::string rest = " 1\n4 3\n0 0\n0.5 0.5\n";
  EXPECT_EQ(seed_reduction_warning(*read_inputs("2 -5" + rest)).value_or(""),
            "PARAMETERS.TXT line 1: seed -5 is negative; the generator starts from 524283 "
            "instead (the seed modulo 524288)");
  EXPECT_EQ(seed_reduction_warning(*read_inputs("2\n3000000" + rest)).value_or(""),
            "PARAMETERS.TXT line 2: seed 3000000 is above 2091025; the generator starts from "
            "378560 instead (the seed modulo 524288)");
  // 2091025 is the largest seed accepted without a warning although it exceeds the modulus: 1027 x
  // 2091025 = 2147482675 still fits in a signed 4-byte integer, and the next seed's product does
  // not.
  EXPECT_FALSE(seed_reduction_warning(*read_inputs("2 2091025" + rest)).has_value());
  EXPECT_FALSE(seed_reduction_warning(*read_inputs("2 0" + rest)).has_value());
}

TEST(InputWarnings, StatedPeriodIsTheGeneratorsPeriod) {
  // Step state <- 1027 x state mod 524288 until the seed comes back.
  for (std::int32_t twos = 0; twos <= 17; ++twos) {
    // The factor 3 is odd, so the seed has exactly this many factors of two. The loop ends at 17
    // because with 18 the generator is constant, which has a message of its own.
    const std::int32_t seed = 3 * (std::int32_t{1} << twos) % 524288;
    std::int64_t state = seed;
    std::int64_t period = 0;
    // The state equals the seed at the start, so the step must come before the test. The loop ends
    // because multiplying by the odd 1027 permutes the values modulo 2^19. With 17 twos the state
    // goes 393216, 131072, 393216: period 2.
    do {
      state = 1027 * state % 524288;
      ++period;
    } while (state != seed);
    const auto warning = seed_warning(seed);
    // An odd seed has the full period and so no warning text to compare; the measured period is
    // checked against the full length instead.
    if (twos == 0) {
      EXPECT_FALSE(warning.has_value());
      EXPECT_EQ(period, 131072);
      continue;
    }
    ASSERT_TRUE(warning.has_value()) << seed;
    EXPECT_NE(warning->find("repeats after " + std::to_string(period) + " numbers"),
              std::string::npos)
        << *warning;
  }
}

}  // namespace
}  // namespace catfield
