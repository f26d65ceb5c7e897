// Raster text files byte for byte, and the lowest-free-number rule of the
// numbered REALIZnn.TXT and PROBABnn.TXT files.
#include "output/raster_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/limits.h"
#include "output/output_test_support.h"
#include "output/text_format.h"
#include "support/test_support.h"

namespace catfield {
namespace {

namespace fs = std::filesystem;
using testing::entry_names;
using testing::golden;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Sets row `row` of the grid from the values given, column 1 first.
void set_row(CategoryGrid& grid, std::int32_t row, const std::vector<std::int32_t>& codes) {
  // The vector counts from 0 and the grid from 1, so codes[0] goes to column 1. Columns past the
  // given values keep what they held.
  for (std::size_t i = 0; i < codes.size(); ++i)
    grid.at(static_cast<std::int32_t>(i) + 1, row) = codes[i];
}

// A missing final line end is recorded as a failure but does not stop the test; the lines are
// still split and returned without their CR LF.
std::vector<std::string> split_lines(const std::string& text) {
  EXPECT_TRUE(text.empty() || text.ends_with("\r\n")) << "text after the last CR LF";
  return testing::crlf_lines(text);
}

TEST(RasterHeader, SixLinesOfKeywordAndField) {
  std::string text;
  write_raster_header(text, 3, 2);
  EXPECT_EQ(text, golden("header_3x2.txt"));
}

TEST(RasterFiles, RealizationFileHoldsCodesInTwoCharacterFields) {
  TempDir dir;
  // The default grid is larger than the 3 x 2 region written here, so the file's extent has to
  // come from the arguments of the call and not from the grid.
  auto grid = std::make_unique<CategoryGrid>();
  set_row(*grid, 1, {1, 10, NODATA_VALUE});
  set_row(*grid, 2, {2, 0, 11});
  write_realization_file(dir.path(), *grid, 3, 2);
  EXPECT_EQ(entry_names(dir.path()), std::set<std::string>{"REALIZ01.TXT"});
  EXPECT_EQ(read_file(dir / "REALIZ01.TXT"), golden("codes_3x2.TXT"));
}

// Counts over 96 valid realizations that give the probabilities 0.5, 1 and 0,
// then 0.03125, 0.25 and two thirds.
void add_counts(RealizationStatistics& statistics, std::int32_t column, std::int32_t row,
                std::int32_t k, std::int32_t count) {
  // Counts add up over calls: a second call for the same cell and class raises the earlier count
  // and does not replace it.
  for (std::int32_t i = 0; i < count; ++i) statistics.class_counts.add_one(column, row, k);
}

TEST(RasterFiles, ProbabilityFileHoldsOneClassLayer) {
  TempDir dir;
  auto statistics = std::make_unique<RealizationStatistics>();
  // The arguments are columns, rows, classes and bytes per count. One byte is enough because no
  // count here exceeds 96. The fields are counts over 96, for example 3 / 96 = 0.03125 and 64 / 96
  // = 0.6667.
  statistics->class_counts.resize(3, 2, 2, 1);
  statistics->valid_realization_count = 96;
  const std::int32_t row1[] = {48, 96, 0};
  const std::int32_t row2[] = {3, 24, 64};
  for (std::int32_t c = 1; c <= 3; ++c) {
    add_counts(*statistics, c, 1, 2, row1[c - 1]);
    add_counts(*statistics, c, 2, 2, row2[c - 1]);
    add_counts(*statistics, c, 1, 1, 12);  // another class: must not show
  }
  write_probability_file(dir.path(), *statistics, 2, 3, 2);
  EXPECT_EQ(entry_names(dir.path()), std::set<std::string>{"PROBAB01.TXT"});
  EXPECT_EQ(read_file(dir / "PROBAB01.TXT"), golden("probabilities_3x2.TXT"));
}

// A row's fields are those of append_integer_field for every code, the
// table of the classes and the formatting of the others alike.
TEST(RasterFiles, IntegerRowFieldsForEveryCode) {
  const std::int32_t first = -10050;
  const std::int32_t last = 250;
  // One column per code: code -10050 lands in column 1 and code 250 in column 10301. The range
  // takes in negative codes of several lengths as well as codes of three digits.
  auto grid = std::make_unique<CategoryGrid>(last - first + 1, 1);
  // A row of codes opens with two blanks before its first field, so the expected text starts with
  // them.
  std::string expected = "  ";
  for (std::int32_t code = first; code <= last; ++code) {
    grid->at(code - first + 1, 1) = code;
    append_integer_field(expected, code, 2);
  }
  // Text already in the string must survive, since rows are appended one after another to the same
  // text.
  std::string row = "before";
  append_integer_row(row, *grid, last - first + 1, 1);
  EXPECT_EQ(row, "before" + expected);
}

// Each distinct probability is formatted once; every count from 0 to the
// number of valid realizations must come out as its own division does.
TEST(RasterFiles, ProbabilityFieldsOfEveryCount) {
  for (const std::int32_t valid : {1, 3, 7, 96, 1000}) {
    TempDir dir;
    auto statistics = std::make_unique<RealizationStatistics>();
    // Counts 0 to valid need valid + 1 columns, with count n in column n + 1. Two bytes per count
    // are needed because the total of 1000 does not fit in one.
    statistics->class_counts.resize(valid + 1, 1, 1, 2);
    statistics->valid_realization_count = valid;
    std::string expected;
    for (std::int32_t count = 0; count <= valid; ++count) {
      add_counts(*statistics, count + 1, 1, 1, count);
      append_fixed_field(
          expected, static_cast<float>(static_cast<double>(count) / static_cast<double>(valid)), 8,
          4);
    }
    write_probability_file(dir.path(), *statistics, 1, valid + 1, 1);
    const std::string text = read_file(dir / "PROBAB01.TXT");
    // Only the last row is compared: stepping back by the expected length plus two for CR LF skips
    // the header, whatever its length.
    EXPECT_EQ(text.substr(text.size() - expected.size() - 2), expected + "\r\n") << valid;
  }
}

TEST(RasterFiles, OneColumnRaster) {
  TempDir dir;
  auto grid = std::make_unique<CategoryGrid>();
  set_row(*grid, 1, {1, 7});  // column 2 lies outside the grid region
  set_row(*grid, 2, {NODATA_VALUE});
  set_row(*grid, 3, {10});
  // Columns come before rows in the arguments, so this is one column by three rows. The 7 in
  // column 2 would show up in the first row if the writer went past the region.
  write_realization_file(dir.path(), *grid, 1, 3);
  EXPECT_EQ(read_file(dir / "REALIZ01.TXT"), golden("codes_1x3.TXT"));
}

// Repeats `field` for every column of a 500-column row.
std::string repeated(const std::string& field) {
  std::string row;
  for (std::int32_t c = 1; c <= 500; ++c) row += field;
  return row;
}

TEST(RasterFiles, FiveHundredColumnsAreWrittenWhole) {
  auto grid = std::make_unique<CategoryGrid>();
  auto probabilities = std::make_unique<FloatGrid>();
  std::string codes_row = "  ";
  for (std::int32_t c = 1; c <= 500; ++c) {
    // Codes run through 0 to 11, so the row mixes one-digit codes, padded with a blank on the
    // left, and two-digit codes that fill their field.
    grid->at(c, 2) = c % 12;
    if (c % 12 < 10) codes_row += ' ';
    codes_row += std::to_string(c % 12);
    probabilities->at(c, 2) = 0.75f;
  }
  std::string codes;
  write_raster_header(codes, 500, 500);
  write_integer_rows(codes, *grid, 500, 500);
  const std::vector<std::string> code_lines = split_lines(codes);
  // Six header lines and 500 rows. Row r is therefore at index r + 5: row 1 at 6, row 2 at 7 and
  // row 500 at 505.
  ASSERT_EQ(code_lines.size(), 506u);
  EXPECT_EQ(code_lines[0], "ncols 500");
  EXPECT_EQ(code_lines[1], "nrows 500");
  // Row 1 was never set, so this also relies on a new grid holding zeros.
  EXPECT_EQ(code_lines[6], "  " + repeated(" 0"));
  EXPECT_EQ(code_lines[7], codes_row);
  // Two leading blanks and 500 fields of two characters make 1002, so no row is wrapped or cut.
  EXPECT_EQ(code_lines[505].size(), 1002u);

  std::string reals;
  write_real_rows(reals, *probabilities, 500, 2);
  const std::vector<std::string> real_lines = split_lines(reals);
  ASSERT_EQ(real_lines.size(), 2u);
  // Probability fields are eight characters wide with no zero before the point, and their rows
  // have no leading blanks, unlike rows of codes. Hence 500 * 8 = 4000 characters below.
  EXPECT_EQ(real_lines[0], repeated("   .0000"));
  EXPECT_EQ(real_lines[1], repeated("   .7500"));
  EXPECT_EQ(real_lines[1].size(), 4000u);
}

// The room a raster file asks for before it is written is never more than
// it holds: rows of fields at their width, and rows whose no-data and large
// codes take wider fields, hold whole blocks up to their end and none past
// it, and the bytes are those of the text.
TEST(RasterFiles, FilesTakeNoDiskRoomPastTheirEnd) {
  TempDir dir;
  auto grid = std::make_unique<CategoryGrid>(300, 200);
  for (const bool wide : {false, true}) {
    SCOPED_TRACE(wide ? "wide fields" : "fields at their width");
    for (std::int32_t r = 1; r <= 200; ++r) {
      for (std::int32_t c = 1; c <= 300; ++c) {
        // In the wide pass, the cells where c + r is a multiple of 7 take no-data in even columns
        // and codes 101 to 399 in odd ones. These overflow the two-character field, so the file's
        // size can't be had from the column count alone.
        grid->at(c, r) = wide && (c + r) % 7 == 0 ? (c % 2 == 0 ? NODATA_VALUE : 100 + c) : c % 9;
      }
    }
    ASSERT_TRUE(write_realization_file(dir.path(), *grid, 300, 200));
    // Both passes write into the same directory, so the second file takes number 02. Swapping the
    // order of the passes would break this choice of name.
    const fs::path file = dir / (wide ? "REALIZ02.TXT" : "REALIZ01.TXT");
    EXPECT_EQ(read_file(file), realization_file_text(*grid, 300, 200));
    // The keyword struct is needed because the function stat hides the type of the same name.
    struct stat status {};
    ASSERT_EQ(::stat(file.c_str(), &status), 0);
    const auto block = static_cast<std::int64_t>(status.st_blksize);
    // Rounds the size up to a whole block: with blocks of 4096, a file of 5000 bytes may take
    // 8192. st_blocks counts units of 512 bytes whatever the block size, hence the factor below.
    const std::int64_t whole_blocks = (status.st_size + block - 1) / block * block;
    EXPECT_LE(static_cast<std::int64_t>(status.st_blocks) * 512, whole_blocks) << status.st_size;
  }
}

// Creates each name, as a file of an earlier run would be.
void plant(const TempDir& dir, const std::vector<std::string>& names) {
  // The text differs from the start of a raster file, so a later read tells whether a planted file
  // was overwritten.
  for (const std::string& name : names) write_file(dir / name, "earlier\r\n");
}

// Both ends are included and numbers below 10 get a leading zero: 9 to 10 gives 09 and 10. A last
// number below the first gives an empty list.
std::vector<std::string> numbered(const std::string& base, int first, int last) {
  std::vector<std::string> names;
  for (int n = first; n <= last; ++n) {
    names.push_back(base + (n < 10 ? "0" : "") + std::to_string(n) + ".TXT");
  }
  return names;
}

// The list of written names is shorter than two when the numbers run out: one name if only 99 is
// free, none if all are taken.
struct NumberingCase {
  const char* title;
  std::vector<std::string> present;
  std::vector<std::string> written;  // by two realization files in turn
};

// The names present and the names written must together be exactly what the directory holds, so a
// call with no number left must add nothing. The last case needs a file system that tells upper
// from lower case, as realiz01.txt and REALIZ01.TXT have to exist side by side.
TEST(NumberedNames, LowestFreeNumberOnEveryCall) {
  const NumberingCase cases[] = {
      {"empty directory", {}, {"REALIZ01.TXT", "REALIZ02.TXT"}},
      {"01 to 05 present", numbered("REALIZ", 1, 5), {"REALIZ06.TXT", "REALIZ07.TXT"}},
      {"gap at 01", {"REALIZ02.TXT"}, {"REALIZ01.TXT", "REALIZ03.TXT"}},
      {"09 then 10", numbered("REALIZ", 1, 8), {"REALIZ09.TXT", "REALIZ10.TXT"}},
      {"98 and 99 free", numbered("REALIZ", 1, 97), {"REALIZ98.TXT", "REALIZ99.TXT"}},
      {"only 99 free", numbered("REALIZ", 1, 98), {"REALIZ99.TXT"}},
      {"all 99 taken", numbered("REALIZ", 1, 99), {}},
      {"other bases do not count",
       {"PROBAB01.TXT", "REALIZ00.TXT", "realiz01.txt"},
       {"REALIZ01.TXT", "REALIZ02.TXT"}},
  };
  auto grid = std::make_unique<CategoryGrid>();
  grid->at(1, 1) = 3;
  for (const NumberingCase& c : cases) {
    SCOPED_TRACE(c.title);
    TempDir dir;
    plant(dir, c.present);
    write_realization_file(dir.path(), *grid, 1, 1);
    // The same grid again: only the directory's content has changed, so the second name shows that
    // the number is looked up anew on each call.
    write_realization_file(dir.path(), *grid, 1, 1);
    std::set<std::string> expected(c.present.begin(), c.present.end());
    expected.insert(c.written.begin(), c.written.end());
    EXPECT_EQ(entry_names(dir.path()), expected);
    for (const std::string& name : c.written) {
      // The count is right-aligned in its field, so one column reads "ncols   1" where 500 columns
      // read "ncols 500".
      EXPECT_EQ(read_file(dir / name).substr(0, 9), "ncols   1") << name;
    }
    for (const std::string& name : c.present) EXPECT_EQ(read_file(dir / name), "earlier\r\n");
  }
}

TEST(NumberedNames, ProbabilityFilesFollowEarlierOnes) {
  TempDir dir;
  plant(dir, numbered("PROBAB", 1, 3));
  auto statistics = std::make_unique<RealizationStatistics>();
  statistics->class_counts.resize(1, 1, 3, 1);
  statistics->valid_realization_count = 4;
  for (std::int32_t k = 1; k <= 3; ++k) {
    // Class k is counted k times out of 4, giving .2500, .5000 and .7500. The file number comes
    // from the names already there and not from the class, so class 1 goes to 04.
    add_counts(*statistics, 1, 1, k, k);
    write_probability_file(dir.path(), *statistics, k, 1, 1);
  }
  std::string header;
  write_raster_header(header, 1, 1);
  EXPECT_EQ(entry_names(dir.path()).size(), 6u);
  EXPECT_EQ(read_file(dir / "PROBAB04.TXT"), header + "   .2500\r\n");
  EXPECT_EQ(read_file(dir / "PROBAB05.TXT"), header + "   .5000\r\n");
  EXPECT_EQ(read_file(dir / "PROBAB06.TXT"), header + "   .7500\r\n");
}

// A taken number is one whose name exists in any form. A check that followed links would see the
// dangling one as free, and a write through it would create absent.txt outside; a write through
// the second would overwrite victim.txt.
TEST(NumberedNames, PlantedLinksTakeTheirNumber) {
  TempDir dir;
  TempDir outside;
  write_file(outside / "victim.txt", "keep me");
  fs::create_symlink(outside / "absent.txt", dir / "REALIZ01.TXT");
  fs::create_symlink(outside / "victim.txt", dir / "REALIZ02.TXT");
  fs::create_directory(dir / "REALIZ03.TXT");
  // Asking for the name does not reserve it: the write below looks again and gets the same 04.
  EXPECT_EQ(next_numbered_name("REALIZ", dir.path()), "REALIZ04.TXT");
  auto grid = std::make_unique<CategoryGrid>();
  write_realization_file(dir.path(), *grid, 1, 1);
  EXPECT_EQ(entry_names(dir.path()), (std::set<std::string>{"REALIZ01.TXT", "REALIZ02.TXT",
                                                            "REALIZ03.TXT", "REALIZ04.TXT"}));
  EXPECT_EQ(entry_names(outside.path()), std::set<std::string>{"victim.txt"});
  EXPECT_EQ(read_file(outside / "victim.txt"), "keep me");
}

TEST(NumberedNames, NoNameWhenAllAreTaken) {
  TempDir dir;
  plant(dir, numbered("PROBAB", 1, 99));
  // The numbers of one base run out without affecting the other, which still starts at 01.
  EXPECT_EQ(next_numbered_name("PROBAB", dir.path()), std::nullopt);
  EXPECT_EQ(next_numbered_name("REALIZ", dir.path()), "REALIZ01.TXT");
}

TEST(RasterFiles, FailedWriteLeavesNoFile) {
  TempDir dir;
  plant(dir, {"REALIZ01.TXT"});
  auto grid = std::make_unique<CategoryGrid>();
  // A 500 x 500 raster takes about 500 KB, far more than the 4096 bytes allowed, so the write
  // fails partway. The child works on the same directory, so the parent can look at what it left.
  const auto outcome = testing::run_with_file_size_limit(
      4096, [&] { write_realization_file(dir.path(), *grid, 500, 500); });
  EXPECT_EQ(outcome.exit_status, 1);
  // The message names number 02 because 01 is planted: the name is chosen before the failure, yet
  // no file of that name may remain.
  EXPECT_EQ(outcome.error_message,
            "cannot write " + (dir / "REALIZ02.TXT").string() + ": File too large");
  // The listing includes hidden names, so a leftover temporary file would fail this too.
  EXPECT_EQ(entry_names(dir.path()), std::set<std::string>{"REALIZ01.TXT"});
}

}  // namespace
}  // namespace catfield
