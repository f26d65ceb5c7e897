// Every seed-corpus file and every input that ever crashed a fuzz target,
// replayed through the reader it was found with: each ends in values or a
// RunError that names the file, never in a crash or another exception.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/run_error.h"
#include "driver/simulation_state.h"
#include "input/parameter_file.h"
#include "input/sample_file.h"
#include "reader_inputs.h"
#include "support/test_support.h"

namespace catfield {
namespace {

namespace fs = std::filesystem;

// The kept inputs of one fuzz target: its seed corpus and its regressions.
std::vector<fs::path> kept_inputs(const std::string& target) {
  std::vector<fs::path> files;
  for (const char* kind : {"corpus", "regressions"}) {
    const fs::path directory = fs::path(CATFIELD_FUZZ_DIR) / kind / target;
    // A kind without a directory adds no files. The ASSERT_FALSE on the list in each test catches
    // a target for which both kinds gave nothing.
    if (!fs::is_directory(directory)) continue;
    for (const auto& entry : fs::directory_iterator(directory)) {
      if (entry.is_regular_file()) files.push_back(entry.path());
    }
  }
  // directory_iterator gives entries in no specified order, so sorting keeps the replay order the
  // same from run to run.
  std::sort(files.begin(), files.end());
  return files;
}

std::string bytes_of(const fs::path& file) {
  return testing::read_file(file);
}

// The pointer borrows the string's buffer and is valid only while that string lives unchanged, so
// callers hold the bytes in a local variable before decoding them.
const std::uint8_t* data_of(const std::string& bytes) {
  return reinterpret_cast<const std::uint8_t*>(bytes.data());
}

// Runs a read: it may succeed or throw RunError with a message that begins
// with the file name; anything else escapes and fails the test.
template <typename Read>
void expect_read_or_named_error(const std::string& file_name, Read read) {
  try {
    read();
  } catch (const RunError& error) {
    // rfind with start position 0 can match only at the beginning: it gives 0 when the message
    // starts with the file name and npos otherwise.
    EXPECT_EQ(std::string(error.what()).rfind(file_name, 0), 0U) << error.what();
  }
}

TEST(FuzzReplay, GroupReaderInputs) {
  const auto files = kept_inputs("free_format_reader");
  ASSERT_FALSE(files.empty());
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.string());
    const std::string bytes = bytes_of(file);
    const auto input = fuzzing::decode_group_reader_input(data_of(bytes), bytes.size());
    std::istringstream in(input.text);
    FreeFormatReader reader(in, "fuzz.txt");
    bool ended_in_error = false;
    expect_read_or_named_error("fuzz.txt", [&] {
      // Set before the read and cleared only when the read returns normally, so it stays true only
      // if an exception cut the read short. The helper has swallowed a RunError by the time the
      // flag is checked.
      ended_in_error = true;
      fuzzing::read_shaped_groups(
          input, reader,
          [](const fuzzing::GroupShape&, const std::vector<std::int32_t>&,
             const std::vector<double>& reals, const std::vector<ValueOrigin>&) {
            for (const double value : reals) {
              EXPECT_TRUE(std::isfinite(value));
            }
          });
      ended_in_error = false;
    });
    EXPECT_TRUE(ended_in_error) << "the groups ran past the end of the text";
  }
}

TEST(FuzzReplay, ParameterFileInputs) {
  const auto files = kept_inputs("parameter_file");
  ASSERT_FALSE(files.empty());
  const auto state = make_simulation_state();
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.string());
    std::istringstream in(bytes_of(file));
    expect_read_or_named_error("PARAMETERS.TXT", [&] {
      // The checks after the parse run only for accepted input, since a RunError leaves the lambda
      // at once. One state serves all files, so a parse starts from what the previous input left
      // behind.
      parse_parameter_file(in, "PARAMETERS.TXT", state->inputs);
      const SimulationParameters& p = state->inputs.parameters;
      EXPECT_TRUE(p.class_count >= 1 && p.class_count <= MAX_CATEGORIES);
      EXPECT_TRUE(p.grid_columns >= 1 && p.grid_rows >= 1);
      // Widened before multiplying: 65536 x 65536 is 4294967296, which does not fit in 32 bits.
      EXPECT_LE(static_cast<std::int64_t>(p.grid_columns) * p.grid_rows, MAX_GRID_CELLS);
    });
  }
}

TEST(FuzzReplay, SampleFileInputs) {
  const auto files = kept_inputs("sample_file");
  ASSERT_FALSE(files.empty());
  const auto state = make_simulation_state();
  const auto raster = std::make_unique<CategoryGrid>();
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.string());
    const std::string bytes = bytes_of(file);
    const auto input = fuzzing::decode_sample_file_input(data_of(bytes), bytes.size());
    state->inputs.parameters.class_count = input.class_count;
    std::istringstream raster_in(input.text);
    // Reset for each file, so that a size left from the previous one cannot satisfy the comparison
    // below.
    std::int32_t columns = 0;
    std::int32_t rows = 0;
    expect_read_or_named_error("SAMPLES.TXT", [&] {
      parse_sample_raster(raster_in, "SAMPLES.TXT", columns, rows, *raster);
    });
    // The first read consumed its stream, so the second reader gets a new one over the same text.
    // If it accepts the text, both readers must agree on the raster size.
    std::istringstream in(input.text);
    expect_read_or_named_error("SAMPLES.TXT", [&] {
      parse_sample_file(in, "SAMPLES.TXT", state->inputs);
      EXPECT_EQ(state->inputs.sample_columns, columns);
      EXPECT_EQ(state->inputs.sample_rows, rows);
    });
  }
}

}  // namespace
}  // namespace catfield
