// The run's generator: a congruential run whose realizations would repeat
// stops before writing anything, one that re-uses the sequence is warned
// about, and PCG64 gives distinct realizations with the same bytes for any
// thread count.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "core/run_error.h"
#include "driver/generator_setup.h"
#include "input/parameter_file.h"
#include "input/sample_file.h"
#include "support/test_support.h"

namespace catfield::testing {
namespace {

namespace fs = std::filesystem;

// An isotropic two-class model whose cells stay alike over a few cells.
std::string two_class_parameters(std::int32_t seed, std::int32_t realizations, std::int32_t columns,
                                 std::int32_t rows) {
  // The header holds the class count, seed and number of realizations, then the raster size, the
  // line "4 4" and the two marginal proportions. The loop below has to append exactly the lag
  // blocks the header leads the parser to expect.
  std::string text = "2 " + std::to_string(seed) + " " + std::to_string(realizations) + "\n" +
                     std::to_string(columns) + " " + std::to_string(rows) + "\n4 4\n0.5 0.5\n";
  for (int lag = 1; lag <= 4; ++lag) {
    // The chance of staying in the same class falls with the lag towards the marginal 0.5: about
    // 0.8115 at lag 1 and 0.6472 at lag 4. Each row pairs it with its complement, so rows sum to
    // 1, and the second row mirrors the first.
    const double stay = 0.5 + 0.4 * std::exp(-lag / 4.0);
    char block[96];
    // One block takes 38 characters: a one-digit lag, four numbers of eight characters, and the
    // separators. The buffer has ample room, and snprintf would cut the text rather than write
    // past its end.
    std::snprintf(block, sizeof block, "%d %.6f %.6f\n%.6f %.6f\n", lag, stay, 1.0 - stay,
                  1.0 - stay, stay);
    text += block;
  }
  return text;
}

// Every cell unknown.
std::string unconditional_samples(std::int32_t columns, std::int32_t rows) {
  // The raster size comes first, then a line "0 0", then one line of codes per row, where 0 is an
  // unknown cell.
  std::string text = std::to_string(columns) + " " + std::to_string(rows) + "\n0 0\n";
  for (std::int32_t r = 0; r < rows; ++r) {
    // The conditional is evaluated before the append, so the first column gets no leading blank.
    for (std::int32_t c = 0; c < columns; ++c) text += c == 0 ? "0" : " 0";
    text += "\n";
  }
  return text;
}

// Both parsers fill the same RunInputs. The file names passed here are the ones that reappear in
// the warnings expected below.
std::unique_ptr<RunInputs> inputs_of(const std::string& parameters, const std::string& samples) {
  auto inputs = std::make_unique<RunInputs>();
  std::istringstream parameter_stream(parameters);
  parse_parameter_file(parameter_stream, "PARAMETERS.TXT", *inputs);
  std::istringstream sample_stream(samples);
  parse_sample_file(sample_stream, "SAMPLES.TXT", *inputs);
  return inputs;
}

// The sample raster is a single cell, while the unknown count is passed separately as side times
// side. The check works from that count, so large rasters can be tested without building them.
std::string stop_message(std::int32_t seed, std::int32_t realizations, std::int32_t side) {
  const auto inputs =
      inputs_of(two_class_parameters(seed, realizations, side, side), "1 1\n0 0\n0\n");
  return testing::error_of(
      [&] { check_distinct_realizations(*inputs, GeneratorKind::congruential, side * side); });
}

TEST(GeneratorChoice, RepeatedRealizationsNameThePairTheCauseAndTheWayOut) {
  // 256 x 256 gives 65536 unknown cells, and at two values each one realization uses 131072,
  // exactly one period. The generator is then back where it began, so the very next realization
  // repeats.
  EXPECT_EQ(stop_message(12345, 6, 256),
            "realizations 1 and 2 would be the same map: with 65536 unknown cells each "
            "realization takes 131072 generator values, and the congruential generator repeats "
            "after 131072 values (seed 12345), so realization 2 would start where realization 1 "
            "does; use --generator pcg64, or at most 1 realization");
  // A quarter of the cells uses 32768 values per realization. The period of 131072 holds four of
  // those, so the fifth realization is the first to repeat and four is the limit offered.
  EXPECT_EQ(stop_message(12345, 6, 128),
            "realizations 1 and 5 would be the same map: with 16384 unknown cells each "
            "realization takes 32768 generator values, and the congruential generator repeats "
            "after 131072 values (seed 12345), so realization 5 would start where realization 1 "
            "does; use --generator pcg64, or at most 4 realizations");
  // An even seed: an odd one would serve, and the message says so.
  EXPECT_EQ(stop_message(2, 10, 64),
            "realizations 1 and 9 would be the same map: with 4096 unknown cells each "
            "realization takes 8192 generator values, and the congruential generator repeats "
            "after 65536 values (seed 2), so realization 9 would start where realization 1 "
            "does; use --generator pcg64, an odd seed, or at most 8 realizations");
  // Seeds taken directly above 2^19 run on the orbit of their remainder.
  EXPECT_NE(stop_message(524288 + 12345, 6, 128).find("realizations 1 and 5"), std::string::npos);
  // Few enough realizations, and a constant generator, run.
  EXPECT_EQ(stop_message(12345, 4, 128), testing::NO_ERROR_THROWN);
  // Seed 0 passes this check although its maps would all be equal; generator_warnings reports that
  // case instead, as the next test shows.
  EXPECT_EQ(stop_message(0, 6, 128), testing::NO_ERROR_THROWN);
  // PCG64 never stops, and nothing is checked without unknown cells.
  const auto inputs = inputs_of(two_class_parameters(12345, 6, 256, 256), "1 1\n0 0\n0\n");
  // The same seed, size and count are refused above for the congruential generator, so only the
  // choice of generator makes the difference.
  EXPECT_NO_THROW(check_distinct_realizations(*inputs, GeneratorKind::pcg64, 65536));
  EXPECT_NO_THROW(check_distinct_realizations(*inputs, GeneratorKind::congruential, 0));
}

TEST(GeneratorChoice, WarningsBelongToTheCongruentialGenerator) {
  using Warnings = std::vector<std::string>;
  const std::string one_cell = "1 1\n0 0\n0\n";
  // A single realization can't repeat another, which leaves only re-use within one map: 90000
  // cells take 180000 values, and 180000 / 131072 is about 1.37, printed as 1.4.
  const auto reused = inputs_of(two_class_parameters(12345, 1, 300, 300), one_cell);
  EXPECT_EQ(generator_warnings(*reused, GeneratorKind::congruential, 90000),
            Warnings{"each realization takes 180000 generator values (2 per unknown cell, 90000 "
                     "unknown cells), more than the 131072 after which the congruential generator "
                     "repeats: every realization re-uses its sequence 1.4 times over, and the "
                     "maps may show stripes along the raster; --generator pcg64 avoids it"});
  // 65536 cells use exactly 131072 values. The warning needs more than one period, so this
  // boundary stays silent.
  EXPECT_EQ(generator_warnings(*reused, GeneratorKind::congruential, 65536), Warnings{});

  // Seed -6 gives two warnings, and comparing vectors fixes their order. Adding 524288 gives the
  // start 524282, and since -6 divides by 2 but not by 4, the period is halved once, from 131072
  // to 65536.
  const auto negative_even = inputs_of(two_class_parameters(-6, 3, 4, 4), one_cell);
  EXPECT_EQ(generator_warnings(*negative_even, GeneratorKind::congruential, 1),
            (Warnings{"PARAMETERS.TXT line 1: seed -6 is negative; the generator starts from "
                      "524282 instead (the seed modulo 524288)",
                      "PARAMETERS.TXT: seed -6 is even (a multiple of 2^1): the generator "
                      "repeats after 65536 numbers instead of 131072"}));
  // Zero is even as well, yet only the messages about a constant generator are expected, not the
  // one about a shortened period.
  const auto zero = inputs_of(two_class_parameters(0, 3, 4, 4), one_cell);
  EXPECT_EQ(generator_warnings(*zero, GeneratorKind::congruential, 1),
            (Warnings{"PARAMETERS.TXT: seed 0 makes the generator constant: every uniform "
                      "number is 0.0",
                      "all 3 realizations are the same map, since the generator is constant for "
                      "this seed; choose another seed, or --generator pcg64"}));
  // PCG64 takes every seed as it is.
  for (const auto* inputs : {reused.get(), negative_even.get(), zero.get()}) {
    // The count of 90000 is the one that produced the re-use warning above, so silence here is due
    // to the generator alone.
    EXPECT_EQ(generator_warnings(*inputs, GeneratorKind::pcg64, 90000), Warnings{});
  }
}

// Writes both input files, runs the program in that directory and returns the directory's files by
// name, the two inputs included. The exit status and console text come back through the result
// parameter.
std::map<std::string, std::string> run_in(const fs::path& directory, const std::string& parameters,
                                          const std::string& samples,
                                          const std::vector<std::string>& arguments,
                                          RunResult& result) {
  write_file(directory / "PARAMETERS.TXT", parameters);
  write_file(directory / "SAMPLES.TXT", samples);
  RunOptions options;
  options.arguments = arguments;
  result = run_program(directory, options, 600);
  return read_directory(directory);
}

TEST(GeneratorChoice, UnconditionalSixRealizationsOf256Squared) {
  const std::string parameters = two_class_parameters(12345, 6, 256, 256);
  const std::string samples = unconditional_samples(256, 256);

  // The default generator would give six copies of one map: nothing is written.
  TempDir refused;
  RunResult result;
  const auto refused_files = run_in(refused.path(), parameters, samples, {}, result);
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.standard_output, "");
  // The text is built by calling the check directly, so the program must print exactly that
  // message after its own prefix.
  EXPECT_EQ(result.standard_error, "catfield: " + stop_message(12345, 6, 256) + "\n");
  // The two files are the inputs that run_in wrote, which shows that the refused run left no
  // output behind.
  EXPECT_EQ(refused_files.size(), 2U);

  // Each run gets its own directory, so neither can pick up or overwrite the other's output.
  TempDir one_thread;
  TempDir four_threads;
  RunResult four_result;
  const auto files = run_in(one_thread.path(), parameters, samples,
                            {"--generator", "pcg64", "--threads", "1"}, result);
  const auto parallel_files = run_in(four_threads.path(), parameters, samples,
                                     {"--generator", "pcg64", "--threads", "4"}, four_result);
  // A failed run has to end the test here, because looking up a missing realization file below
  // would throw instead of showing the program's error text.
  ASSERT_EQ(result.exit_status, 0) << result.standard_error;
  EXPECT_EQ(result.standard_error, "");
  std::set<std::string> realizations;
  for (int r = 1; r <= 6; ++r)
    realizations.insert(files.at("REALIZ0" + std::to_string(r) + ".TXT"));
  // The set merges equal contents, so six entries mean that no two of the six maps are the same.
  EXPECT_EQ(realizations.size(), 6U);
  EXPECT_EQ(four_result.exit_status, 0);
  EXPECT_EQ(four_result.standard_output, result.standard_output);
  // GENERATOR.TXT, whose fingerprints the workers take, is among the files
  // that agree.
  EXPECT_EQ(files.count("GENERATOR.TXT"), 1U);
  // The comparison covers names and contents of all files. EXPECT_TRUE keeps a mismatch from
  // printing whole maps into the test log.
  EXPECT_TRUE(parallel_files == files);
}

}  // namespace
}  // namespace catfield::testing
