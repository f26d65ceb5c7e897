// The parts of catfield-import that need no program run: the command line,
// the georeference file, class numbering, the majority rule of coarsening,
// the seeded choice of known cells and the placement of points.
#include <gdal_priv.h>
#include <gdal_rat.h>
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "common/georeference_sidecar.h"
#include "core/limits.h"
#include "core/run_error.h"
#include "import/class_mapping.h"
#include "import/class_raster.h"
#include "import/gdal_support.h"
#include "import/grid_geometry.h"
#include "import/import_options.h"
#include "import/import_run.h"
#include "import/point_source.h"
#include "support/test_support.h"

namespace catfield::import_tool {
namespace {

using catfield::testing::error_of;

// The refused half compares a fragment of each message, so the words around it may change freely.
// The accepted half at the end checks values read from one mixed command line.
TEST(ImportArguments, OptionsThatCannotBeTakenAreRefused) {
  // A pair holds the arguments as typed after the program's name and the text its message must
  // contain. Paths such as a.tif exist nowhere: parsing judges the line without opening files.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases{
      {{}, "no source given: a class raster or a point file"},
      {{"a.tif", "b.tif"}, "more than one source given: \"a.tif\" and \"b.tif\""},
      {{"a.tif", "--window", "1", "2", "3"}, "--window: a value is missing"},
      {{"a.tif", "--window", "5", "0", "1", "9"}, "--window: XMIN YMIN XMAX YMAX with XMIN < XMAX"},
      {{"a.tif", "--window", "0", "0", "1", "nan"}, "--window: \"nan\" is not a number"},
      {{"p.csv", "--extent", "0", "0", "10", "10"}, "--extent needs --cell-size"},
      {{"a.tif", "--known-fraction", "0.5", "--known-mask", "m.tif"},
       "--known-fraction and --known-mask: give one"},
      {{"a.tif", "--known-fraction", "0"},
       "--known-fraction: \"0\" is not a fraction above 0 and at most 1"},
      {{"a.tif", "--seed", "4"}, "--seed is the seed of --known-fraction"},
      {{"a.tif", "--cell-size", "-5"}, "--cell-size: the cell size must be positive"},
      {{"p.csv", "--conflict", "last"},
       "--conflict: \"last\" is not one of first, majority, error"},
      {{"a.tif", "--colour"}, "unknown option \"--colour\""},
  };
  for (const auto& test_case : cases) {
    const std::vector<std::string>& arguments = test_case.first;
    const std::string& message = test_case.second;
    SCOPED_TRACE(message);
    const auto& given = arguments;  // clang++ 14 cannot capture a structured binding
    const std::string error = error_of([&] { parse_import_arguments(given); });
    EXPECT_NE(error.find(message), std::string::npos) << error;
  }
  const ImportOptions options =
      parse_import_arguments({"p.csv", "--cell-size", "25", "--conflict", "first", "--x-field",
                              "east", "--output", "runs/SAMPLES.TXT"});
  EXPECT_EQ(options.cell_size, 25.0);
  EXPECT_EQ(options.conflict, ConflictRule::first);
  EXPECT_EQ(options.x_field, "east");
  EXPECT_EQ(options.output, "runs/SAMPLES.TXT");
  // The names come in a fixed order, not that of the command line, which gave --conflict before
  // --x-field. --cell-size and --output are not listed, because class rasters take them too.
  EXPECT_EQ(options.points_only_given, (std::vector<std::string>{"--x-field", "--conflict"}));
}

// The damaged-entry cases search the formatted text of this value for literal pieces such as
// "rows": 15 or "source_code": 210. Change a number here and the piece must change there too.
tools::RunGeoreference example_georeference() {
  tools::RunGeoreference georeference;
  georeference.samples_file = "SAMPLES.TXT";
  // The quotes in the source, like those in the WKT, must be escaped in the JSON text and come
  // back unescaped.
  georeference.source = "data/land cover \"2020\".tif";
  georeference.columns = 20;
  georeference.rows = 15;
  georeference.x_upper_left = 512012.5;
  georeference.y_upper_left = 0.1 + 0.2;  // a value that needs all 17 digits
  georeference.cell_size = 25.0;
  georeference.crs_wkt = "PROJCRS[\"x\"]";
  // Codes 10 and 210 differ from the class numbers 1 and 2, so mixing up the two fields shows. The
  // second colour, 250 0 9, is #fa0009 in the file.
  georeference.classes = {{1, 10, "Forest", {1, 2, 3, 255}},
                          {2, 210, "Open water", {250, 0, 9, 255}}};
  return georeference;
}

// Formatting and parsing must undo each other. 0.1 + 0.2 is 0.30000000000000004 as a double, so a
// writer that rounds to fewer digits would give back 0.3 and break the equality.
TEST(GeoreferenceFile, ReadsBackExactlyWhatWasWritten) {
  const tools::RunGeoreference written = example_georeference();
  EXPECT_EQ(tools::parse_georeference(tools::format_georeference(written), "G"), written);
}

TEST(GeoreferenceFile, DamagedEntriesAreNamed) {
  const std::string good = tools::format_georeference(example_georeference());
  // Works on a fresh copy of the good text, so that a case carries one damage. The piece must
  // occur in it: find would otherwise return npos, and replace would throw out_of_range. The first
  // occurrence is the one changed.
  const auto replaced = [&](const std::string& from, const std::string& to) {
    std::string text = good;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  // Several cases stay valid JSON and break a rule between entries: class 3 in second place breaks
  // the numbering 1..K, and source code 10 for class 2 collides with class 1.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"{", "G: not a georeference file (JSON): "},
      {replaced("\"cell_size\": 25.0", "\"cell_size\": -1"), "G: \"cell_size\" is not positive"},
      {replaced("\"rows\": 15", "\"rows\": \"15\""), "G: \"rows\" is not a whole number from 1 to"},
      {replaced("\"class\": 2", "\"class\": 3"),
       "G: class entry 2: \"class\" is not 2: classes are listed 1..K in order"},
      {replaced("\"source_code\": 210", "\"source_code\": 10"),
       "G: class entry 2: \"source_code\" repeats the code of class 1"},
      {replaced("\"colour\": \"#fa0009\"", "\"colour\": \"red\""),
       "G: class entry 2: \"colour\" is not written #rrggbb"},
      {replaced("\"crs_wkt\"", "\"crs\""), "G: \"crs_wkt\" is missing"},
  };
  for (const auto& test_case : cases) {
    const std::string& text = test_case.first;
    const std::string& message = test_case.second;
    SCOPED_TRACE(message);
    const auto& given = text;
    const std::string error = error_of([&] { tools::parse_georeference(given, "G"); });
    // Compared as a prefix, because some messages go on with text not fixed here, such as the JSON
    // parser's own words or the upper limit of "rows".
    EXPECT_TRUE(error.starts_with(message)) << error;
  }
}

TEST(ClassMapping, AscendingCodesOrTheLegendsOrderWithNamesFromLegendSourceOrDefault) {
  const std::map<std::int32_t, std::string> source_names{{20, "Grass"}, {30, "Water"}};
  const std::map<std::int32_t, tools::Rgba> source_colours{{30, {0, 0, 255, 255}}};
  // The codes are handed over as 30, 10, 20 and numbered by value, so code 10 becomes class 1. It
  // has neither a source name nor a source colour, which leaves "code 10" and the colour made from
  // its class number.
  const auto ascending =
      map_classes({30, 10, 20}, std::nullopt, "", source_names, source_colours, "S");
  ASSERT_EQ(ascending.size(), 3u);
  EXPECT_EQ(ascending[0], (tools::SourceClass{1, 10, "code 10", tools::class_colour(1)}));
  EXPECT_EQ(ascending[1], (tools::SourceClass{2, 20, "Grass", tools::class_colour(2)}));
  EXPECT_EQ(ascending[2], (tools::SourceClass{3, 30, "Water", {0, 0, 255, 255}}));

  // One text holds the forms a legend may take: a comment, a line with a colour, a blank line, a
  // CR LF line end and lines without a colour.
  std::istringstream legend_text(
      "# order of the legend\n30 #102030 Lake\n\n10 Wood\r\n20 Meadow\n");
  const auto legend = parse_source_legend(legend_text, "L");
  // Only codes 10 and 30 occur, yet the legend's 20 becomes class 3 as well: the legend fixes the
  // numbering. Its "Lake" and #102030 (16, 32, 48) also win over the source's "Water" and blue.
  const auto ordered = map_classes({10, 30}, legend, "L", source_names, source_colours, "S");
  ASSERT_EQ(ordered.size(), 3u);
  EXPECT_EQ(ordered[0], (tools::SourceClass{1, 30, "Lake", {16, 32, 48, 255}}));
  EXPECT_EQ(ordered[1], (tools::SourceClass{2, 10, "Wood", tools::class_colour(2)}));
  EXPECT_EQ(ordered[2], (tools::SourceClass{3, 20, "Meadow", tools::class_colour(3)}));

  // One distinct code more than the limit. Multiples of 5 keep the codes apart from the class
  // numbers, so it is the count of codes that is refused.
  std::set<std::int32_t> many;
  for (std::int32_t code = 1; code <= MAX_CATEGORIES + 1; ++code) many.insert(code * 5);
  EXPECT_TRUE(error_of([&] {
                map_classes(many, std::nullopt, "", {}, {}, "S");
              }).starts_with("S: " + std::to_string(MAX_CATEGORIES + 1) + " classes ("))
      << error_of([&] { map_classes(many, std::nullopt, "", {}, {}, "S"); });
}

// The colour stands between number and name, so a name that itself starts with #, like "#1 field",
// is not taken for a colour when the line is read.
TEST(ClassMapping, RunLegendIsOneLinePerClassInTheExportsLayout) {
  const std::vector<tools::SourceClass> classes{{1, 10, "Forest", {1, 2, 3, 255}},
                                                {2, 210, "#1 field", {4, 5, 6, 255}}};
  EXPECT_EQ(format_run_legend(classes, "SAMPLES.TXT", "lc.tif"),
            "# Classes of SAMPLES.TXT, imported from lc.tif by catfield-import.\n"
            "# class colour name; the class's code in the source: 1 = 10, 2 = 210\n"
            "1 #010203 Forest\n"
            "2 #040506 #1 field\n");
}

// The legend an import wrote, given back as --legend, names the same source
// codes: its lines are numbered by class, its comment gives their codes.
TEST(ClassMapping, TheRunLegendGivenBackAsLegendGivesTheSourceCodes) {
  // The source codes 30, 10, 210 are not in ascending order, so numbering the classes by code
  // instead of by the legend would swap classes 1 and 2.
  const std::vector<tools::SourceClass> classes{{1, 30, "Water", {1, 2, 3, 255}},
                                                {2, 10, "Forest", {4, 5, 6, 255}},
                                                {3, 210, "#1 field", {7, 8, 9, 255}}};
  std::istringstream written(format_run_legend(classes, "SAMPLES.TXT", "lc.tif"));
  const auto legend = parse_source_legend(written, "LEGEND.TXT");
  // The maps of source names and colours are empty here, which leaves the legend as the one place
  // the names and colours can come from.
  const auto again = map_classes({10, 30, 210}, legend, "LEGEND.TXT", {}, {}, "S");
  EXPECT_EQ(again, classes);
  const std::string header =
      "# Classes of SAMPLES.TXT, imported from lc.tif by catfield-import.\n"
      "# class colour name; the class's code in the source: ";
  for (const auto& [codes, lines, message] : {
           std::tuple{"1 = 10, 2 = x", "1 A\n",
                      "L: line 2: a legend written by catfield-import, "
                      "whose list of source codes holds \" 2 = x\""},
           std::tuple{"1 = 10, 1 = 20", "1 A\n", "L: line 2: a legend written by"},
           std::tuple{"1 = 10", "1 A\n2 B\n",
                      "L: line 4: class 2 has no source code in the comment on line 2 of this "
                      "legend written by catfield-import: \"2 B\""},
       }) {
    std::istringstream damaged(header + codes + "\n" + lines);
    const std::string error = error_of([&] { parse_source_legend(damaged, "L"); });
    EXPECT_TRUE(error.starts_with(message)) << error;
  }
}

// A MEM raster of `columns` x `rows` unit cells from (0, rows), no data 0.
struct MemoryRaster {
  std::unique_ptr<GDALDataset, DatasetCloser> dataset;
  MemoryRaster(int columns, int rows, const std::vector<double>& cells) {
    // GDAL finds no driver by name until the drivers are registered, and the next statement uses
    // the driver it gets without a check. Registering again for a later raster does no harm.
    GDALAllRegister();
    dataset.reset(GetGDALDriverManager()->GetDriverByName("MEM")->Create("", columns, rows, 1,
                                                                         GDT_Int32, nullptr));
    // The origin is the upper-left corner and the cell height is negative: with 3 rows the raster
    // runs from y 3 at the top down to y 0.
    std::array<double, 6> transform{0, 1, 0, static_cast<double>(rows), 0, -1};
    dataset->SetGeoTransform(transform.data());
    dataset->GetRasterBand(1)->SetNoDataValue(0);
    // RasterIO takes a non-const buffer even when it writes to the band, hence the copy. It reads
    // columns times rows values from it, so `cells` must hold that many.
    std::vector<double> copy = cells;
    EXPECT_EQ(dataset->GetRasterBand(1)->RasterIO(GF_Write, 0, 0, columns, rows, copy.data(),
                                                  columns, rows, GDT_Float64, 0, 0, nullptr),
              CE_None);
  }
};

TEST(ClassRaster, CoarserCellsTakeTheMajorityTiesToTheLowerCodeOutsideOnlyWhenMost) {
  // Each 2 x 2 block is one cell of the coarse grid; the last column and row
  // are covered in part.
  MemoryRaster source(5, 3,
                      {30, 30, 20, 10, 7,  //
                       30, 10, 20, 10, 7,  //
                       0, 0, 0, 30, 0});
  // Cells of 2 over 5 x 3 unit cells need 3 columns and 2 rows, since a block covered in part
  // still counts. The upper-left corner stays in place, so the grid reaches past the source on the
  // east and south.
  const ClassRaster raster = read_class_raster(*source.dataset, "S", std::nullopt, 2.0);
  EXPECT_EQ(raster.grid.geometry.columns, 3);
  EXPECT_EQ(raster.grid.geometry.rows, 2);
  EXPECT_EQ(raster.grid.geometry.y_top, 3.0);
  // No data needs more than half of the covered cells to win. In the lower middle block it covers
  // one cell and 30 the other, and 30 is kept.
  const std::vector<std::optional<std::int32_t>> expected{
      30,           10, 7,              // 3 of 4; a tie 20/10 to 10; 7 covers two
      std::nullopt, 30, std::nullopt};  // all no data; 30 ties with no data; only no data
  EXPECT_EQ(raster.grid.codes.values(), expected);
  // The mixed cells are the first (30 and 10), the second (20 and 10) and the lower middle one,
  // where 30 lies beside no data. A difference between a code and no data therefore counts as
  // mixed.
  ASSERT_EQ(raster.notes.size(), 1u);
  EXPECT_NE(raster.notes[0].find("; 3 of 6 cells covered mixed codes"), std::string::npos)
      << raster.notes[0];
}

TEST(ClassRaster, NamesFromTheAttributeTableAndColoursFromTheColourTable) {
  MemoryRaster source(2, 1, {10, 210});
  GDALRasterBand* band = source.dataset->GetRasterBand(1);
  GDALDefaultRasterAttributeTable table;
  table.CreateColumn("Value", GFT_Integer, GFU_MinMax);
  table.CreateColumn("Land cover", GFT_String, GFU_Generic);
  table.SetRowCount(2);
  table.SetValue(0, 0, 10);
  table.SetValue(0, 1, "Forest");
  table.SetValue(1, 0, 210);
  // The blanks at the ends must go and the tab must become a space, since a name ends up on one
  // line of the run's legend.
  table.SetValue(1, 1, " Settled\tarea ");
  ASSERT_EQ(band->SetDefaultRAT(&table), CE_None);
  GDALColorTable colours;
  // The alpha of 200 is dropped: the colour comes back as opaque, with 255.
  const GDALColorEntry green{0, 128, 0, 200};
  colours.SetColorEntry(10, &green);
  ASSERT_EQ(band->SetColorTable(&colours), CE_None);
  const ClassRaster raster = read_class_raster(*source.dataset, "S", std::nullopt, std::nullopt);
  EXPECT_EQ(raster.names,
            (std::map<std::int32_t, std::string>{{10, "Forest"}, {210, "Settled area"}}));
  ASSERT_TRUE(raster.colours.contains(10));
  EXPECT_EQ(raster.colours.at(10), (tools::Rgba{0, 128, 0, 255}));
}

// Tables written without usages (a value column of generic use) and
// thematic tables whose rows are the codes (linear binning) name the codes
// too, from the first text column when none has the name usage.
TEST(ClassRaster, NamesFromAttributeTablesWithoutUsagesOrWithRowsAsCodes) {
  // The generic table lists code 3 before code 1 and leaves out code 2. Names must follow the
  // value column, and a code without a row gets no entry.
  MemoryRaster source(3, 1, {1, 2, 3});
  GDALRasterBand* band = source.dataset->GetRasterBand(1);
  GDALDefaultRasterAttributeTable generic;
  generic.CreateColumn("Value", GFT_Integer, GFU_Generic);
  generic.CreateColumn("Soil", GFT_String, GFU_Generic);
  generic.SetRowCount(2);
  generic.SetValue(0, 0, 3);
  generic.SetValue(0, 1, "Ah");
  generic.SetValue(1, 0, 1);
  generic.SetValue(1, 1, "Rd10A");
  GDALDefaultRasterAttributeTable thematic;
  // The count column is the sole integer column of this table and holds 1 in every row. Read as
  // codes, it would give the four names to code 1.
  thematic.CreateColumn("Count", GFT_Integer, GFU_PixelCount);
  thematic.CreateColumn("Class", GFT_String, GFU_Generic);
  thematic.SetRowCount(4);
  // The bins start at 0 and are 1 wide, so row 0 stands for code 0 and row 3 for code 3.
  thematic.SetLinearBinning(0.0, 1.0);
  for (int row = 0; row < 4; ++row) {
    thematic.SetValue(row, 0, 1);
    thematic.SetValue(row, 1, std::string(1, static_cast<char>('a' + row)).c_str());
  }
  for (const auto& [table, names] :
       {std::pair{&generic, std::map<std::int32_t, std::string>{{1, "Rd10A"}, {3, "Ah"}}},
        std::pair{&thematic,
                  std::map<std::int32_t, std::string>{{0, "a"}, {1, "b"}, {2, "c"}, {3, "d"}}}}) {
    // The second pass replaces the table the first one set on the same band. The names expected
    // then include code 0, the no-data value, so names are taken from the table and not from the
    // cells found.
    ASSERT_EQ(band->SetDefaultRAT(table), CE_None);
    const ClassRaster raster = read_class_raster(*source.dataset, "S", std::nullopt, std::nullopt);
    EXPECT_EQ(raster.names, names);
  }
}

TEST(ClassRaster, WindowCutsWholeCellsAndMustOverlap) {
  MemoryRaster source(4, 4, {1, 2, 3, 4, 5, 6, 7, 8, 9, 1, 2, 3, 4, 5, 6, 7});
  // The raster spans 0 to 4 both ways. x 0.5 lies in column 1, and y 1.2 in the third row from the
  // top, and both cells are taken whole. The edges x 2.0 and y 3.0 fall on cell borders and add
  // nothing, which leaves 5, 6 over 9, 1.
  const ClassRaster part =
      read_class_raster(*source.dataset, "S", Extent{0.5, 1.2, 2.0, 3.0}, std::nullopt);
  EXPECT_EQ(part.grid.geometry.columns, 2);
  EXPECT_EQ(part.grid.geometry.rows, 2);
  EXPECT_EQ(part.grid.geometry.x_left, 0.0);
  EXPECT_EQ(part.grid.geometry.y_top, 3.0);
  EXPECT_EQ(part.grid.codes.values(), (std::vector<std::optional<std::int32_t>>{5, 6, 9, 1}));
  EXPECT_EQ(error_of([&] {
              read_class_raster(*source.dataset, "S", Extent{10, 10, 20, 20}, std::nullopt);
            }),
            "S: --window 10 10 20 20 does not overlap the raster, which covers x 0 to 4, y 0 to 4");
  EXPECT_TRUE(error_of([&] {
                read_class_raster(*source.dataset, "S", std::nullopt, 0.5);
              }).starts_with("S: --cell-size 0.5 is finer than the raster's cells"));
}

TEST(KnownCells, TheSameSeedChoosesTheSameCellsOnEveryMachine) {
  // The candidates are the odd cell numbers 1 to 79, so a choice that mistook positions in the
  // list for cell numbers would show up as even numbers.
  std::vector<std::uint32_t> candidates(40);
  for (std::size_t i = 0; i < candidates.size(); ++i)
    candidates[i] = static_cast<std::uint32_t>(2 * i + 1);
  const std::vector<bool> known = choose_known_cells(80, candidates, 0.1, 42);
  std::vector<std::size_t> chosen;
  for (std::size_t i = 0; i < known.size(); ++i) {
    if (known[i]) chosen.push_back(i);
  }
  // A fraction of 0.1 of 40 candidates is 4 cells. The numbers are fixed here because a change in
  // the generator or in the order of the draws would give users other known cells for the seed
  // they already use.
  EXPECT_EQ(chosen, (std::vector<std::size_t>{13, 23, 43, 67}));
  EXPECT_EQ(choose_known_cells(80, candidates, 0.1, 42), known);
  EXPECT_NE(choose_known_cells(80, candidates, 0.1, 43), known);
  const std::vector<bool> all = choose_known_cells(80, candidates, 1.0, 1);
  EXPECT_EQ(std::count(all.begin(), all.end(), true), 40);
}

TEST(FittingCellSize, SmallestMultipleOrRoundNumberThatFits) {
  // (width, height, unit, most cells) -> cell size
  const std::vector<std::tuple<double, double, double, std::int64_t, double>> cases{
      {1000, 1000, 10, 2500, 20},       // 50 x 50 cells
      {1000, 1000, 10, 2499, 30},       // 20 leaves one cell too many
      {1000, 1000, 10, 1'000'000, 20},  // a multiple is at least twice the unit
      {1000, 10, 1, 10, 100},          {1000, 1000, 0, 2500, 20}, {1000, 1000, 0, 2000, 25},
      {1000, 1000, 0, 1500, 50},       {3.3, 1, 0, 100, 0.2},
  };
  // For 1000 x 10 with unit 1 and at most 10 cells, 99 would need 11 columns and 100 needs 10.
  // With unit 0 the sizes are round numbers: 30 would fit within 1500 cells, but the step after 25
  // is 50.
  for (const auto& [width, height, unit, most, size] : cases) {
    EXPECT_EQ(fitting_cell_size(width, height, unit, most), size)
        << width << " x " << height << " unit " << unit << " most " << most;
  }
}

TEST(RunMemory, GridTooLargeForTheMemoryIsRefusedWithACellSizeThatFits) {
  GridGeometry grid;
  grid.columns = 4000;
  grid.rows = 3000;
  grid.cell_size = 10;
  // With no figure for the available memory, the same grid passes without a refusal.
  EXPECT_NO_THROW(check_run_memory(grid, 3, std::nullopt, "S", 10, ""));
  for (const std::int32_t class_count : {1, 98}) {
    const std::string error = error_of(
        [&] { check_run_memory(grid, class_count, std::uint64_t{1} << 20, "S", 10, "!"); });
    EXPECT_TRUE(error.starts_with("S: a run of the simulator on 4000 x 3000 cells needs about "))
        << error;
    EXPECT_NE(error.find(" of memory, but only 1 MB is available: give --cell-size "),
              std::string::npos)
        << error;
    // The last argument is the caller's own ending. It must follow the advice directly, which the
    // "!" makes visible.
    EXPECT_TRUE(error.ends_with(" cells)!")) << error;
  }
  // 12 million cells: the import holds a byte a cell for the codes read and
  // four for the cells with a class, far less than a run.
  const std::uint64_t import = import_peak_bytes(grid.cell_count());
  EXPECT_EQ(import, 12000000u * 6u);
  EXPECT_NO_THROW(check_run_memory(grid, 1, std::uint64_t{400} << 20, "S", 10, ""));
}

// Features are numbered from 1 in the order given, and y is 0.5 throughout, the middle of a
// one-row grid whose top is at 1.
PointSet points_of(std::vector<std::pair<double, std::int32_t>> xs_and_codes) {
  PointSet set;
  std::int64_t feature = 1;
  for (const auto& [x, code] : xs_and_codes) set.points.push_back({x, 0.5, code, feature++});
  return set;
}

TEST(PlacePoints, SharedCellsFollowTheRuleAndOutsidePointsAreKept) {
  GridGeometry grid;
  grid.columns = 3;
  grid.rows = 1;
  grid.y_top = 1;
  grid.cell_size = 1;
  // Cell 1: 20, 10, 10; cell 2: 5, 7 (a tie); x 3 lies on the grid's east edge.
  const PointSet points =
      points_of({{0.1, 20}, {0.5, 10}, {0.9, 10}, {1.2, 5}, {1.8, 7}, {3.0, 1}, {-0.1, 2}});
  // In cell 1 `first` keeps 20, while `majority` takes 10 with two points against one. In cell 2
  // both give 5, as a tie goes to the class met first.
  const std::vector<std::tuple<ConflictRule, std::vector<std::optional<std::int32_t>>>> cases{
      {ConflictRule::first, {20, 5, std::nullopt}},
      {ConflictRule::majority, {10, 5, std::nullopt}},
  };
  for (const auto& [rule, codes] : cases) {
    const PlacedPoints placed = place_points(points, grid, rule, "P");
    EXPECT_EQ(placed.grid.codes.values(), codes);
    ASSERT_EQ(placed.outside.size(), 2u);
    // Feature 6 sits at x 3.0, the east edge. A cell owns its left edge but not its right one, so
    // the point is outside, like feature 7 at -0.1.
    EXPECT_EQ(placed.outside[0].feature, 6);
    EXPECT_EQ(placed.outside[1].feature, 7);
    ASSERT_EQ(placed.shared.size(), 2u);
    EXPECT_TRUE(placed.shared[0].differ);
  }
  // Cells are counted from 1 as (column, row) and shown with their centre. The features of a cell
  // are listed in input order with their codes, so the user can find them in the source.
  EXPECT_EQ(error_of([&] { place_points(points, grid, ConflictRule::error, "P"); }),
            "P: 2 cells hold points of different classes (feature (class)): cell (1, 1) at 0.5 "
            "0.5: features 1 (20), 2 (10), 3 (10); cell (2, 1) at 1.5 0.5: features 4 (5), 5 "
            "(7); choose --conflict first or majority, or a finer --cell-size");
  // Points of one class sharing a cell are reported but are no conflict.
  EXPECT_NO_THROW(place_points(points_of({{0.2, 4}, {0.4, 4}}), grid, ConflictRule::error, "P"));
}

}  // namespace
}  // namespace catfield::import_tool
