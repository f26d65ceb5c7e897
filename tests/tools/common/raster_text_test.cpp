// Tests of the reader of the simulator's raster text files: the values it
// reads from well-formed rows, and the file, line and text it names for every
// kind of damage.
#include "common/raster_text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "core/run_error.h"
#include "support/test_support.h"

namespace catfield::tools {
namespace {

// The six header lines of a raster of `columns` by `rows`, as the simulator
// writes them, with the given line end.
std::string header_text(const std::string& columns, const std::string& rows,
                        const std::string& eol = "\r\n") {
  return "ncols" + columns + eol + "nrows" + rows + eol + "xllcorner   0" + eol + "yllcorner   0" +
         eol + "cellsize  50" + eol + "NODATA_value   -9999" + eol;
}

// The file name is just a label for error messages here; the text comes from the string stream and
// no file is opened.
IntegerRaster parse_integer(const std::string& text) {
  std::istringstream in(text);
  return parse_integer_raster(in, "REALIZ01.TXT");
}

RealRaster parse_real(const std::string& text) {
  std::istringstream in(text);
  return parse_real_raster(in, "PROBAB01.TXT");
}

// The message of the RunError that `parse` throws on `text`.
template <typename Parse>
std::string error_of(Parse parse, const std::string& text) {
  // The namespace is spelled out because the plain name would find this two-argument template.
  // When parse throws nothing the result is "(no error)", which matches no expected message, so a
  // fault read without complaint fails its case.
  return catfield::testing::error_of([&] { parse(text); });
}

TEST(ReadIntegerRaster, ReadsCodesAndAsterisksByFieldWidth) {
  // Codes 1 and 10 touch, as do 0 and 11: only the widths separate them.
  for (const std::string eol : {"\r\n", "\n"}) {
    // After two blanks a row is cut every two characters: "   110**" gives " 1", "10" and "**",
    // and "   2 011" gives " 2", " 0" and "11".
    const IntegerRaster raster =
        parse_integer(header_text("   3", "   2", eol) + "   110**" + eol + "   2 011" + eol);
    EXPECT_EQ(raster.header.columns, 3);
    EXPECT_EQ(raster.header.rows, 2);
    EXPECT_EQ(raster.header.x_lower_left, 0.0);
    EXPECT_EQ(raster.header.y_lower_left, 0.0);
    EXPECT_EQ(raster.header.cell_size, 50.0);
    EXPECT_EQ(raster.header.nodata_value, -9999);
    const std::vector<std::optional<std::int32_t>> expected{1, 10, std::nullopt, 2, 0, 11};
    EXPECT_EQ(raster.cells, expected);
    // at takes the column first and counts from 1, while cells runs row by row: column 2 of row 1
    // is cells[1].
    EXPECT_EQ(raster.at(2, 1), 10);
    EXPECT_EQ(raster.at(3, 1), std::nullopt);
  }
}

TEST(ReadIntegerRaster, ReadsOneColumnAndNegativeAndWideHeader) {
  // Values that fill their four characters touch the keyword, as in "xllcorner-100", so the header
  // too is split by width and not at blanks. With one column a row is 4 characters, and the sign
  // of -9 takes one of the code's two.
  const IntegerRaster raster = parse_integer(
      "ncols   1\r\nnrows   3\r\nxllcorner-100\r\n"
      "yllcorner1000\r\ncellsize   1\r\n"
      "NODATA_value   -9999\r\n  -9\r\n  **\r\n  99\r\n");
  EXPECT_EQ(raster.header.x_lower_left, -100.0);
  EXPECT_EQ(raster.header.y_lower_left, 1000.0);
  EXPECT_EQ(raster.header.cell_size, 1.0);
  const std::vector<std::optional<std::int32_t>> expected{-9, std::nullopt, 99};
  EXPECT_EQ(raster.cells, expected);
}

TEST(ReadRealRaster, ReadsFixedPointFieldsWithoutLeadingZero) {
  const RealRaster raster = parse_real(header_text("   3", "   2") +
                                       "   .5000  1.0000   .0000\r\n"
                                       "   .0313   .2500   .6667\r\n");
  const std::vector<double> expected{0.5, 1.0, 0.0, 0.0313, 0.25, 0.6667};
  EXPECT_EQ(raster.cells, expected);
  EXPECT_EQ(raster.at(3, 2), 0.6667);
  // Two fields touch: "  -.5000" is followed at once by "999.9999", the largest value that fits 8
  // characters with four decimals. The row also ends in a bare LF below a CR LF header.
  EXPECT_EQ(parse_real(header_text("   2", "   1") + "  -.5000999.9999\n").cells,
            (std::vector<double>{-0.5, 999.9999}));
}

// One damaged text per case; what names the case when a comparison fails.
struct BadInput {
  const char* what;
  std::string text;
  std::string message;  // the whole message, file and line included
};

// The simulator writes a count of 10000 or more as "****"; the rows tell it.
TEST(ReadRasterText, CountsTooWideForTheHeaderAreToldByTheRows) {
  // Each row is two blanks and 20000 characters, so (20002 - 2) / 2 = 10000 columns. The replace
  // swaps the first field for "**" without changing the length, so at(1, 1) is empty and at(2, 1)
  // reads 11.
  const IntegerRaster wide = parse_integer(header_text("****", "   2") + "  " +
                                           std::string(20000, '1').replace(0, 2, "**") + "\r\n  " +
                                           std::string(20000, '2') + "\r\n");
  EXPECT_EQ(wide.header.columns, 5000 * 2);
  EXPECT_EQ(wide.header.rows, 2);
  ASSERT_EQ(wide.cells.size(), 20000u);
  EXPECT_EQ(wide.at(1, 1), std::nullopt);
  EXPECT_EQ(wide.at(2, 1), 11);
  EXPECT_EQ(wide.at(10000, 2), 22);

  // One row more than the 10000 that asterisks stand for at least; the last holds -1 in place of 7
  // to show that it was kept and in its place.
  std::string tall_text = header_text("   1", "****");
  for (int row = 1; row <= 10001; ++row) tall_text += row == 10001 ? "  -1\n" : "   7\n";
  const IntegerRaster tall = parse_integer(tall_text);
  EXPECT_EQ(tall.header.columns, 1);
  EXPECT_EQ(tall.header.rows, 10001);
  EXPECT_EQ(tall.at(1, 10001), -1);

  std::string real_text = header_text("****", "   1");
  for (int column = 1; column <= 10000; ++column) real_text += "   .2500";
  const RealRaster real = parse_real(real_text + "\r\n");
  EXPECT_EQ(real.header.columns, 10000);
  EXPECT_EQ(real.at(10000, 1), 0.25);

  // Four asterisks promise 10000 or more, so 8 characters or 2 rows contradict the header. The
  // 20003 blanks are long enough, but less the two leading ones they leave 20001, which does not
  // divide into 2-character fields; the message quotes the first 60 characters and then "...".
  // Three asterisks are no such mark and fail as a bad integer.
  const std::vector<BadInput> cases{
      {"narrow row under asterisks", header_text("****", "   2") + "   110**\r\n   2 011\r\n",
       "REALIZ01.TXT: line 7: row 1 has 8 characters, not two blanks and 10000 or more fields of "
       "2 characters as \"ncols****\" announces: \"   110**\""},
      {"odd row under asterisks", header_text("****", "   1") + std::string(20003, ' ') + "\n",
       "REALIZ01.TXT: line 7: row 1 has 20003 characters, not two blanks and 10000 or more fields "
       "of 2 characters as \"ncols****\" announces: \"" +
           std::string(60, ' ') + "\"..."},
      {"few rows under asterisks", header_text("   3", "****") + "   110**\r\n   2 011\r\n",
       "REALIZ01.TXT: ends after line 8: \"nrows****\" announces 10000 rows or more, found 2"},
      {"three asterisks", header_text(" ***", "   2") + "   110**\r\n   2 011\r\n",
       "REALIZ01.TXT: line 1: the value of \"ncols\" is not an integer: \"ncols ***\""},
  };
  for (const BadInput& bad : cases) {
    EXPECT_EQ(error_of(parse_integer, bad.text), bad.message) << bad.what;
  }
}

TEST(ReadIntegerRaster, NamesFileLineAndTextOfEveryFault) {
  const std::string rows = "   110**\r\n   2 011\r\n";
  // Three columns make a row of 2 + 3 * 2 = 8 characters, so "   110" with 6 is short. A row that
  // is too long is quoted up to the first surplus character, as "   110** " with 9, and control
  // characters are quoted as escapes. One CR before the LF belongs to the line end; a second
  // counts as text of the row. An empty line after the last row and a last line without its end
  // are faults too, though the cells are complete.
  const std::vector<BadInput> cases{
      {"empty file", "",
       "REALIZ01.TXT: ends before the header line \"ncols\" followed by its value "
       "in 4 characters"},
      {"wrong keyword", "ncol    3\r\n",
       "REALIZ01.TXT: line 1: expected \"ncols\" followed by its value in 4 characters, found "
       "\"ncol    3\""},
      {"narrow header field", "ncols  3\r\n",
       "REALIZ01.TXT: line 1: expected \"ncols\" followed by its value in 4 characters, found "
       "\"ncols  3\""},
      {"wide header field", header_text("    3", "   2") + rows,
       "REALIZ01.TXT: line 1: expected \"ncols\" followed by its value in 4 characters, found "
       "\"ncols    3\""},
      {"header value not a number", header_text("   3", "  2x") + rows,
       "REALIZ01.TXT: line 2: the value of \"nrows\" is not an integer: \"nrows  2x\""},
      {"no columns", header_text("   0", "   2") + rows,
       "REALIZ01.TXT: line 1: the number of columns must be at least 1"},
      {"no-data in a 4-character field",
       "ncols   3\r\nnrows   2\r\nxllcorner   0\r\nyllcorner   "
       "0\r\ncellsize  50\r\nNODATA_value****\r\n" +
           rows,
       "REALIZ01.TXT: line 6: expected \"NODATA_value\" followed by its value in 8 characters, "
       "found \"NODATA_value****\""},
      {"header cut off", "ncols   3\r\nnrows   2\r\n",
       "REALIZ01.TXT: ends before the header line \"xllcorner\" followed by its value in 4 "
       "characters"},
      {"row cut short", header_text("   3", "   2") + "   110\r\n   2 011\r\n",
       "REALIZ01.TXT: line 7: row 1 has 6 characters, expected 8 for 3 columns: \"   110\""},
      {"row too long", header_text("   3", "   2") + "   110** 1\r\n   2 011\r\n",
       "REALIZ01.TXT: line 7: row 1 is longer than the 8 characters of 3 columns: "
       "\"   110** \""},
      {"missing row", header_text("   3", "   2") + "   110**\r\n",
       "REALIZ01.TXT: ends after line 7: the header announces 2 rows, found 1"},
      {"surplus row", header_text("   3", "   2") + rows + "   1 1 1\r\n",
       "REALIZ01.TXT: line 9: text after the last of the 2 rows the header announces: "
       "\"   1 1 1\""},
      {"blank line after the rows", header_text("   3", "   2") + rows + "\r\n",
       "REALIZ01.TXT: line 9: text after the last of the 2 rows the header announces: \"\""},
      {"last line without line end", header_text("   3", "   2") + "   110**\r\n   2 011",
       "REALIZ01.TXT: line 8: the last line has no line end (the file may be cut off): "
       "\"   2 011\""},
      {"left-aligned code", header_text("   3", "   2") + "   1101 \r\n   2 011\r\n",
       "REALIZ01.TXT: line 7: row 1, column 3: the field \"1 \" is not a class code"},
      {"blank field", header_text("   3", "   2") + "   110  \r\n   2 011\r\n",
       "REALIZ01.TXT: line 7: row 1, column 3: the field \"  \" is not a class code"},
      {"single asterisk", header_text("   3", "   2") + "   110 *\r\n   2 011\r\n",
       "REALIZ01.TXT: line 7: row 1, column 3: the field \" *\" is not a class code"},
      {"tab", header_text("   3", "   2") + "   110\t1\r\n   2 011\r\n",
       "REALIZ01.TXT: line 7: row 1, column 3: the field \"\\t1\" is not a class code"},
      {"stray carriage return", header_text("   3", "   2") + "   110 1\r\r\n   2 011\r\n",
       "REALIZ01.TXT: line 7: row 1 is longer than the 8 characters of 3 columns: "
       "\"   110 1\\r\""},
      {"row without its two blanks", header_text("   3", "   2") + " 1 110**\r\n   2 011\r\n",
       "REALIZ01.TXT: line 7: row 1 does not start with two blanks: \" 1 110**\""},
      {"real rows given to the class reader", header_text("   1", "   1") + "   .5000\r\n",
       "REALIZ01.TXT: line 7: row 1 is longer than the 4 characters of 1 columns: \"   .5\""},
  };
  // The whole message is compared, so a change to the reader's wording, numbering or quoting must
  // be made in these tables as well.
  for (const BadInput& bad : cases) {
    EXPECT_EQ(error_of(parse_integer, bad.text), bad.message) << bad.what;
  }
}

TEST(ReadRealRaster, NamesFileLineAndTextOfEveryFault) {
  const std::string head = header_text("   2", "   1");
  // A sound row here has 2 * 8 = 16 characters. The length is judged before the fields, so
  // seven-character fields are reported as a row of 14, not as a bad number. The three-decimal row
  // is padded to 16 and so gets as far as its field "   .500 ". A zero before the point is
  // refused, since the layout writes .5000 for a half.
  const std::vector<BadInput> cases{
      {"asterisks", head + "   .5000********\r\n",
       "PROBAB01.TXT: line 7: row 1, column 2: the field \"********\" holds a value too wide for "
       "its field"},
      {"leading zero", head + "   .5000  0.5000\r\n",
       "PROBAB01.TXT: line 7: row 1, column 2: the field \"  0.5000\" is not a fixed-point "
       "number"},
      {"three decimals", head + "   .500    .5000\r\n",
       "PROBAB01.TXT: line 7: row 1, column 1: the field \"   .500 \" is not a fixed-point "
       "number"},
      {"no decimal point", head + "   .5000   15000\r\n",
       "PROBAB01.TXT: line 7: row 1, column 2: the field \"   15000\" is not a fixed-point "
       "number"},
      {"exponent", head + "   .5000  1.0e+0\r\n",
       "PROBAB01.TXT: line 7: row 1, column 2: the field \"  1.0e+0\" is not a fixed-point "
       "number"},
      {"blank field", head + "   .5000        \r\n",
       "PROBAB01.TXT: line 7: row 1, column 2: the field \"        \" is not a fixed-point "
       "number"},
      {"fields of 7 characters", head + "  .5000 1.0000\r\n",
       "PROBAB01.TXT: line 7: row 1 has 14 characters, expected 16 for 2 columns: "
       "\"  .5000 1.0000\""},
      {"class rows given to the real reader", head + "   1 2\r\n",
       "PROBAB01.TXT: line 7: row 1 has 6 characters, expected 16 for 2 columns: \"   1 2\""},
  };
  for (const BadInput& bad : cases) {
    EXPECT_EQ(error_of(parse_real, bad.text), bad.message) << bad.what;
  }
}

TEST(ReadRealRaster, StopsReadingALineFarLongerThanARow) {
  // A file that is not a raster at all: one enormous line after the header.
  const std::string text = header_text("   2", "   1") + std::string(1 << 22, '7');
  // 1 << 22 is 4194304 characters with no line end. The error expected is about the length and not
  // the missing end, so the reader has to give up on the row before looking for its end.
  const std::string message = error_of(parse_real, text);
  EXPECT_EQ(message.rfind("PROBAB01.TXT: line 7: row 1 is longer than the 16 characters", 0), 0u)
      << message;
  // Bounds the quoted part, so that such a file does not fill the message.
  EXPECT_LT(message.size(), 200u);
}

TEST(ReadRasterText, EveryOneCharacterChangeIsReadOrReported) {
  // Each character of a small raster replaced, deleted or doubled: the reader
  // either reads it or throws a RunError, never anything else (the sanitizer
  // build watches for reads out of bounds).
  const std::string integer_text = header_text("   3", "   2") + "   110**\r\n   2 011\r\n";
  const std::string real_text = header_text("   2", "   1") + "   .5000  1.0000\r\n";
  for (const std::string* original : {&integer_text, &real_text}) {
    for (std::size_t at = 0; at < original->size(); ++at) {
      std::vector<std::string> variants;
      // These meet the special places of the format: digits, padding, the no-data mark, sign,
      // decimal point, both characters of the line end and a null character. A replacement that
      // equals the original leaves the text as it was.
      for (const char c : {'0', ' ', '9', '*', '-', '.', '\r', '\n', '\0'}) {
        variants.push_back(*original);
        variants.back()[at] = c;
      }
      // For "abc" at 1, this gives "ac" and the next line "abbc".
      variants.push_back(original->substr(0, at) + original->substr(at + 1));
      variants.push_back(original->substr(0, at + 1) + original->substr(at));
      for (const std::string& text : variants) {
        std::istringstream in(text);
        // The empty catch takes RunError alone; another exception escapes and fails the test.
        try {
          if (original == &integer_text) {
            const IntegerRaster raster = parse_integer_raster(in, "REALIZ01.TXT");
            // A changed count no longer fits the rows, so a text that is accepted still has 3 x 2
            // cells.
            EXPECT_EQ(raster.cells.size(), 6u);
          } else {
            const RealRaster raster = parse_real_raster(in, "PROBAB01.TXT");
            EXPECT_EQ(raster.cells.size(), 2u);
          }
        } catch (const RunError&) {
        }
      }
    }
  }
}

TEST(ReadRasterFile, ReadsANamedFileAndNamesAMissingOne) {
  const catfield::testing::TempDir dir;
  catfield::testing::write_file(dir / "OPCON.TXT", header_text("   1", "   1") + "   3\r\n");
  EXPECT_EQ(read_integer_raster(dir / "OPCON.TXT").cells,
            (std::vector<std::optional<std::int32_t>>{3}));
  catfield::testing::write_file(dir / "maxprob.TXT", header_text("   1", "   1") + "   .2500\r\n");
  EXPECT_EQ(read_real_raster(dir / "maxprob.TXT").cells, (std::vector<double>{0.25}));

  const auto missing = dir / "PROBAB07.TXT";
  try {
    read_real_raster(missing);
    // Reached when nothing was thrown; without it a reader that returned quietly would pass the
    // test.
    ADD_FAILURE() << "no error for a missing file";
  } catch (const RunError& error) {
    EXPECT_EQ(std::string(error.what()),
              missing.string() + ": cannot open: No such file or directory");
  }
  catfield::testing::write_file(dir / "REALIZ03.TXT", header_text("   1", "   2") + "   3\r\n");
  try {
    read_integer_raster(dir / "REALIZ03.TXT");
    ADD_FAILURE() << "no error for a missing row";
  } catch (const RunError& error) {
    EXPECT_EQ(std::string(error.what()),
              (dir / "REALIZ03.TXT").string() +
                  ": ends after line 7: the header announces 2 rows, found 1");
  }
}

// The simulator's layout of what the reader returned: two blanks and
// 2-character fields ("**" for no data), or 8-character fixed-point fields
// with four decimals and no leading zero; CR LF after every line.
std::string header_layout(const RasterHeader& header) {
  char text[200];
  // %4d is a least width, so the layout holds for values of up to four characters; a count of
  // 10000 would come out as five digits, not asterisks. The casts drop fractions, so corners and
  // cell size must be whole numbers.
  std::snprintf(text, sizeof text,
                "ncols%4d\r\nnrows%4d\r\nxllcorner%4d\r\nyllcorner%4d\r\ncellsize%4d\r\n"
                "NODATA_value%8d\r\n",
                header.columns, header.rows, static_cast<int>(header.x_lower_left),
                static_cast<int>(header.y_lower_left), static_cast<int>(header.cell_size),
                header.nodata_value);
  return text;
}

std::string layout_of(const IntegerRaster& raster) {
  std::string text = header_layout(raster.header);
  for (std::int32_t row = 1; row <= raster.header.rows; ++row) {
    text += "  ";
    for (std::int32_t column = 1; column <= raster.header.columns; ++column) {
      const auto code = raster.at(column, row);
      char field[16];
      // value_or(0) merely gives snprintf a number; for an empty cell the field is discarded and
      // "**" written.
      std::snprintf(field, sizeof field, "%2d", code.value_or(0));
      text += code ? field : "**";
    }
    text += "\r\n";
  }
  return text;
}

std::string layout_of(const RealRaster& raster) {
  std::string text = header_layout(raster.header);
  for (std::int32_t row = 1; row <= raster.header.rows; ++row) {
    for (std::int32_t column = 1; column <= raster.header.columns; ++column) {
      char digits[32];
      std::snprintf(digits, sizeof digits, "%.4f", raster.at(column, row));
      std::string field = digits;
      // "0.5000" becomes ".5000" and "1.0000" stays. A negative value would keep its zero, so this
      // layout is for values of 0 and above.
      if (field.starts_with("0.")) field.erase(0, 1);
      // The field may have at most 8 characters, as 999.9999 does; the subtraction is unsigned and
      // would wrap round for a longer one.
      text += std::string(8 - field.size(), ' ') + field;
    }
    text += "\r\n";
  }
  return text;
}

TEST(ReadRasterFile, ReadsEveryRasterOfTheGoldenRunsBackToTheSameBytes) {
  // The expected outputs of the golden runs are rasters in the simulator's
  // exact layout, made independently of this reader: what it reads must give
  // back every byte.
  int rasters = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(
           catfield::testing::source_path("tests/golden"))) {
    const auto kind = raster_kind_of(entry.path());
    // Inputs and other files are passed over: the name must be that of a raster and the directory
    // must be named expected.
    if (!kind || !entry.is_regular_file() || entry.path().parent_path().filename() != "expected") {
      continue;
    }
    ++rasters;
    const std::string bytes = catfield::testing::read_file(entry.path());
    if (*kind == RasterKind::integer) {
      EXPECT_EQ(layout_of(read_integer_raster(entry.path())), bytes) << entry.path();
    } else {
      EXPECT_EQ(layout_of(read_real_raster(entry.path())), bytes) << entry.path();
    }
  }
  // Without this the test would pass on a walk that found nothing.
  EXPECT_GT(rasters, 0) << "no golden rasters found";
}

TEST(RasterKindOf, TellsClassFromProbabilityRastersByName) {
  // The kind follows from the file name alone, without its directory and with exact case. The
  // number must have two digits: REALIZ01 counts, REALIZ1 and REALIZ001 do not. KRIGED needs a
  // match of the whole name, since KRIGEDMAX and KRIGEDP03 begin alike but hold reals.
  const std::vector<std::pair<std::string, std::optional<RasterKind>>> cases{
      {"REALIZ01.TXT", RasterKind::integer}, {"run/REALIZ99.TXT", RasterKind::integer},
      {"OPCON.TXT", RasterKind::integer},    {"PROBAB10.TXT", RasterKind::real},
      {"maxprob.TXT", RasterKind::real},     {"REALIZ1.TXT", std::nullopt},
      {"REALIZ001.TXT", std::nullopt},       {"REALIZab.TXT", std::nullopt},
      {"realiz01.txt", std::nullopt},        {"MAXPROB.TXT", std::nullopt},
      {"SAMPLES.TXT", std::nullopt},         {"proportions.txt", std::nullopt},
      {"KRIGED.TXT", RasterKind::integer},   {"KRIGEDMAX.TXT", RasterKind::real},
      {"KRIGEDP03.TXT", RasterKind::real},   {"KRIGEDP3.TXT", std::nullopt},
  };
  for (const auto& [name, kind] : cases) EXPECT_EQ(raster_kind_of(name), kind) << name;
}

}  // namespace
}  // namespace catfield::tools
