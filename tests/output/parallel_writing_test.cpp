// The end-of-run rasters made on several threads: the probability field of
// every count of every realization total, the same bytes and the same names
// at every thread count as written in turn, and the failure of the lowest
// class reported as a run in turn would stop at it.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/file_names.h"
#include "core/limits.h"
#include "output/output_test_support.h"
#include "output/raster_files.h"
#include "output/statistics.h"
#include "output/summary_files.h"
#include "output/text_format.h"
#include "support/test_support.h"

namespace catfield {
namespace {

using testing::entry_names;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Sets one count without adding it one by one: bytes of the host's order.
void set_count(ClassCounts& counts, std::int32_t column, std::int32_t row, std::int32_t k,
               std::uint32_t value) {
  const auto width = static_cast<std::size_t>(counts.count_width());
  // A line of counts per class in each row, in column order.
  const std::size_t line =
      static_cast<std::size_t>(row - 1) * static_cast<std::size_t>(counts.classes()) +
      static_cast<std::size_t>(k - 1);
  const std::size_t offset =
      (line * static_cast<std::size_t>(counts.columns()) + static_cast<std::size_t>(column - 1)) *
      width;
  const std::uint8_t one = static_cast<std::uint8_t>(value);
  const std::uint16_t two = static_cast<std::uint16_t>(value);
  std::memcpy(counts.bytes() + offset,
              width == 1   ? static_cast<const void*>(&one)
              : width == 2 ? static_cast<const void*>(&two)
                           : static_cast<const void*>(&value),
              width);
}

std::int32_t width_for(std::int32_t valid) {
  return valid < 256 ? 1 : valid < 65536 ? 2 : 4;
}

// Every count from 0 to the total for every total up to 1000, and the largest
// totals around the count widths and the limit: each field is the one the
// formatter gives the division itself.
TEST(ProbabilityRow, FieldOfEveryCountOfEveryTotal) {
  std::vector<std::int32_t> totals;
  for (std::int32_t valid = 1; valid <= 1000; ++valid) totals.push_back(valid);
  for (const std::int32_t valid : {255, 256, 65535, 65536, 99999, MAX_REALIZATIONS}) {
    totals.push_back(valid);
  }
  std::string expected;
  std::string row;
  for (const std::int32_t valid : totals) {
    auto statistics = std::make_unique<RealizationStatistics>();
    statistics->class_counts.resize(valid + 1, 1, 2, width_for(valid));
    statistics->valid_realization_count = valid;
    expected.clear();
    for (std::int32_t count = 0; count <= valid; ++count) {
      set_count(statistics->class_counts, count + 1, 1, 2, static_cast<std::uint32_t>(count));
      append_fixed_field(
          expected, static_cast<float>(static_cast<double>(count) / static_cast<double>(valid)), 8,
          4);
    }
    const ProbabilityFields fields = probability_fields(*statistics);
    // The row is appended after what the text holds already.
    row.assign(1, 'x');
    append_probability_row(row, *statistics, fields, 2, valid + 1, 1);
    ASSERT_EQ(row[0], 'x');
    ASSERT_EQ(std::string_view(row).substr(1), expected) << valid << " valid realizations";
  }
}

// A realization file of about 2.4 MB, several pieces of rows, codes of every
// width among them.
TEST(RealizationFile, SameBytesAtEveryThreadCount) {
  auto grid = std::make_unique<CategoryGrid>(1500, 800);
  for (std::int32_t r = 1; r <= 800; ++r) {
    for (std::int32_t c = 1; c <= 1500; ++c) {
      const std::int32_t mix = (c * 7 + r * 3) % 13;
      grid->at(c, r) = mix == 0 ? NODATA_VALUE : mix == 1 ? 100 : mix;
    }
  }
  const std::string expected = realization_file_text(*grid, 1500, 800);
  for (const std::int32_t threads : {1, 2, 6}) {
    TempDir dir;
    ASSERT_TRUE(write_realization_file(dir.path(), *grid, 1500, 800, threads));
    EXPECT_EQ(read_file(dir / "REALIZ01.TXT"), expected) << threads << " threads";
  }
}

// Four classes on 700 x 400 cells (about 2.2 MB a file, several pieces of
// rows), counts out of 37 valid realizations spread over the classes.
class EndRasters : public ::testing::Test {
 protected:
  void SetUp() override {
    parameters.class_count = 4;
    parameters.realization_count = 40;
    parameters.grid_columns = 700;
    parameters.grid_rows = 400;
    reset_statistics(*statistics, parameters);
    statistics->valid_realization_count = 37;
    for (std::int32_t r = 1; r <= 400; ++r) {
      for (std::int32_t c = 1; c <= 700; ++c) {
        std::uint32_t left = 37;
        for (std::int32_t k = 1; k <= 3; ++k) {
          const auto count =
              static_cast<std::uint32_t>((c * 31 + r * 17 + k * 7) % 19) % (left + 1);
          set_count(statistics->class_counts, c, r, k, count);
          left -= count;
        }
        set_count(statistics->class_counts, c, r, 4, left);
      }
    }
    for (std::int32_t i = 1; i <= 40; ++i) {
      for (std::int32_t k = 1; k <= 4; ++k) {
        statistics->cells_of_class(i, k) = i <= 37 ? 70000 : 0;
      }
    }
    compute_most_probable_classes(*statistics, parameters);
    compute_proportion_summary(*statistics, parameters, 280000.0f);
  }

  SimulationParameters parameters;
  std::unique_ptr<RealizationStatistics> statistics = std::make_unique<RealizationStatistics>();
};

TEST_F(EndRasters, ProbabilityFilesAsWrittenInTurnAtEveryThreadCount) {
  // PROBAB02 is an earlier run's: the classes take 01, 03, 04 and 05.
  TempDir in_turn;
  write_file(in_turn / "PROBAB02.TXT", "earlier");
  for (std::int32_t k = 1; k <= 4; ++k) {
    ASSERT_TRUE(write_probability_file(in_turn.path(), *statistics, k, 700, 400));
  }
  const auto expected = testing::read_directory(in_turn.path());
  ASSERT_EQ(expected.size(), 5U);
  for (const std::int32_t threads : {1, 2, 3, 4, 9}) {
    TempDir dir;
    write_file(dir / "PROBAB02.TXT", "earlier");
    EXPECT_TRUE(write_probability_files(dir.path(), *statistics, 700, 400, threads).empty());
    EXPECT_EQ(testing::read_directory(dir.path()), expected) << threads << " threads";
  }
}

TEST_F(EndRasters, ClassesBeyondTheLastFreeNumberGetNoFile) {
  TempDir dir;
  for (std::int32_t number = 1; number <= MAX_FILE_NUMBER; ++number) {
    if (number != 40 && number != 98) write_file(dir / numbered_file_name("PROBAB", number), "");
  }
  EXPECT_EQ(write_probability_files(dir.path(), *statistics, 700, 400, 4),
            (std::vector<std::int32_t>{3, 4}));
  TempDir reference;
  ASSERT_TRUE(write_probability_file(reference.path(), *statistics, 2, 700, 400));
  EXPECT_EQ(read_file(dir / "PROBAB98.TXT"), read_file(reference / "PROBAB01.TXT"));
  EXPECT_EQ(entry_names(dir.path()).size(), 99U);
}

// A file-size limit stops every file at the same byte: the message is that
// of class 1, as in turn, and no file or temporary file is left.
TEST_F(EndRasters, FailureReportedForTheLowestClass) {
  TempDir dir;
  const auto in_turn = testing::run_with_file_size_limit(
      100000, [&] { write_probability_file(dir.path(), *statistics, 1, 700, 400); });
  ASSERT_EQ(in_turn.exit_status, 1);
  for (const std::int32_t threads : {1, 4}) {
    const auto outcome = testing::run_with_file_size_limit(
        100000, [&] { write_probability_files(dir.path(), *statistics, 700, 400, threads); });
    EXPECT_EQ(outcome.exit_status, 1);
    EXPECT_EQ(outcome.error_message, in_turn.error_message);
    EXPECT_TRUE(entry_names(dir.path()).empty());
  }
}

TEST_F(EndRasters, SummaryFilesTheSameAtEveryThreadCount) {
  TempDir in_turn;
  write_summary_files(in_turn.path(), *statistics, parameters, 1);
  const auto expected = testing::read_directory(in_turn.path());
  ASSERT_EQ(expected.size(), 3U);
  for (const std::int32_t threads : {2, 3, 8}) {
    TempDir dir;
    write_summary_files(dir.path(), *statistics, parameters, threads);
    EXPECT_EQ(testing::read_directory(dir.path()), expected) << threads << " threads";
  }
}

}  // namespace
}  // namespace catfield
