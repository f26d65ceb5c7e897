// Tests of the parts of catfield-export that need no GDAL: its options, the
// legend reader and class table, and the exact text of the ASCII grids.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "core/run_error.h"
#include "export/ascii_grid.h"
#include "export/class_table.h"
#include "export/export_options.h"
#include "support/test_support.h"

namespace catfield::export_tool {
namespace {

using catfield::testing::error_of;

// The order of the words matters here: the negative origin must be read as a value and not as an
// option, --origin takes two words, and the input follows --stack directly, which shows that a
// flag without a value leaves the next word alone.
TEST(ParseExportArguments, ReadsEveryOption) {
  const ExportOptions options = parse_export_arguments(
      {"--origin",     "-1250.5",   "4.5e6",       "--cell-size", "12.5",
       "--crs",        "EPSG:4326", "--legend",    "soils.txt",   "--samples",
       "S.TXT",        "--kind",    "probability", "--format",    "both",
       "--output-dir", "gis",       "--force",     "--stack",     "run/p.txt"});
  EXPECT_EQ(options.input, "run/p.txt");
  EXPECT_EQ(options.x_lower_left, -1250.5);
  EXPECT_EQ(options.y_lower_left, 4.5e6);
  EXPECT_EQ(options.cell_size, 12.5);
  EXPECT_EQ(options.crs, "EPSG:4326");
  EXPECT_EQ(options.legend_file, "soils.txt");
  EXPECT_EQ(options.samples_file, "S.TXT");
  EXPECT_EQ(options.kind, tools::RasterKind::real);
  EXPECT_TRUE(options.write_geotiff);
  EXPECT_TRUE(options.write_ascii);
  EXPECT_EQ(options.output_dir, "gis");
  EXPECT_TRUE(options.force);
  EXPECT_TRUE(options.stack);

  // With nothing but an input the export writes GeoTIFF alone, and naming ascii turns GeoTIFF off
  // instead of adding to it. The --help case gives no input at all, and parsing still has to
  // return.
  const ExportOptions plain = parse_export_arguments({"run"});
  EXPECT_TRUE(plain.write_geotiff);
  EXPECT_FALSE(plain.write_ascii);
  EXPECT_FALSE(plain.force);
  EXPECT_FALSE(plain.stack);
  EXPECT_FALSE(plain.x_lower_left);
  EXPECT_FALSE(plain.cell_size);
  EXPECT_FALSE(parse_export_arguments({"--format", "ascii", "run"}).write_geotiff);
  EXPECT_TRUE(parse_export_arguments({"--help"}).help);
}

TEST(ParseExportArguments, NamesTheOptionAtFault) {
  // The program name is global state that goes into the hint "see catfield-export --help", so it
  // has to be set before the messages are compared.
  set_program_name("catfield-export");
  // Each list holds one fault. The refused numbers are ones that a lenient reader such as strtod
  // would take: nan, the hexadecimal 0x10, and 1e999, which overflows a double to infinity.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases{
      {{"a", "b"}, "more than one input given: \"a\" and \"b\""},
      {{"--cell-size", "-5", "run"}, "--cell-size: the cell size must be positive"},
      {{"--cell-size", "nan", "run"}, "--cell-size: \"nan\" is not a number"},
      {{"--origin", "1e999", "0", "run"}, "--origin: \"1e999\" is not a number"},
      {{"--origin", "0x10", "0", "run"}, "--origin: \"0x10\" is not a number"},
      {{"--kind", "soil", "run"}, "--kind: \"soil\" is neither class nor probability"},
      {{"--crs", "", "run"}, "--crs: the value is empty"},
      {{"run", "--legend"}, "--legend: a value is missing (see catfield-export --help)"},
      {{"--stack", "--format", "ascii", "run"},
       "--stack: the stacks are made of GeoTIFFs; give --format gtiff or both"},
  };
  for (const auto& [arguments, message] : cases) {
    const auto& given = arguments;
    EXPECT_EQ(error_of([&] { parse_export_arguments(given); }), message) << message;
  }
}

// Parses from memory; legend.txt is no file here but the name the reader puts before its messages.
std::vector<LegendEntry> legend_of(const std::string& text) {
  std::istringstream in(text);
  return parse_legend(in, "legend.txt");
}

TEST(ParseLegend, ReadsCodesColoursAndNamesWithBlanks) {
  // One text mixes CR LF and LF ends, a blank line, a tab and stray blanks. A # at the start of a
  // line makes a comment, while after the code it starts a colour: #FF8000 gives 255, 128, 0, with
  // the opaque alpha 255 added.
  const auto entries =
      legend_of("# code colour name\r\n 1  #FF8000  Sandy loam  \r\n\r\n10\tPeat bog\n0 unknown\n");
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].code, 1);
  EXPECT_EQ(entries[0].name, "Sandy loam");
  EXPECT_EQ(entries[0].colour, (Colour{255, 128, 0, 255}));
  EXPECT_EQ(entries[1].code, 10);
  EXPECT_EQ(entries[1].name, "Peat bog");
  EXPECT_FALSE(entries[1].colour);
  EXPECT_EQ(entries[2].code, 0);

  // A byte-order mark first, and names in Latin-1 rather than UTF-8.
  const auto marked = legend_of(
      "\xEF\xBB\xBF"
      "1 For\xEAt\n2 Pr\xC3\xA9 sal\xE9\n");
  ASSERT_EQ(marked.size(), 2u);
  EXPECT_EQ(marked[0].code, 1);
  EXPECT_EQ(marked[0].name, "For\xC3\xAAt");
  // The name holds a byte pair that is valid UTF-8 and a lone E9 that is not, so it is read as
  // Latin-1 throughout: C3 becomes C3 83, A9 becomes C2 A9 and E9 becomes C3 A9.
  EXPECT_EQ(marked[1].name, "Pr\xC3\x83\xC2\xA9 sal\xC3\xA9");
}

TEST(ParseLegend, NamesLineAndTextOfABadEntry) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"Clay\n", "legend.txt: line 1: the line does not start with a class code: \"Clay\""},
      {"1.5 Clay\n", "legend.txt: line 1: the line does not start with a class code: \"1.5 Clay\""},
      {"1 Clay\n100 Rock\n",
       "legend.txt: line 2: a class code is a number from 0 to 99: \"100 Rock\""},
      {"-1 Rock\n", "legend.txt: line 1: a class code is a number from 0 to 99: \"-1 Rock\""},
      {"3\n", "legend.txt: line 1: the class has no name: \"3\""},
      {"3 #12345 Sand\n", "legend.txt: line 1: a colour is written #RRGGBB: \"3 #12345 Sand\""},
      {"3 #gg0000 Sand\n", "legend.txt: line 1: a colour is written #RRGGBB: \"3 #gg0000 Sand\""},
      {"3 #ff0000\n", "legend.txt: line 1: the class has no name: \"3 #ff0000\""},
      {"2 Sand\n# x\n2 Silt\n",
       "legend.txt: line 3: class 2 is already named on line 1: \"2 Silt\""},
      {"1 Forest\r2 Grass\r3 Wet\r",
       "legend.txt: line 1: the file ends its lines with CR alone (an old Mac line end), which "
       "is not a line end here: convert its line ends to LF or CR LF"},
  };
  for (const auto& [text, message] : cases) {
    const auto& legend = text;
    EXPECT_EQ(error_of([&] { legend_of(legend); }), message) << text;
  }
}

TEST(BuildClassTable, FillsEveryClassUpToTheLargestCode) {
  // The codes 0, 2 and 4 give five entries, 0 to 4, with 1 and 3 filled in. Without a legend
  // nothing counts as unnamed.
  const ClassTable plain = build_class_table({0, 2, 4}, std::nullopt);
  ASSERT_EQ(plain.entries.size(), 5u);
  EXPECT_EQ(plain.entries[0].name, "unknown");
  EXPECT_EQ(plain.entries[1].name, "class 1");
  EXPECT_EQ(plain.entries[4].code, 4);
  EXPECT_EQ(plain.entries[4].colour, default_colour(4));
  EXPECT_TRUE(plain.unnamed.empty());
  EXPECT_NE(default_colour(1), default_colour(2));
  // A class is drawn in the GIS with the colour the report gives it.
  for (std::int32_t k = 1; k <= 10; ++k) EXPECT_EQ(default_colour(k), tools::class_colour(k)) << k;
  EXPECT_NE(default_colour(11), default_colour(12));

  // The legend may name classes no raster holds; codes found but not named
  // are reported.
  const ClassTable named = build_class_table({1, 3}, legend_of("1 #010203 Clay\n5 Rock\n"));
  // Codes 1 and 3 were found and the legend reaches to 5, so the entries run from 1 to 5 and entry
  // 0 is class 1. Classes 2 and 4 are neither found nor named, which leaves 3 as the one unnamed
  // code.
  ASSERT_EQ(named.entries.size(), 5u);
  EXPECT_EQ(named.entries[0].name, "Clay");
  EXPECT_EQ(named.entries[0].colour, (Colour{1, 2, 3, 255}));
  EXPECT_EQ(named.entries[4].name, "Rock");
  EXPECT_EQ(named.unnamed, std::vector<std::int32_t>{3});
}

TEST(FormatAsciiGrid, WritesBlankSeparatedValuesAndTheNoDataValue) {
  const Georeference place{-1000.5, 250000, 12.5, ""};
  const ClassLayer classes{3, 2, {1, 10, std::nullopt, std::nullopt, 0, 11}};
  EXPECT_EQ(format_class_ascii(classes, place),
            "ncols 3\nnrows 2\nxllcorner -1000.5\nyllcorner 250000\ncellsize 12.5\n"
            "NODATA_value -9999\n1 10 -9999\n-9999 0 11\n");
  const ProbabilityLayer probabilities{2, 2, {0.5, 1.0, std::nullopt, 0.0313}};
  EXPECT_EQ(format_probability_ascii(probabilities, {0, 0, 50, ""}),
            "ncols 2\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 50\nNODATA_value -9999\n"
            "0.5000 1.0000\n-9999 0.0313\n");
  const ClassLayer column{1, 2, {7, std::nullopt}};
  // Coordinates are written in their short form, 0.1 and not the longer decimal expansion of the
  // nearest double, and a single column leaves no blank at the line ends.
  EXPECT_EQ(format_class_ascii(column, {0.1, 0.2, 0.3, ""}),
            "ncols 1\nnrows 2\nxllcorner 0.1\nyllcorner 0.2\ncellsize 0.3\nNODATA_value -9999\n"
            "7\n-9999\n");
}

// A grid of several megabytes of text is written a piece at a time and gives
// the same bytes as the whole text.
TEST(FormatAsciiGrid, LargeGridsAreWrittenInPiecesWithTheSameBytes) {
  testing::TempDir dir;
  ClassLayer classes{1500, 1200, {}};
  ProbabilityLayer probabilities{1500, 1200, {}};
  // The periods 97 and 89 do not divide the row of 1500 cells, so the no-data cells shift from row
  // to row, and the codes 0 to 11 vary the text length as well.
  for (std::int32_t i = 0; i < 1500 * 1200; ++i) {
    classes.cells.emplace_back(i % 97 == 0 ? std::nullopt : std::optional<std::int32_t>(i % 12));
    probabilities.cells.emplace_back(i % 89 == 0 ? std::nullopt
                                                 : std::optional<double>((i % 10000) / 1e4));
  }
  const Georeference place{0, 0, 30, ""};
  write_class_ascii(dir / "classes.asc", classes, place);
  write_probability_ascii(dir / "probabilities.asc", probabilities, place);
  // Compared inside EXPECT_TRUE, so that a mismatch does not print megabytes of grid text.
  EXPECT_TRUE(testing::read_file(dir / "classes.asc") == format_class_ascii(classes, place));
  EXPECT_TRUE(testing::read_file(dir / "probabilities.asc") ==
              format_probability_ascii(probabilities, place));
}

}  // namespace
}  // namespace catfield::export_tool
