// Random but valid inputs of a whole run on tiny rasters, and the checks that
// the files of every such run must pass: sample cells kept, proportions and
// probabilities that agree with the realizations written, no stray file.
// Shared by the whole-run fuzz target and the seeded property test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace catfield::whole_run {

// The source of every choice that shapes a case: a number from lowest to
// highest, both included (a fuzzer's bytes or a seeded generator).
using ChooseInteger = std::function<std::int32_t(std::int32_t lowest, std::int32_t highest)>;

// Choices taken from a fuzzer's bytes, the last byte first, exactly as
// libFuzzer's FuzzedDataProvider::ConsumeIntegralInRange takes them, so that a
// kept input replays the same case outside the fuzzer. Past the end of the
// bytes every choice is its lowest value.
class ByteChoices {
 public:
  ByteChoices(const std::uint8_t* data, std::size_t size) : data_(data), remaining_(size) {}
  std::int32_t choose(std::int32_t lowest, std::int32_t highest);

 private:
  const std::uint8_t* data_;
  std::size_t remaining_;
};

struct RunCase {
  std::int32_t class_count = 0;
  std::int32_t realization_count = 0;
  std::int32_t seed = 0;  // as written in PARAMETERS.TXT
  std::int32_t grid_columns = 0;
  std::int32_t grid_rows = 0;
  std::int32_t sample_columns = 0;
  std::int32_t sample_rows = 0;
  std::vector<std::int32_t> sample_codes;  // row by row from the top
  std::string parameter_text;              // PARAMETERS.TXT
  std::string sample_text;                 // SAMPLES.TXT

  std::int32_t sample_code(std::int32_t column, std::int32_t row) const {
    return sample_codes[static_cast<std::size_t>((row - 1) * sample_columns + (column - 1))];
  }
};

// A valid case: 1..10 classes, 1..6 realizations, rasters of 1..12 columns and
// rows (grid and sample sizes mostly equal), radius -1..15, lag blocks in any
// order with some lags missing, some all-zero rows, random no-data, and the
// free-format layouts the reader accepts (commas, tabs, split groups,
// repeat factors, comments, CR LF).
RunCase make_run_case(const ChooseInteger& choose);

// Writes PARAMETERS.TXT and SAMPLES.TXT of the case into directory.
void write_run_inputs(const RunCase& run_case, const std::filesystem::path& directory);

// The problems found in what a run of the case left in `directory` (empty:
// none). completed: the run ended normally; otherwise error_message is what it
// reported, acceptable only when no realization was valid or when two
// realizations would start from the same state of the congruential generator.
std::vector<std::string> check_run_outputs(const RunCase& run_case,
                                           const std::filesystem::path& directory, bool completed,
                                           const std::string& error_message);

// The differences between the entries of two directories, name by name and
// byte for byte (empty: identical).
std::vector<std::string> compare_directories(const std::filesystem::path& first,
                                             const std::filesystem::path& second);

}  // namespace catfield::whole_run
