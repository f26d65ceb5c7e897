// End-to-end tests of catfield-export: each exported file is opened again
// with GDAL and compared, cell by cell, with the raster text the simulator
// wrote, together with its size, geotransform, no-data value, colours and
// class names.
#include <gdal_priv.h>
#include <gdal_rat.h>
#include <gtest/gtest.h>
#include <ogr_spatialref.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/georeference_sidecar.h"
#include "core/run_error.h"
#include "export/class_table.h"
#include "export/export_options.h"
#include "export/export_run.h"
#include "export/geotiff_file.h"
#include "output/file_placement.h"
#include "support/test_support.h"

namespace catfield::export_tool {
namespace {

namespace fs = std::filesystem;
using catfield::testing::read_file;
using catfield::testing::TempDir;
using catfield::testing::write_file;

constexpr double OUT = -9999.0;  // no data in Float32 and ASCII outputs
// No data in Byte GeoTIFFs of class codes. A raster holding a code that a Byte has no room for,
// such as -2, is written as Int16 with -9999 instead.
constexpr double BYTE_OUT = 255.0;

// The directory comes from the build as a macro. Tests read fixtures in place but send outputs
// elsewhere, through copy_fixture or an output directory of their own.
fs::path fixture(const std::string& name) {
  return fs::path(CATFIELD_EXPORT_DATA_DIR) / name;
}

// A copy of a fixture run directory, so that outputs land in scratch space.
fs::path copy_fixture(const TempDir& dir, const std::string& name) {
  const fs::path copy = dir / name;
  fs::copy(fixture(name), copy, fs::copy_options::recursive);
  return copy;
}

struct RatRow {
  int value = 0;
  std::string name;
  std::array<int, 4> rgba{};
  friend bool operator==(const RatRow&, const RatRow&) = default;
};

// What GDAL sees in a raster file.
struct GdalView {
  int columns = 0;
  int rows = 0;
  GDALDataType type = GDT_Unknown;
  // In GDAL's order, for a north-up raster: x of the left edge, cell width, 0, y of the top edge,
  // 0, and the cell height, negative because rows run downwards.
  std::array<double, 6> transform{};
  // Empty when the band declares no no-data value, which a plain number could not tell apart from
  // a declared 0.
  std::optional<double> nodata;
  std::vector<double> cells;  // row by row from the top
  std::vector<std::array<int, 4>> colours;
  std::vector<std::string> category_names;
  std::vector<RatRow> attribute_rows;
  std::string compression;
  int block_columns = 0;
  int block_rows = 0;
  std::string wkt;
  std::string band_description;
  std::vector<std::string> band_metadata;  // "KEY=value", GDAL's order
};

// Copies what the tests look at from the dataset and its first band into a plain value, with cells
// widened to doubles whatever their type. If the file does not open, the test is marked failed and
// goes on with an empty view, so tests that index into the vectors assert their sizes first.
GdalView open_with_gdal(const fs::path& path) {
  // GDAL opens nothing until its drivers are registered. This runs for each file opened, so
  // start_gdal has to bear repeated calls.
  start_gdal();
  GdalView view;
  auto* dataset = static_cast<GDALDataset*>(GDALOpen(path.c_str(), GA_ReadOnly));
  if (dataset == nullptr) {
    ADD_FAILURE() << "GDAL cannot open " << path;
    return view;
  }
  view.columns = dataset->GetRasterXSize();
  view.rows = dataset->GetRasterYSize();
  // The return value is not needed: for a raster without a geotransform GDAL fills in 0, 1, 0, 0,
  // 0, 1, which no expected transform here equals.
  dataset->GetGeoTransform(view.transform.data());
  // Strings, lists and tables that GDAL hands out belong to the dataset. They are copied here
  // before GDALClose, and a null pointer, which GDAL returns for an absent item, is skipped
  // because a std::string cannot be built from it.
  if (const char* wkt = dataset->GetProjectionRef()) view.wkt = wkt;
  if (const char* compression = dataset->GetMetadataItem("COMPRESSION", "IMAGE_STRUCTURE")) {
    view.compression = compression;
  }
  GDALRasterBand* band = dataset->GetRasterBand(1);
  view.type = band->GetRasterDataType();
  view.band_description = band->GetDescription();
  if (char** items = band->GetMetadata()) {
    for (char** item = items; *item != nullptr; ++item) view.band_metadata.emplace_back(*item);
  }
  // The flag tells whether a no-data value is declared; the returned number alone does not, since
  // GDAL returns a number in either case.
  int has_nodata = 0;
  const double nodata = band->GetNoDataValue(&has_nodata);
  if (has_nodata) view.nodata = nodata;
  band->GetBlockSize(&view.block_columns, &view.block_rows);
  view.cells.resize(static_cast<std::size_t>(view.columns) * static_cast<std::size_t>(view.rows));
  // Reads the whole band in one call at its own size, so no resampling takes place, and the two
  // zero spacings mean tightly packed rows. Byte, Int16, Int32 and Float32 values fit a double
  // exactly, so later comparisons can be exact.
  EXPECT_EQ(band->RasterIO(GF_Read, 0, 0, view.columns, view.rows, view.cells.data(), view.columns,
                           view.rows, GDT_Float64, 0, 0, nullptr),
            CE_None);
  // The position in the colour table is the class code, so colours[10] belongs to class 10. The
  // category names below work the same way.
  if (const GDALColorTable* colours = band->GetColorTable()) {
    for (int i = 0; i < colours->GetColorEntryCount(); ++i) {
      const GDALColorEntry* entry = colours->GetColorEntry(i);
      view.colours.push_back({entry->c1, entry->c2, entry->c3, entry->c4});
    }
  }
  if (char** names = band->GetCategoryNames()) {
    for (char** name = names; *name != nullptr; ++name) view.category_names.emplace_back(*name);
  }
  // The columns are found by their usage and not by position, so the test holds however the table
  // orders them. GFU_MinMax marks the column with the class code itself.
  if (const GDALRasterAttributeTable* table = band->GetDefaultRAT()) {
    const std::array<GDALRATFieldUsage, 6> usages{GFU_MinMax, GFU_Name, GFU_Red,
                                                  GFU_Green,  GFU_Blue, GFU_Alpha};
    std::array<int, 6> columns{};
    for (std::size_t i = 0; i < usages.size(); ++i) columns[i] = table->GetColOfUsage(usages[i]);
    for (int row = 0; row < table->GetRowCount(); ++row) {
      view.attribute_rows.push_back(
          {table->GetValueAsInt(row, columns[0]),
           table->GetValueAsString(row, columns[1]),
           {table->GetValueAsInt(row, columns[2]), table->GetValueAsInt(row, columns[3]),
            table->GetValueAsInt(row, columns[4]), table->GetValueAsInt(row, columns[5])}});
    }
  }
  GDALClose(dataset);
  return view;
}

// The probabilities as a GeoTIFF or ASCII grid holds them: 4-byte floats.
std::vector<double> as_floats(const std::vector<double>& values) {
  // The text .3333 read as a double differs from the nearest float widened back to a double, so
  // expected probabilities are narrowed first; .5 and 1 come through unchanged.
  std::vector<double> floats;
  for (const double value : values)
    floats.push_back(static_cast<double>(static_cast<float>(value)));
  return floats;
}

// The export is told the lower left corner while GDAL gives the top left, so the height of the
// grid is added: y 0 with 3 rows of 50 gives a top edge of 150, and rows then step by -50.
std::array<double, 6> north_up(double x, double y_lower, double size, int rows) {
  return {x, size, 0.0, y_lower + size * rows, 0.0, -size};
}

// Formats are set by exclusion: "ascii" turns GeoTIFF off, "gtiff" turns ASCII off, and "both"
// leaves both on. The output directory stays unset, and the files then go to a gis folder beside
// the rasters.
ExportOptions options_for(const fs::path& input, const std::string& format = "both") {
  ExportOptions options;
  options.input = input;
  options.write_geotiff = format != "ascii";
  options.write_ascii = format != "gtiff";
  return options;
}

// Runs an export in-process; returns the warnings it wrote.
std::string export_rasters(const ExportOptions& options) {
  std::ostringstream out;
  std::ostringstream warnings;
  run_export(options, out, warnings);
  return warnings.str();
}

// Runs an export in-process; returns the lines it wrote on its output.
std::vector<std::string> export_lines(const ExportOptions& options) {
  std::ostringstream out;
  std::ostringstream warnings;
  run_export(options, out, warnings);
  std::vector<std::string> lines;
  std::istringstream text(out.str());
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  return lines;
}

// Gives the message of a failed export, or NO_ERROR_THROWN when it went through. Warnings are lost
// on the way, so tests of warnings call export_rasters themselves.
std::string run_error_of(const ExportOptions& options) {
  return testing::error_of([&] { export_rasters(options); });
}

// The colour table of a Byte GeoTIFF as GDAL reads it back from the side
// file: one entry per code from 0 to the largest class, codes without a
// class (here 0) transparent.
std::vector<std::array<int, 4>> default_colours_through(int largest) {
  // One entry more than the largest code, because code 0 takes the first place: 11 classes give 12
  // entries, with the zero alpha of entry 0 kept from the fill.
  std::vector<std::array<int, 4>> colours(static_cast<std::size_t>(largest) + 1, {0, 0, 0, 0});
  for (int code = 1; code <= largest; ++code) {
    const Colour colour = default_colour(code);
    colours[static_cast<std::size_t>(code)] = {colour.red, colour.green, colour.blue, 255};
  }
  return colours;
}

// Cells of the run_small fixture (4 columns, 3 rows); cells (1,1), (2,1) and
// (1,2) are outside the study area in its SAMPLES.TXT.
const std::vector<double> REALIZ01_CELLS{BYTE_OUT, BYTE_OUT, 1, 10, BYTE_OUT, 11,
                                         10,       2,        1, 10, 11,       3};
// In row order, so cell (column, row) is at (row - 1) * 4 + column - 1. The raster text holds 0 at
// the outside cells 0, 1 and 4 just as at cell 7, where class 1 truly has probability 0;
// SAMPLES.TXT is what tells them apart.
const std::vector<double> PROBAB01_VALUES{0, 0, 1, .5, 0, .25, .0313, 0, 1, .6667, .3333, 0};
const std::vector<double> MAXPROB_VALUES{0, 0, 1, .5, 0, .5, .5, 1, 1, .6667, .3333, 1};
// The outside cells hold class 1 here, the same as true results such as cell 2, so these also need
// the sample raster to become no data.
const std::vector<double> OPCON_CELLS{1, 1, 1, 10, 1, 11, 10, 2, 1, 10, 11, 3};

std::vector<double> masked(std::vector<double> cells, double nodata) {
  // Cells (1,1), (2,1) and (1,2) of a grid of 4 columns: the last one is (2 - 1) * 4 + 0 = 4. The
  // vector is taken by value, so the shared constants keep their cells.
  for (const std::size_t outside : {0u, 1u, 4u}) cells[outside] = nodata;
  return cells;
}

// Turns cells expected from a Byte GeoTIFF into those of the ASCII grid, from 255 to -9999. It
// replaces each cell equal to the marker, so the marker must not also be a code of the raster.
std::vector<double> with_nodata(std::vector<double> cells, double from, double to) {
  for (double& cell : cells) {
    if (cell == from) cell = to;
  }
  return cells;
}

// The six header lines the simulator writes for `columns` by `rows` cells: a
// count too wide for its four characters is written as asterisks.
std::string header_text(int columns, int rows) {
  // A count is right-aligned in four characters straight after the word, so 3 follows three blanks
  // and 10000 gives "ncols****". In the second case the reader has to take the count from the rows
  // themselves.
  const auto count = [](int value) {
    char field[16];
    std::snprintf(field, sizeof field, "%4d", value);
    return value < 10000 ? std::string(field) : std::string("****");
  };
  return "ncols" + count(columns) + "\r\nnrows" + count(rows) +
         "\r\nxllcorner   0\r\nyllcorner   0\r\ncellsize  50\r\nNODATA_value   -9999\r\n";
}

TEST(ExportRun, ClassRastersKeepEveryCodeWithColoursAndNames) {
  const TempDir dir;
  const fs::path run = copy_fixture(dir, "run_small");
  export_rasters(options_for(run));

  const GdalView tiff = open_with_gdal(run / "gis" / "REALIZ01.tif");
  EXPECT_EQ(tiff.columns, 4);
  EXPECT_EQ(tiff.rows, 3);
  EXPECT_EQ(tiff.type, GDT_Byte);
  EXPECT_EQ(tiff.nodata, BYTE_OUT);
  EXPECT_EQ(tiff.transform, north_up(0, 0, 50, 3));
  EXPECT_EQ(tiff.cells, REALIZ01_CELLS);
  EXPECT_EQ(tiff.compression, "DEFLATE");
  EXPECT_EQ(tiff.colours, default_colours_through(11));
  // Category names are indexed by code, so they start with an empty name for 0, while the
  // attribute table has rows for real classes alone: 12 names but 11 rows. Codes 4 to 9 are listed
  // though REALIZ01 holds none of them, because the table runs up to the largest code.
  std::vector<std::string> names{""};
  std::vector<RatRow> rows;
  for (int code = 1; code <= 11; ++code) {
    names.push_back("class " + std::to_string(code));
    const Colour c = default_colour(code);
    rows.push_back({code, names.back(), {c.red, c.green, c.blue, c.alpha}});
  }
  EXPECT_EQ(tiff.category_names, names);
  EXPECT_EQ(tiff.attribute_rows, rows);

  const GdalView ascii = open_with_gdal(run / "gis" / "REALIZ01.asc");
  EXPECT_EQ(ascii.columns, 4);
  EXPECT_EQ(ascii.rows, 3);
  // GDAL takes the type of an ASCII grid from its text: whole numbers read as Int32, and values
  // with a decimal point, as in the probability grids, as Float32.
  EXPECT_EQ(ascii.type, GDT_Int32);
  EXPECT_EQ(ascii.nodata, OUT);
  EXPECT_EQ(ascii.transform, north_up(0, 0, 50, 3));
  EXPECT_EQ(ascii.cells, with_nodata(REALIZ01_CELLS, BYTE_OUT, OUT));

  // Every class raster of the run shares the one colour table.
  EXPECT_EQ(open_with_gdal(run / "gis" / "REALIZ02.tif").colours, default_colours_through(11));
}

TEST(ExportRun, SampleRasterMarksTheCellsOutsideInProbabilitiesAndMostProbableClass) {
  const TempDir dir;
  const fs::path run = copy_fixture(dir, "run_small");
  EXPECT_EQ(export_rasters(options_for(run)), "");

  for (const auto& [name, values] :
       {std::pair{"PROBAB01", PROBAB01_VALUES}, std::pair{"maxprob", MAXPROB_VALUES}}) {
    const std::vector<double> expected = masked(as_floats(values), OUT);
    const GdalView tiff = open_with_gdal(run / "gis" / (std::string(name) + ".tif"));
    EXPECT_EQ(tiff.type, GDT_Float32) << name;
    EXPECT_EQ(tiff.nodata, OUT) << name;
    EXPECT_EQ(tiff.transform, north_up(0, 0, 50, 3)) << name;
    EXPECT_EQ(tiff.cells, expected) << name;
    const GdalView ascii = open_with_gdal(run / "gis" / (std::string(name) + ".asc"));
    EXPECT_EQ(ascii.type, GDT_Float32) << name;
    EXPECT_EQ(ascii.nodata, OUT) << name;
    EXPECT_EQ(ascii.cells, expected) << name;
  }
  // OPCON is a class raster but, unlike a realization, has a class at the outside cells, so it is
  // masked like the probabilities, with 255 in the Byte file.
  EXPECT_EQ(open_with_gdal(run / "gis" / "OPCON.tif").cells, masked(OPCON_CELLS, BYTE_OUT));
  EXPECT_EQ(open_with_gdal(run / "gis" / "OPCON.asc").cells, masked(OPCON_CELLS, OUT));
  // A realization shows the outside cells itself, as "**".
  EXPECT_EQ(open_with_gdal(run / "gis" / "REALIZ01.tif").cells, REALIZ01_CELLS);
}

// The files are copies of the simulation's rasters under the kriged names, so the expected cells
// are known. The export has to tell from the names alone that KRIGED holds classes and that
// KRIGEDMAX and KRIGEDP01 hold probabilities.
TEST(ExportRun, TakesTheKrigedMapLikeTheSimulationsRasters) {
  const TempDir dir;
  const fs::path run = copy_fixture(dir, "run_small");
  // The kriged class raster shows the cells outside as "**", as a
  // realization does; its probabilities hold 0 there.
  fs::copy_file(run / "REALIZ01.TXT", run / "KRIGED.TXT");
  fs::copy_file(run / "maxprob.TXT", run / "KRIGEDMAX.TXT");
  fs::copy_file(run / "PROBAB01.TXT", run / "KRIGEDP01.TXT");
  EXPECT_EQ(export_rasters(options_for(run)), "");
  const GdalView classes = open_with_gdal(run / "gis" / "KRIGED.tif");
  EXPECT_EQ(classes.type, GDT_Byte);
  EXPECT_EQ(classes.cells, REALIZ01_CELLS);
  EXPECT_EQ(open_with_gdal(run / "gis" / "KRIGEDMAX.tif").cells,
            masked(as_floats(MAXPROB_VALUES), OUT));
  EXPECT_EQ(open_with_gdal(run / "gis" / "KRIGEDP01.asc").cells,
            masked(as_floats(PROBAB01_VALUES), OUT));
}

TEST(ExportRun, WithoutSampleRasterZerosStayZerosAndAWarningSaysSo) {
  const TempDir dir;
  const fs::path run = copy_fixture(dir, "run_small");
  fs::remove(run / "SAMPLES.TXT");
  const std::string warnings = export_rasters(options_for(run, "gtiff"));
  EXPECT_NE(warnings.find("no sample raster"), std::string::npos) << warnings;
  // Nothing marks the outside cells now: the zeros and the class 1 of OPCON at those places go out
  // as if they were results, which is why the warning is required.
  EXPECT_EQ(open_with_gdal(run / "gis" / "PROBAB01.tif").cells, as_floats(PROBAB01_VALUES));
  EXPECT_EQ(open_with_gdal(run / "gis" / "maxprob.tif").cells, as_floats(MAXPROB_VALUES));
  EXPECT_EQ(open_with_gdal(run / "gis" / "OPCON.tif").cells, OPCON_CELLS);
  EXPECT_FALSE(fs::exists(run / "gis" / "REALIZ01.asc"));
}

TEST(ExportRun, CellsBeyondASmallerSampleRasterAreNoDataInEveryRaster) {
  const TempDir dir;
  const fs::path run = copy_fixture(dir, "run_small");
  // Three columns only: column 4 lies beyond it, and the simulator never
  // simulates a cell there (0 in a realization, probability 0, class 1).
  write_file(run / "SAMPLES.TXT", "3 3\r\n0 0\r\n0 -9999 -9999\r\n0 0 0\r\n0 0 -9999\r\n");
  const std::string warnings = export_rasters(options_for(run, "both"));
  EXPECT_NE(warnings.find("maxprob.TXT has 4 x 3 cells, the sample raster 3 x 3: the cells beyond "
                          "the sample raster were never simulated and are exported as no data"),
            std::string::npos)
      << warnings;
  const auto without = [](std::vector<double> cells, double nodata) {
    // Positions in the grid of 4 columns. The sample raster marks (2,1), (3,1) and (3,3), which
    // are 1, 2 and 10; column 4, beyond it, adds 3, 7 and 11.
    for (const std::size_t no_result : {1u, 2u, 3u, 7u, 10u, 11u}) cells[no_result] = nodata;
    return cells;
  };
  EXPECT_EQ(open_with_gdal(run / "gis" / "maxprob.tif").cells,
            without(as_floats(MAXPROB_VALUES), OUT));
  EXPECT_EQ(open_with_gdal(run / "gis" / "maxprob.asc").cells,
            without(as_floats(MAXPROB_VALUES), OUT));
  EXPECT_EQ(open_with_gdal(run / "gis" / "PROBAB01.tif").cells,
            without(as_floats(PROBAB01_VALUES), OUT));
  EXPECT_EQ(open_with_gdal(run / "gis" / "OPCON.tif").cells, without(OPCON_CELLS, BYTE_OUT));
  EXPECT_EQ(open_with_gdal(run / "gis" / "OPCON.asc").cells, without(OPCON_CELLS, OUT));
  // A realization combines two sources: the cells without a result by the sample raster, and its
  // own "**" at 0, 1 and 4, of which 1 is already in the first set.
  std::vector<double> realization = without(REALIZ01_CELLS, BYTE_OUT);
  realization[0] = BYTE_OUT;  // "**" in the file itself
  realization[4] = BYTE_OUT;
  EXPECT_EQ(open_with_gdal(run / "gis" / "REALIZ01.tif").cells, realization);
}

// A real run on an 80 x 60 grid whose sample raster is 60 x 45: the band
// beyond the sample raster holds no result in any exported raster, and the
// code 0 the realizations hold there never becomes a class.
TEST(ExportRun, BandBeyondTheSampleRasterOfARealRunIsNoData) {
  const TempDir dir;
  // The parameters give a grid of 80 x 60 and the sample raster, written next, 60 x 45, so 20
  // columns at the right and 15 rows at the bottom lie beyond it.
  std::string parameters = "2 12345 2\n80 60\n2 2\n0.6 0.4\n";
  parameters += "1\n0.8 0.2\n0.3 0.7\n2\n0.7 0.3\n0.45 0.55\n";
  write_file(dir / "PARAMETERS.TXT", parameters);
  std::string samples = "60 45\n0 0\n";
  for (int row = 1; row <= 45; ++row) {
    for (int column = 1; column <= 60; ++column) {
      // Scatters about one sample in 23 cells, of class 1 or 2 by the parity of column plus row:
      // (1,3) gives 7 + 39 = 46, a multiple of 23, and so class 1. Cell (1,1) is written as -9999
      // instead, the single cell outside the study area.
      const int code = (column * 7 + row * 13) % 23 == 0 ? 1 + (column + row) % 2 : 0;
      samples += std::to_string(column == 1 && row == 1 ? -9999 : code) + " ";
    }
    samples += "\n";
  }
  write_file(dir / "SAMPLES.TXT", samples);
  catfield::testing::RunOptions simulator;
  simulator.arguments = {"--threads", "1"};
  ASSERT_EQ(catfield::testing::run_program(dir.path(), simulator).exit_status, 0);
  export_rasters(options_for(dir.path(), "both"));

  for (const std::string stem : {"REALIZ01", "REALIZ02", "OPCON", "PROBAB01", "maxprob"}) {
    for (const std::string extension : {".tif", ".asc"}) {
      const GdalView view = open_with_gdal(dir / "gis" / (stem + extension));
      // The size and the presence of a no-data value are asserted before the loops, which index
      // into the cells and read through the optional.
      ASSERT_EQ(view.columns, 80);
      ASSERT_EQ(view.rows, 60);
      ASSERT_TRUE(view.nodata.has_value());
      for (int row = 1; row <= 60; ++row) {
        for (int column = 1; column <= 80; ++column) {
          const double cell = view.cells[static_cast<std::size_t>((row - 1) * 80 + column - 1)];
          const bool beyond = column > 60 || row > 45;
          const bool no_result = beyond || (column == 1 && row == 1);
          if (no_result) {
            ASSERT_EQ(cell, *view.nodata) << stem << extension << " " << column << "," << row;
          } else {
            // The other half of the check: a cell inside must have a result, so an export that
            // blanked the whole raster would fail too.
            ASSERT_NE(cell, *view.nodata) << stem << extension << " " << column << "," << row;
          }
        }
      }
    }
  }
  // No class 0 in the shared class table.
  EXPECT_EQ(open_with_gdal(dir / "gis" / "OPCON.tif").attribute_rows.size(), 2u);
}

TEST(ExportRun, NegativeCodeGivesInt16WithTheNamesInTheAttributeTable) {
  const TempDir dir;
  // After the two leading blanks each cell takes two characters: "-2", "**" and " 1". A minus sign
  // therefore leaves room for just one digit.
  write_file(dir / "REALIZ01.TXT", header_text(3, 1) + "  -2** 1\r\n");
  export_rasters(options_for(dir / "REALIZ01.TXT"));
  const GdalView tiff = open_with_gdal(dir / "gis" / "REALIZ01.tif");
  // A Byte has no place for -2, so the raster moves to Int16 and no data becomes -9999.
  EXPECT_EQ(tiff.type, GDT_Int16);
  EXPECT_EQ(tiff.nodata, OUT);
  EXPECT_EQ(tiff.cells, (std::vector<double>{-2, OUT, 1}));
  // The negative code gets a row but the gap up to 1 is not filled, so the rows are -2 and 1.
  // Colour tables and category names are indexed from 0 and cannot hold -2, hence the look at the
  // attribute table.
  ASSERT_EQ(tiff.attribute_rows.size(), 2u);
  EXPECT_EQ(tiff.attribute_rows[0].value, -2);
  EXPECT_EQ(tiff.attribute_rows[1].name, "class 1");
  EXPECT_EQ(open_with_gdal(dir / "gis" / "REALIZ01.asc").cells, (std::vector<double>{-2, OUT, 1}));
}

// A source code equal to the usual no-data value stays a class: no data is
// then written as another value, and the warning says which.
TEST(ExportRun, ASourceCodeOfMinus9999IsNeverTakenForNoData) {
  const TempDir dir;
  // The raster holds the class numbers 1, none and 3; the georeference beside it gives the source
  // codes written in their place.
  write_file(dir / "REALIZ01.TXT", header_text(3, 1) + "   1** 3\r\n");
  tools::RunGeoreference run;
  run.samples_file = "SAMPLES.TXT";
  run.source = "map.tif";
  run.columns = 3;
  run.rows = 1;
  run.cell_size = 10;
  for (const std::int32_t source_code : {-9999, 1, 2}) {
    // Numbers the classes from 1 in list order, so 1, 2 and 3 stand for the source codes -9999, 1
    // and 2.
    const auto k = static_cast<std::int32_t>(run.classes.size()) + 1;
    run.classes.push_back({k, source_code, "code " + std::to_string(source_code), {}});
  }
  write_file(dir / "GEOREFERENCE.json", tools::format_georeference(run));
  const std::string warnings = export_rasters(options_for(dir / "REALIZ01.TXT"));
  EXPECT_NE(warnings.find("a class is written with the code -9999, so the class rasters mark no "
                          "data with -32768 instead"),
            std::string::npos)
      << warnings;
  for (const char* name : {"REALIZ01.tif", "REALIZ01.asc"}) {
    SCOPED_TRACE(name);
    const GdalView view = open_with_gdal(dir / "gis" / name);
    EXPECT_EQ(view.nodata, -32768.0);
    // Class 1 goes out as -9999 and class 3 as 2, while the "**" between them takes -32768, the
    // lowest value of Int16. With -9999 as the marker the first cell would be lost among the no
    // data.
    EXPECT_EQ(view.cells, (std::vector<double>{-9999, -32768, 2}));
  }
}

TEST(ExportRun, OneColumnFilePlacedWhereTheUserSays) {
  const TempDir dir;
  const fs::path out = dir / "out";
  fs::create_directory(out);
  // The fixture is read in place and not copied, so the output directory set below has to lead out
  // of the source tree.
  ExportOptions options = options_for(fixture("one_column/REALIZ07.TXT"));
  options.x_lower_left = 500000.0;
  options.y_lower_left = 4100000.5;
  options.cell_size = 25.0;
  options.crs = "EPSG:32633";
  // An output directory named through a link is the user's choice: followed.
  fs::create_directory_symlink(out, dir / "gis");
  options.output_dir = dir / "gis";
  export_rasters(options);

  // The systems are compared with IsSame and not as text, because a GeoTIFF and a .prj file can
  // bring back different spellings of the same one.
  OGRSpatialReference utm;
  ASSERT_EQ(utm.importFromEPSG(32633), OGRERR_NONE);
  const std::vector<double> cells{BYTE_OUT, 10, 11, 1};
  for (const std::string name : {"REALIZ07.tif", "REALIZ07.asc"}) {
    const GdalView view = open_with_gdal(out / name);
    EXPECT_EQ(view.columns, 1) << name;
    EXPECT_EQ(view.rows, 4) << name;
    EXPECT_EQ(view.transform, north_up(500000.0, 4100000.5, 25.0, 4)) << name;
    EXPECT_EQ(view.cells, name.ends_with(".tif") ? cells : with_nodata(cells, BYTE_OUT, OUT))
        << name;
    OGRSpatialReference found;
    ASSERT_EQ(found.importFromWkt(view.wkt.c_str()), OGRERR_NONE) << name << ": " << view.wkt;
    EXPECT_TRUE(found.IsSame(&utm)) << name << ": " << view.wkt;
  }
  // An ASCII grid has no room for a coordinate system, so it travels in this side file, found by
  // GDAL through the shared stem.
  EXPECT_TRUE(fs::exists(out / "REALIZ07.prj"));
  // The fixture's own directory is left as it was.
  EXPECT_EQ(fs::directory_iterator(fixture("one_column"))->path().filename(), "REALIZ07.TXT");
}

// A class raster text in the simulator's layout, cell (column, row) from `code`.
std::string class_raster_text(int columns, int rows,
                              const std::function<std::optional<int>(int, int)>& code) {
  // A row is two blanks, then two characters per cell with nothing between, so 10 beside 11 reads
  // "1011" and can be split by position alone.
  std::string text = header_text(columns, rows);
  for (int row = 1; row <= rows; ++row) {
    text += "  ";
    for (int column = 1; column <= columns; ++column) {
      const auto value = code(column, row);
      char field[8];
      std::snprintf(field, sizeof field, "%2d", value.value_or(0));
      text += value ? field : "**";
    }
    text += "\r\n";
  }
  return text;
}

// A probability raster text in the simulator's layout, cell (column, row)
// holding ten-thousandths(column, row) / 10000: no leading zero, 4 decimals.
std::string probability_raster_text(int columns, int rows,
                                    const std::function<int(int, int)>& ten_thousandths) {
  std::string text = header_text(columns, rows);
  for (int row = 1; row <= rows; ++row) {
    for (int column = 1; column <= columns; ++column) {
      const int k = ten_thousandths(column, row);
      // Adding 10000 and dropping the first digit keeps leading zeros: 313 becomes 10313 and then
      // ".0313". 10000 itself gives "1" and ".0000". The result is padded to eight characters.
      const std::string digits = (k >= 10000 ? std::to_string(k / 10000) : "") + "." +
                                 std::to_string(10000 + k % 10000).substr(1);
      text += std::string(8 - digits.size(), ' ') + digits;
    }
    text += "\r\n";
  }
  return text;
}

// The cells GDAL should read back from the exports of those two texts, row
// by row: the class codes (255 where `code` gives none), and the
// probabilities as the 4-byte floats the text stands for.
struct ExpectedCells {
  std::vector<double> classes;
  std::vector<double> probabilities;
};
ExpectedCells expected_cells(int columns, int rows,
                             const std::function<std::optional<int>(int, int)>& code,
                             const std::function<int(int, int)>& ten_thousandths) {
  ExpectedCells expected;
  for (int row = 1; row <= rows; ++row) {
    for (int column = 1; column <= columns; ++column) {
      expected.classes.push_back(code(column, row).value_or(255));
      expected.probabilities.push_back(
          static_cast<double>(static_cast<float>(ten_thousandths(column, row) / 10000.0)));
    }
  }
  return expected;
}

TEST(ExportRun, LargestGridIsTiledAndKeepsEveryCell) {
  const TempDir dir;
  constexpr int SIZE = 500;
  const auto code = [](int column, int row) -> std::optional<int> {
    // No sample raster is written here, so the zeros among the codes 0 to 11 stay classes, and
    // these empty cells are the sole no data.
    if ((column * 7 + row * 3) % 29 == 0) return std::nullopt;
    return (column + 2 * row) % 12;  // 0..11: two-digit codes side by side
  };
  const auto ten_thousandths = [](int column, int row) {
    // The remainder by 10001 reaches from 0 to 10000, so 1.0000, the one value with a digit before
    // the point, can occur too.
    return (column * 131 + row * 17) % 10001;
  };
  write_file(dir / "REALIZ01.TXT", class_raster_text(SIZE, SIZE, code));
  write_file(dir / "PROBAB01.TXT", probability_raster_text(SIZE, SIZE, ten_thousandths));
  EXPECT_EQ(read_file(dir / "PROBAB01.TXT").size(), header_text(SIZE, SIZE).size() + 4002u * SIZE);
  export_rasters(options_for(dir.path()));

  const auto [classes, probabilities] = expected_cells(SIZE, SIZE, code, ten_thousandths);
  const GdalView tiff = open_with_gdal(dir / "gis" / "REALIZ01.tif");
  EXPECT_EQ(tiff.columns, SIZE);
  EXPECT_EQ(tiff.rows, SIZE);
  // 500 cells need two tiles of 256 each way, the second one only partly filled, so the edge tiles
  // are tested as well.
  EXPECT_EQ(tiff.block_columns, 256);
  EXPECT_EQ(tiff.block_rows, 256);
  EXPECT_EQ(tiff.cells, classes);
  EXPECT_EQ(open_with_gdal(dir / "gis" / "REALIZ01.asc").cells,
            with_nodata(classes, BYTE_OUT, OUT));
  EXPECT_EQ(open_with_gdal(dir / "gis" / "PROBAB01.tif").cells, probabilities);
  EXPECT_EQ(open_with_gdal(dir / "gis" / "PROBAB01.asc").cells, probabilities);
}

// Rasters taller than the block of rows GDAL is handed at a time, tiled (a
// third, partial band of tiles) and in strips (several blocks of strips,
// and several strips in a block), and rasters whose header shows a count too
// wide for it as asterisks: every cell reaches its place in both formats.
TEST(ExportRun, TallRastersWrittenBlockByBlockKeepEveryCell) {
  const auto code = [](int column, int row) -> std::optional<int> {
    if ((column * 5 + row * 11) % 31 == 0) return std::nullopt;
    return (column * 3 + row) % 7 + 1;
  };
  const auto ten_thousandths = [](int column, int row) {
    return (column * 37 + row * 101) % 10001;
  };
  // 260 x 600 is the tiled case, 600 rows being 256 + 256 + 88. The narrow grids are written in
  // strips; 10000 rows and 10001 columns are the counts that no longer fit the header.
  for (const auto& [columns, rows] :
       {std::pair{260, 600}, std::pair{3, 3000}, std::pair{1, 10000}, std::pair{10001, 2}}) {
    const TempDir dir;
    write_file(dir / "REALIZ01.TXT", class_raster_text(columns, rows, code));
    write_file(dir / "PROBAB01.TXT", probability_raster_text(columns, rows, ten_thousandths));
    export_rasters(options_for(dir.path()));

    const auto [classes, probabilities] = expected_cells(columns, rows, code, ten_thousandths);
    const std::string size = std::to_string(columns) + " x " + std::to_string(rows);
    const GdalView tiff = open_with_gdal(dir / "gis" / "REALIZ01.tif");
    EXPECT_EQ(tiff.rows, rows) << size;
    // Makes sure the raster really is split into several blocks; if one block held it whole, the
    // case would not test the writing by pieces.
    EXPECT_LT(tiff.block_rows, rows) << size;
    EXPECT_EQ(tiff.cells, classes) << size;
    EXPECT_EQ(open_with_gdal(dir / "gis" / "REALIZ01.asc").cells,
              with_nodata(classes, BYTE_OUT, OUT))
        << size;
    EXPECT_EQ(open_with_gdal(dir / "gis" / "PROBAB01.tif").cells, probabilities) << size;
    EXPECT_EQ(open_with_gdal(dir / "gis" / "PROBAB01.asc").cells, probabilities) << size;
  }
}

// The cells of code -9999 in a sample raster of the plain layout the golden
// runs use: the size, a line of two integers, then one line per row.
std::vector<std::vector<bool>> outside_cells_of(const fs::path& samples) {
  // Extraction with >> passes over line ends, so the text is read as one sequence of numbers:
  // columns, rows, two values not needed, then the codes. The result is indexed by row first, both
  // from 0.
  std::istringstream in(read_file(samples));
  int columns = 0;
  int rows = 0;
  int unused = 0;
  in >> columns >> rows >> unused >> unused;
  std::vector<std::vector<bool>> outside(static_cast<std::size_t>(rows));
  for (auto& row : outside) {
    for (int column = 0; column < columns; ++column) {
      int code = 0;
      in >> code;
      row.push_back(code == -9999);
    }
  }
  return outside;
}

TEST(ExportRun, EveryRasterOfTheGoldenRunsKeepsEveryCell) {
  for (const auto& golden :
       fs::directory_iterator(catfield::testing::source_path("tests/golden"))) {
    // Directories without expected rasters are passed over, and so, further on, are runs without
    // OPCON.TXT.
    if (!fs::is_directory(golden.path() / "expected")) continue;
    const TempDir dir;
    for (const auto& entry : fs::directory_iterator(golden.path() / "expected")) {
      if (tools::raster_kind_of(entry.path())) fs::copy(entry.path(), dir.path());
    }
    const fs::path samples = golden.path() / "input" / "SAMPLES.TXT";
    fs::copy(samples, dir.path());
    if (!fs::exists(dir / "OPCON.TXT")) continue;
    export_rasters(options_for(dir.path()));

    const auto outside = outside_cells_of(samples);
    // Outside the study area, or beyond the sample raster: no result there.
    const auto is_outside = [&](std::size_t column, std::size_t row) {
      // The row is tested before outside[row] is touched and the column before the cell, so a
      // raster larger than the sample raster does not read past either end.
      return row >= outside.size() || column >= outside[row].size() || outside[row][column];
    };
    for (const auto& entry : fs::directory_iterator(dir.path())) {
      const auto kind = tools::raster_kind_of(entry.path());
      if (!kind || entry.path().filename() == "SAMPLES.TXT") continue;
      const std::string where =
          golden.path().filename().string() + "/" + entry.path().filename().string();
      std::vector<double> tiff_cells;
      std::vector<double> ascii_cells;
      int columns = 0;
      if (*kind == tools::RasterKind::integer) {
        // The expected cells come from the simulator's text through the tools' own reader, and the
        // actual ones through GDAL, so an error made in writing cannot cancel itself out.
        const tools::IntegerRaster raster = tools::read_integer_raster(entry.path());
        columns = raster.header.columns;
        for (std::size_t i = 0; i < raster.cells.size(); ++i) {
          const auto column = i % static_cast<std::size_t>(columns);
          const auto row = i / static_cast<std::size_t>(columns);
          // No data has two causes: the raster shows "**" itself, or the cell has no result by the
          // sample raster. Cell i is in column i % columns and row i / columns, counted from 0.
          const bool no_data = !raster.cells[i] || is_outside(column, row);
          tiff_cells.push_back(no_data ? BYTE_OUT : *raster.cells[i]);
          ascii_cells.push_back(no_data ? OUT : *raster.cells[i]);
        }
      } else {
        const tools::RealRaster raster = tools::read_real_raster(entry.path());
        columns = raster.header.columns;
        for (std::size_t i = 0; i < raster.cells.size(); ++i) {
          const auto column = i % static_cast<std::size_t>(columns);
          const auto row = i / static_cast<std::size_t>(columns);
          const double value = static_cast<double>(static_cast<float>(raster.cells[i]));
          tiff_cells.push_back(is_outside(column, row) ? OUT : value);
        }
        ascii_cells = tiff_cells;
      }
      const std::string stem = entry.path().stem().string();
      const GdalView tiff = open_with_gdal(dir / "gis" / (stem + ".tif"));
      EXPECT_EQ(tiff.columns, columns) << where;
      EXPECT_EQ(tiff.cells, tiff_cells) << where;
      EXPECT_EQ(tiff.transform, north_up(0, 0, 50, tiff.rows)) << where;
      EXPECT_EQ(open_with_gdal(dir / "gis" / (stem + ".asc")).cells, ascii_cells) << where;
    }
  }
}

TEST(ExportRun, LegendNamesAndColoursTheClasses) {
  const TempDir dir;
  const fs::path run = copy_fixture(dir, "run_small");
  // The legend names classes 1 to 3 and leaves class 2 without a colour. Classes 10 and 11 occur
  // in the rasters, so each gets a warning and keeps its numbered name.
  write_file(dir / "legend.txt",
             "# soil classes\r\n1 #a0522d Clay loam\r\n\r\n2 Sand\r\n3 #00ff00 Peat\r\n");
  ExportOptions options = options_for(run, "gtiff");
  options.legend_file = dir / "legend.txt";
  const std::string warnings = export_rasters(options);
  EXPECT_NE(warnings.find("class 10 has no name in the legend"), std::string::npos) << warnings;
  EXPECT_NE(warnings.find("class 11 has no name in the legend"), std::string::npos) << warnings;

  const GdalView tiff = open_with_gdal(run / "gis" / "OPCON.tif");
  ASSERT_EQ(tiff.category_names.size(), 12u);
  EXPECT_EQ(tiff.category_names[1], "Clay loam");
  EXPECT_EQ(tiff.category_names[2], "Sand");
  EXPECT_EQ(tiff.category_names[3], "Peat");
  EXPECT_EQ(tiff.category_names[10], "class 10");
  ASSERT_EQ(tiff.colours.size(), 12u);
  // The colour table is indexed by code, with entry 0 belonging to no class, while the attribute
  // rows begin with class 1; that is why class 1 is at 1 here and at 0 below.
  EXPECT_EQ(tiff.colours[1], (std::array<int, 4>{0xa0, 0x52, 0x2d, 255}));
  const Colour second = default_colour(2);
  EXPECT_EQ(tiff.colours[2], (std::array<int, 4>{second.red, second.green, second.blue, 255}));
  EXPECT_EQ(tiff.colours[3], (std::array<int, 4>{0, 255, 0, 255}));
  ASSERT_EQ(tiff.attribute_rows.size(), 11u);
  EXPECT_EQ(tiff.attribute_rows[0], (RatRow{1, "Clay loam", {0xa0, 0x52, 0x2d, 255}}));
}

// A probability band says which class it is of, by the name and the code the
// class rasters give it, so that a GIS layer list tells the bands apart.
TEST(ExportRun, ProbabilityBandsCarryTheirClassNameAndCode) {
  // prepare adds files to a fresh copy of the run and may change the options; file is the exported
  // GeoTIFF to open, and the last two fields are what its band must say.
  struct Case {
    const char* name;
    std::function<void(const fs::path& run, ExportOptions&)> prepare;
    const char* file;
    std::string description;
    std::vector<std::string> metadata;
  };
  const auto plain = [](const fs::path&, ExportOptions&) {};
  const auto legend = [](const fs::path& run, ExportOptions& options) {
    write_file(run / "legend.txt", "1 #a0522d Clay loam\n2 Sand\n");
    options.legend_file = run / "legend.txt";
  };
  const auto imported = [](const fs::path& run, ExportOptions&) {
    tools::RunGeoreference georeference;
    georeference.samples_file = "SAMPLES.TXT";
    georeference.source = "map.tif";
    georeference.columns = 4;
    georeference.rows = 3;
    georeference.cell_size = 50;
    // The source code is ten times the class number, so the two cannot be mixed up: class 1 has to
    // show CLASS_CODE=10 beside CLASS_NUMBER=1.
    for (std::int32_t k = 1; k <= 11; ++k) {
      georeference.classes.push_back({k, 10 * k, "Type " + std::to_string(k), {}});
    }
    write_file(run / "GEOREFERENCE.json", tools::format_georeference(georeference));
  };
  // A second run of three classes in the directory wrote PROBAB04 for its
  // class 1.
  const auto second_run = [](const fs::path& run, ExportOptions&) {
    // The parameters now give three classes, so the numbering of the probability rasters goes
    // round after three: raster 4 is (4 - 1) % 3 + 1 = class 1.
    write_file(run / "PARAMETERS.TXT",
               "3 12345 2\n4 3\n3 3\n0.4 0.3 0.3\n1 0.5 0.3 0.2 0.3 0.5 0.2 0.3 0.3 0.4\n"
               "2 0.5 0.3 0.2 0.3 0.5 0.2 0.3 0.3 0.4\n3 0.5 0.3 0.2 0.3 0.5 0.2 0.3 0.3 0.4\n");
    fs::copy_file(run / "PROBAB01.TXT", run / "PROBAB04.TXT");
  };
  const std::vector<Case> cases{
      {"numbers only",
       plain,
       "PROBAB01.tif",
       "probability of class 1 (code 1)",
       {"CLASS_NAME=class 1", "CLASS_CODE=1", "CLASS_NUMBER=1"}},
      {"a legend",
       legend,
       "PROBAB01.tif",
       "probability of Clay loam (code 1)",
       {"CLASS_NAME=Clay loam", "CLASS_CODE=1", "CLASS_NUMBER=1"}},
      {"an imported run",
       imported,
       "PROBAB01.tif",
       "probability of Type 1 (code 10)",
       {"CLASS_NAME=Type 1", "CLASS_CODE=10", "CLASS_NUMBER=1"}},
      {"a second run",
       second_run,
       "PROBAB04.tif",
       "probability of class 1 (code 1)",
       {"CLASS_NAME=class 1", "CLASS_CODE=1", "CLASS_NUMBER=1"}},
      {"the most probable class",
       plain,
       "maxprob.tif",
       "probability of the most probable class",
       {}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const TempDir dir;
    const fs::path run = copy_fixture(dir, "run_small");
    ExportOptions options = options_for(run, "gtiff");
    test.prepare(run, options);
    export_rasters(options);
    const GdalView tiff = open_with_gdal(run / "gis" / test.file);
    EXPECT_EQ(tiff.band_description, test.description);
    std::vector<std::string> metadata = tiff.band_metadata;
    std::vector<std::string> expected = test.metadata;
    std::sort(metadata.begin(), metadata.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(metadata, expected);
  }
}

// Every file of the export gets its line, the side files that carry the
// names, colours and system included, and each line names a file that is
// there.
TEST(ExportRun, ReportsOneLinePerFileWrittenSideFilesIncluded) {
  const TempDir dir;
  const fs::path run = copy_fixture(dir, "run_small");
  ExportOptions options = options_for(run, "both");
  options.crs = "EPSG:32633";
  const std::vector<std::string> lines = export_lines(options);
  std::vector<std::string> expected;
  // The expected lines are built from what is in the folder, so a file without a line fails as
  // much as a line without a file.
  for (const auto& entry : fs::directory_iterator(run / "gis")) {
    const std::string name = entry.path().filename().string();
    // Cuts at the first point and not the last, so that REALIZ01.tif.aux.xml leads back to
    // REALIZ01.TXT.
    const std::string source = (run / (name.substr(0, name.find('.')) + ".TXT")).string();
    expected.push_back(source + " -> " + (run / "gis" / name).string());
  }
  std::sort(expected.begin(), expected.end());
  std::vector<std::string> sorted = lines;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, expected);
  // Needed besides the comparison above, which would also hold if the side files were neither
  // written nor reported.
  for (const char* side : {"REALIZ01.tif.aux.xml", "REALIZ01.prj", "OPCON.tif.aux.xml"}) {
    EXPECT_TRUE(fs::is_regular_file(run / "gis" / side)) << side;
  }
}

// Names of the regular files, links and directories in a directory.
std::vector<std::string> names_in(const fs::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  // A directory lists its entries in no set order, so they are sorted to make two listings
  // comparable.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ExportRun, NeverReplacesAnOutputWithoutForceNorFollowsAPlantedLink) {
  const TempDir dir;
  const fs::path run = copy_fixture(dir, "run_small");
  const fs::path gis = run / "gis";
  fs::create_directory(gis);
  write_file(dir / "victim", "keep me");
  // The link has the name of an output and points to a file outside the folder; writing through it
  // would change that file.
  fs::create_symlink(dir / "victim", gis / "REALIZ02.tif");
  write_file(gis / "maxprob.asc", "earlier");
  write_file(gis / "notes.txt", "mine");
  const auto before = names_in(gis);

  ExportOptions options = options_for(run);
  // Conflicts are gathered and reported together, and a link counts as an existing output.
  // notes.txt is not among them, since the export writes no such name.
  EXPECT_EQ(run_error_of(options), "output exists, nothing written (use --force to replace): " +
                                       (gis / "REALIZ02.tif").string() + ", " +
                                       (gis / "maxprob.asc").string());
  EXPECT_EQ(names_in(gis), before);
  EXPECT_EQ(read_file(gis / "maxprob.asc"), "earlier");

  options.force = true;
  EXPECT_EQ(run_error_of(options), testing::NO_ERROR_THROWN);
  EXPECT_EQ(read_file(dir / "victim"), "keep me");
  // symlink_status looks at the entry itself, so this shows that the link was replaced by a real
  // file and not written through.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(gis / "REALIZ02.tif")));
  EXPECT_EQ(open_with_gdal(gis / "REALIZ02.tif").columns, 4);
  EXPECT_EQ(open_with_gdal(gis / "maxprob.asc").cells, masked(as_floats(MAXPROB_VALUES), OUT));
  // A file of the folder that the export does not write stays.
  EXPECT_EQ(read_file(gis / "notes.txt"), "mine");

  // A second export without --force changes nothing, and leaves no staging
  // folder behind.
  const auto exported = names_in(gis);
  // The listing of the run directory includes names with a leading dot, so a staging folder left
  // there would show.
  const auto run_files = names_in(run);
  const std::string tiff = read_file(gis / "PROBAB01.tif");
  options.force = false;
  EXPECT_NE(run_error_of(options).find("output exists"), std::string::npos);
  EXPECT_EQ(names_in(gis), exported);
  EXPECT_EQ(names_in(run), run_files);
  EXPECT_EQ(read_file(gis / "PROBAB01.tif"), tiff);
  for (const std::string& name : run_files) EXPECT_FALSE(name.starts_with(".")) << name;
}

// A folder inside the output folder, under an output name or another, stops
// the whole export before anything is written, with or without --force: the
// folder is replaced whole, and a folder cannot be carried into the new one.
TEST(ExportRun, AFolderInTheOutputFolderStopsTheWholeSet) {
  const TempDir dir;
  const fs::path run = copy_fixture(dir, "run_small");
  const fs::path gis = run / "gis";
  export_rasters(options_for(run, "gtiff"));
  // Puts a folder holding a file in the place of one output of an earlier export, so that both the
  // folder's content and the other outputs can be seen to stay.
  fs::remove(gis / "REALIZ02.tif");
  fs::create_directory(gis / "REALIZ02.tif");
  write_file(gis / "REALIZ02.tif" / "mine.txt", "keep");
  const auto before = names_in(gis);
  const std::string earlier = read_file(gis / "REALIZ01.tif");

  for (const bool force : {true, false}) {
    ExportOptions options = options_for(run, "gtiff");
    options.force = force;
    EXPECT_EQ(run_error_of(options),
              gis.string() +
                  ": holds the folder REALIZ02.tif: the export places its files as one folder, "
                  "which takes this one's place; give --output-dir a folder of its own (or move "
                  "REALIZ02.tif out)");
    EXPECT_EQ(names_in(gis), before);
    EXPECT_EQ(read_file(gis / "REALIZ01.tif"), earlier);
    EXPECT_EQ(read_file(gis / "REALIZ02.tif" / "mine.txt"), "keep");
  }
  // Nor is the folder of the rasters, or the working directory, ever the
  // output folder.
  ExportOptions options = options_for(run, "gtiff");
  options.output_dir = run;
  EXPECT_EQ(run_error_of(options),
            run.string() +
                ": is the directory of the rasters: the export places its files as one folder, "
                "which takes this one's place; give --output-dir a folder of its own");
}

// The cells and description of each band of a raster, as GDAL reads them.
struct BandView {
  std::string description;
  std::vector<double> cells;
  std::size_t colours = 0;
};
std::vector<BandView> bands_of(const fs::path& path) {
  start_gdal();
  std::vector<BandView> bands;
  auto* dataset = static_cast<GDALDataset*>(GDALOpen(path.c_str(), GA_ReadOnly));
  if (dataset == nullptr) {
    ADD_FAILURE() << "GDAL cannot open " << path;
    return bands;
  }
  const int columns = dataset->GetRasterXSize();
  const int rows = dataset->GetRasterYSize();
  for (int index = 1; index <= dataset->GetRasterCount(); ++index) {
    GDALRasterBand* band = dataset->GetRasterBand(index);
    BandView view;
    view.description = band->GetDescription();
    view.cells.resize(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows));
    EXPECT_EQ(band->RasterIO(GF_Read, 0, 0, columns, rows, view.cells.data(), columns, rows,
                             GDT_Float64, 0, 0, nullptr),
              CE_None);
    if (const GDALColorTable* colours = band->GetColorTable()) {
      view.colours = static_cast<std::size_t>(colours->GetColorEntryCount());
    }
    bands.push_back(view);
  }
  GDALClose(dataset);
  return bands;
}

// --stack: the classes' probabilities as the bands of one GeoTIFF, named by
// their classes, and the realizations as the bands of one virtual raster that
// refers to their GeoTIFFs beside it, so that the folder can move.
TEST(ExportRun, StackWritesTheClassesAsBandsAndTheRealizationsAsOneVirtualRaster) {
  const TempDir dir;
  const fs::path run = copy_fixture(dir, "run_small");
  // The fixture has a probability raster for class 1 alone, so a second is added to give the stack
  // two bands.
  write_file(run / "PROBAB02.TXT", header_text(4, 3) +
                                       "   .0000   .0000   .0000   .5000\r\n"
                                       "   .0000   .7500   .9687  1.0000\r\n"
                                       "   .0000   .3333   .6667  1.0000\r\n");
  write_file(dir / "legend.txt", "1 Clay loam\n2 Sand\n");
  ExportOptions options = options_for(run, "gtiff");
  options.legend_file = dir / "legend.txt";
  options.stack = true;
  const std::vector<std::string> lines = export_lines(options);
  // A stack is made of several rasters, so its line names the run directory as the source and not
  // a single file.
  for (const char* stack : {"PROBABILITIES.tif", "REALIZATIONS.vrt"}) {
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        run.string() + " -> " + (run / "gis" / stack).string()),
              lines.end())
        << stack;
  }
  // Moving the folder before opening the stacks shows that the virtual raster finds its GeoTIFFs
  // by relative names; absolute ones would now point to nothing.
  const fs::path moved = dir / "elsewhere";
  fs::rename(run / "gis", moved);

  const std::vector<BandView> probabilities = bands_of(moved / "PROBABILITIES.tif");
  ASSERT_EQ(probabilities.size(), 2U);
  EXPECT_EQ(probabilities[0].description, "probability of Clay loam (code 1)");
  EXPECT_EQ(probabilities[1].description, "probability of Sand (code 2)");
  EXPECT_EQ(probabilities[0].cells, open_with_gdal(moved / "PROBAB01.tif").cells);
  EXPECT_EQ(probabilities[1].cells, open_with_gdal(moved / "PROBAB02.tif").cells);

  const std::vector<BandView> realizations = bands_of(moved / "REALIZATIONS.vrt");
  ASSERT_EQ(realizations.size(), 2U);
  // Band order follows the realization numbers, so band 1 is REALIZ01. Each carries the shared
  // colour table of 12 entries, for codes 0 to 11.
  for (std::size_t index = 0; index < realizations.size(); ++index) {
    const std::string stem = "REALIZ0" + std::to_string(index + 1);
    EXPECT_EQ(realizations[index].description, stem);
    EXPECT_EQ(realizations[index].cells, open_with_gdal(moved / (stem + ".tif")).cells);
    EXPECT_EQ(realizations[index].colours, 12U);
  }
  EXPECT_NE(read_file(moved / "REALIZATIONS.vrt")
                .find("<SourceFilename relativeToVRT=\"1\">REALIZ01.tif</SourceFilename>"),
            std::string::npos);

  // A stack outlives no raster it is made of: replaced with --force, an
  // export without --stack takes the earlier stacks away with the rasters.
  fs::rename(moved, run / "gis");
  options.stack = false;
  // This export would not write PROBABILITIES.tif, yet the earlier one counts as in its way and is
  // named.
  EXPECT_NE(run_error_of(options).find((run / "gis" / "PROBABILITIES.tif").string()),
            std::string::npos);
  options.force = true;
  EXPECT_EQ(run_error_of(options), testing::NO_ERROR_THROWN);
  EXPECT_FALSE(fs::exists(run / "gis" / "PROBABILITIES.tif"));
  EXPECT_FALSE(fs::exists(run / "gis" / "REALIZATIONS.vrt"));

  // Two probability rasters of one class (two runs of K classes in one
  // directory) make no stack.
  write_file(run / "PARAMETERS.TXT",
             "3 12345 2\n4 3\n3 3\n0.4 0.3 0.3\n1 0.5 0.3 0.2 0.3 0.5 0.2 0.3 0.3 0.4\n"
             "2 0.5 0.3 0.2 0.3 0.5 0.2 0.3 0.3 0.4\n3 0.5 0.3 0.2 0.3 0.5 0.2 0.3 0.3 0.4\n");
  // With three classes, raster 4 belongs to class 1 again, the same as raster 1, so the stack
  // could not give each class one band. The force option is still set from above, so existing
  // outputs are not what stops the export.
  fs::copy_file(run / "PROBAB01.TXT", run / "PROBAB04.TXT");
  options.stack = true;
  EXPECT_EQ(run_error_of(options),
            "--stack: " + (run / "PROBAB01.TXT").string() + " and " +
                (run / "PROBAB04.TXT").string() +
                " are both of class 1 (the directory holds the files of more than one run); "
                "export the files of one run; nothing written");
}

// The y of the top edge of each GeoTIFF in `folder`, by name.
std::map<std::string, double> tops_in(const fs::path& folder) {
  // The top edge tells which export wrote a file: the kill test shifts the origin between exports,
  // so it serves as a stamp on each GeoTIFF.
  std::map<std::string, double> tops;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().extension() != ".tif") continue;
    tops[entry.path().filename().string()] = open_with_gdal(entry.path()).transform[3];
  }
  return tops;
}

// An export killed before and after the one rename that places its folder,
// over an earlier export with --force and into no folder yet: the output
// folder holds the earlier set or the new one, whole, and a leftover staging
// folder the other.
TEST(ExportRun, AKillAtAnyPlacingStepLeavesTheEarlierSetOrTheNewOne) {
  const std::size_t set_size = 5;  // REALIZ01, REALIZ02, OPCON, PROBAB01, maxprob
  // Three rows of 50 above a lower edge of 0 and of 9000: the default origin and the one the
  // killed export uses.
  const double earlier_top = 150.0;
  const double new_top = 9150.0;
  // The export at the new origin in a child killed when `kill_at` renames
  // are done; its wait status.
  const auto export_killed_at = [](const fs::path& run, std::size_t kill_at) {
    // A child process is used because SIGKILL cannot be caught: no destructor and no clean-up
    // runs, as in a real crash, while the test lives on to look at the files.
    const pid_t child = ::fork();
    if (child == 0) {
      // The hook is given the number of renames done so far, so 0 means before the first and 1
      // after it. It is set after the fork, so the parent's own exports never meet it.
      set_placement_step_for_tests([kill_at](std::size_t done) {
        if (done == kill_at) ::raise(SIGKILL);
      });
      ExportOptions options = options_for(run, "gtiff");
      options.x_lower_left = 0.0;
      options.y_lower_left = 9000.0;
      options.force = true;
      std::ostringstream ignored;
      try {
        // The child leaves through _exit, so it does not run the parent's destructors or the test
        // runner's closing steps, such as removing the temporary directory both share. Status 3
        // marks an export that failed instead of being killed.
        run_export(options, ignored, ignored);
      } catch (const RunError&) {
        ::_exit(3);
      }
      ::_exit(0);
    }
    int status = -1;
    // If the fork or the wait fails the status is -1, which is neither an exit with 0 nor a kill,
    // so the caller's checks fail.
    if (child < 0 || ::waitpid(child, &status, 0) != child) return -1;
    return status;
  };
  const auto staging_folders = [](const fs::path& run) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(run)) {
      if (entry.path().filename().string().starts_with(".catfield-export-")) {
        found.push_back(entry.path());
      }
    }
    return found;
  };
  // The whole set must be there and from one export; the count catches missing files, the tops
  // catch a mix of two exports.
  const auto all_at = [&](const std::map<std::string, double>& tops, double top) {
    return tops.size() == set_size &&
           std::all_of(tops.begin(), tops.end(), [&](const auto& t) { return t.second == top; });
  };
  for (const bool earlier_export : {true, false}) {
    for (const std::size_t kill_at : {0U, 1U}) {
      SCOPED_TRACE(std::string(earlier_export ? "over an earlier export" : "a first export") +
                   ", killed after " + std::to_string(kill_at) + " renames");
      const TempDir dir;
      const fs::path run = copy_fixture(dir, "run_small");
      if (earlier_export) export_rasters(options_for(run, "gtiff"));
      const int status = export_killed_at(run, kill_at);
      // Asserted first, because an export that finished or failed on its own would make the checks
      // below meaningless.
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
      const bool placed = kill_at == 1;
      if (placed) {
        EXPECT_TRUE(all_at(tops_in(run / "gis"), new_top));
      } else if (earlier_export) {
        EXPECT_TRUE(all_at(tops_in(run / "gis"), earlier_top));
      } else {
        EXPECT_FALSE(fs::exists(run / "gis"));
      }
      // The staging folder left holds the set not in place: the new one
      // before the rename, the earlier one after it.
      const std::vector<fs::path> left = staging_folders(run);
      // One case leaves nothing: without an earlier export there is no old folder to swap out, so
      // the rename uses the staging folder up.
      if (placed && !earlier_export) {
        EXPECT_TRUE(left.empty());
      } else {
        ASSERT_EQ(left.size(), 1U);
        EXPECT_TRUE(all_at(tops_in(left.front()), placed ? earlier_top : new_top));
      }
      // Deleting it is the whole cleaning; the next export runs as ever.
      for (const fs::path& folder : left) fs::remove_all(folder);
      ExportOptions again = options_for(run, "gtiff");
      again.force = true;
      EXPECT_EQ(run_error_of(again), testing::NO_ERROR_THROWN);
      EXPECT_TRUE(all_at(tops_in(run / "gis"), earlier_top));
    }
  }
  // Not killed, the export places the new set and leaves nothing behind.
  const TempDir dir;
  const fs::path run = copy_fixture(dir, "run_small");
  export_rasters(options_for(run, "gtiff"));
  // The count of renames never reaches SIZE_MAX, so the hook does nothing and the child ends by
  // itself with 0.
  ASSERT_EQ(export_killed_at(run, SIZE_MAX), 0);
  EXPECT_TRUE(all_at(tops_in(run / "gis"), new_top));
  EXPECT_TRUE(staging_folders(run).empty());
}

TEST(ExportRun, MalformedInputStopsTheExportBeforeAnyOutput) {
  struct Case {
    const char* file;
    std::string text;
    std::string message;  // after the file's path
  };
  const std::vector<Case> cases{
      {"REALIZ02.TXT", header_text(4, 3) + "  **** 1 2\r\n  ** 3 3 2\r\n   1 1 2\r\n",
       ": line 9: row 3 has 8 characters, expected 10 for 4 columns: \"   1 1 2\""},
      {"REALIZ02.TXT", header_text(4, 4) + "  **** 1 2\r\n  ** 3 3 2\r\n   1 1 2 2\r\n",
       ": ends after line 9: the header announces 4 rows, found 3"},
      {"maxprob.TXT", header_text(4, 3) + "   .0000   .0000  1.0000   .5000\r\n",
       ": ends after line 7: the header announces 3 rows, found 1"},
      {"SAMPLES.TXT", "4 3\r\n0 0\r\n-9999 -9999 1 x\r\n", ""},
      // 10000 rows or more leave the header no room for the count: a file cut
      // at a line end is told by the run's grid.
      {"REALIZ03.TXT", class_raster_text(1, 10000, [](int, int) { return std::optional<int>(1); }),
       ": has 1 x 10000 cells as its rows tell (its header has no room for the count), but "
       "PARAMETERS.TXT gives 1 x 10001: the file is cut short or of another run; nothing "
       "written"},
  };
  for (const Case& bad : cases) {
    const TempDir dir;
    const fs::path run = copy_fixture(dir, "run_small");
    // The grid of 1 x 10001 is there for the last case, whose file holds one row less; the earlier
    // cases are expected to fail on reading, before the grids are compared.
    write_file(run / "PARAMETERS.TXT",
               "2 12345 3\n1 10001\n3 3\n0.6 0.4\n1 0.843 0.157 0.236 0.764\n"
               "2 0.747 0.253 0.379 0.621\n3 0.689 0.311 0.466 0.534\n");
    write_file(run / bad.file, bad.text);
    const auto before = names_in(run);
    const std::string message = run_error_of(options_for(run));
    // rfind with position 0 looks at the start alone, so this tests that the message begins with
    // the path.
    EXPECT_EQ(message.rfind((run / bad.file).string(), 0), 0u) << message;
    if (!bad.message.empty()) {
      EXPECT_EQ(message, (run / bad.file).string() + bad.message);
    }
    EXPECT_EQ(names_in(run), before) << bad.file;
  }
}

// A georeference that does not describe the run beside it (a training
// import's, or one of a set placed only in part) stops the export with the
// difference named, before anything is written.
TEST(ExportRun, AGeoreferenceOfAnotherImportIsRefusedWithTheDifferenceNamed) {
  // Fits the fixture's 4 x 3 grid and the three classes of the parameters below; each case then
  // spoils one thing in a copy.
  tools::RunGeoreference fitting;
  fitting.samples_file = "SAMPLES.TXT";
  fitting.source = "map.tif";
  fitting.columns = 4;
  fitting.rows = 3;
  fitting.cell_size = 50;
  for (std::int32_t k = 1; k <= 3; ++k) fitting.classes.push_back({k, 10 * k, "c", {}});
  struct Case {
    const char* name;
    std::function<void(tools::RunGeoreference&)> change;
    std::string message;  // after the georeference's path
  };
  const std::vector<Case> cases{
      {"another size", [](auto& run) { run.columns = 5; },
       ": describes 5 x 3 cells, but the sample raster {run}/SAMPLES.TXT has 4 x 3"},
      {"another sample raster", [](auto& run) { run.samples_file = "TRAIN.TXT"; },
       ": describes the sample raster TRAIN.TXT, not SAMPLES.TXT"},
      {"another class count", [](auto& run) { run.classes.pop_back(); },
       ": names 2 classes, but PARAMETERS.TXT gives 3"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const TempDir dir;
    const fs::path run = copy_fixture(dir, "run_small");
    write_file(run / "PARAMETERS.TXT",
               "3 12345 2\n4 3\n3 3\n0.4 0.3 0.3\n1 0.5 0.3 0.2 0.3 0.5 0.2 0.3 0.3 0.4\n"
               "2 0.5 0.3 0.2 0.3 0.5 0.2 0.3 0.3 0.4\n3 0.5 0.3 0.2 0.3 0.5 0.2 0.3 0.3 0.4\n");
    tools::RunGeoreference georeference = fitting;
    test.change(georeference);
    write_file(run / "GEOREFERENCE.json", tools::format_georeference(georeference));
    const auto before = names_in(run);
    std::string message = test.message;
    // The scratch directory is not known when the cases are written, so {run}, five characters, is
    // filled in here.
    if (const auto at = message.find("{run}"); at != std::string::npos) {
      message.replace(at, 5, run.string());
    }
    EXPECT_EQ(run_error_of(options_for(run)),
              (run / "GEOREFERENCE.json").string() + message +
                  ": it belongs to another import; nothing written");
    EXPECT_EQ(names_in(run), before);
  }
  // The fitting one places the rasters.
  const TempDir dir;
  const fs::path run = copy_fixture(dir, "run_small");
  write_file(run / "GEOREFERENCE.json", tools::format_georeference(fitting));
  EXPECT_EQ(run_error_of(options_for(run)), catfield::testing::NO_ERROR_THROWN);
}

// Starts the built program inside the directory, so that relative arguments and the paths in its
// messages stay short and predictable.
catfield::testing::RunResult run_export_command(const fs::path& directory,
                                                const std::vector<std::string>& arguments) {
  catfield::testing::RunOptions options;
  options.program = CATFIELD_EXPORT_BINARY;
  options.arguments = arguments;
  return catfield::testing::run_program(directory, options);
}

// A file that cannot be written is named where it was to go, never by the
// hidden directory it is prepared in, and a system of the georeference that
// does not read is named by its entry.
TEST(ExportCommand, FailuresNameTheOutputOrTheEntryAtFault) {
  const TempDir dir;
  const fs::path run = copy_fixture(dir, "run_small");
  catfield::testing::RunOptions options;
  options.program = CATFIELD_EXPORT_BINARY;
  options.arguments = {"run_small"};
  // A limit of 100 bytes per file makes the writing of a raster fail partway, like a full disk.
  options.file_size_limit = 100;
  const auto full = catfield::testing::run_program(dir.path(), options);
  EXPECT_EQ(full.exit_status, 1);
  EXPECT_TRUE(full.standard_error.starts_with("catfield-export: run_small/"))
      << full.standard_error;
  EXPECT_EQ(full.standard_error.find(".catfield-export-"), std::string::npos)
      << full.standard_error;

  tools::RunGeoreference broken;
  broken.samples_file = "SAMPLES.TXT";
  broken.source = "map.tif";
  broken.columns = 4;
  broken.rows = 3;
  broken.cell_size = 50;
  broken.crs_wkt = "PROJCRS[\"cut short\"";
  // The second run goes without the file size limit, as run_export_command starts from fresh
  // options, so the cut-off system is what stops it.
  write_file(run / "GEOREFERENCE.json", tools::format_georeference(broken));
  const auto unread = run_export_command(dir.path(), {"run_small"});
  EXPECT_EQ(unread.exit_status, 1);
  EXPECT_EQ(unread.standard_error,
            "catfield-export: run_small/GEOREFERENCE.json: \"crs_wkt\" is not a coordinate "
            "reference system GDAL reads; give --crs, or import the run again\n");
}

TEST(ExportCommand, WritesWhatGdalinfoShowsAsColouredNamedClasses) {
  const TempDir dir;
  const fs::path run = copy_fixture(dir, "run_small");
  const auto result = run_export_command(dir.path(), {"--crs", "EPSG:2056", "run_small"});
  EXPECT_EQ(result.exit_status, 0) << result.standard_error;
  EXPECT_EQ(result.standard_error, "");
  EXPECT_NE(result.standard_output.find("run_small/REALIZ01.TXT -> run_small/gis/REALIZ01.tif"),
            std::string::npos)
      << result.standard_output;

  catfield::testing::RunOptions gdalinfo;
  gdalinfo.program = GDALINFO_EXECUTABLE;
  gdalinfo.arguments = {"REALIZ01.tif"};
  const auto info = catfield::testing::run_program(run / "gis", gdalinfo);
  ASSERT_EQ(info.exit_status, 0) << info.standard_error;
  // The origin is the top left corner, 3 rows of 50 above 0, and the 12 colour entries are codes 0
  // to 11.
  for (const std::string expected :
       {"Size is 4, 3", "Origin = (0.000000000000000,150.000000000000000)",
        "Pixel Size = (50.000000000000000,-50.000000000000000)", "Type=Byte", "NoData Value=255",
        "Color Table (RGB with 12 entries)", "Categories:", "class 11", "ID[\"EPSG\",2056]",
        "COMPRESSION=DEFLATE"}) {
    EXPECT_NE(info.standard_output.find(expected), std::string::npos) << expected << " not in:\n"
                                                                      << info.standard_output;
  }
}

TEST(ExportCommand, ReportsErrorsOnOneLineWithStatusOne) {
  const TempDir dir;
  const fs::path run = copy_fixture(dir, "run_small");
  // Faults laid out for the cases below. REALIZ02.TXT is broken in the whole run, so a case that
  // gives run_small with a bad option also shows that the option is checked before the rasters are
  // read.
  write_file(run / "REALIZ02.TXT", "ncols 4\r\n");
  write_file(dir / "bad.wkt", "GEOGCS[nonsense");
  fs::create_directory(run / "gis");
  write_file(run / "gis" / "PROBAB01.tif", "");
  fs::create_directory(dir / "folder");
  struct Case {
    std::vector<std::string> arguments;
    std::string error;
  };
  const std::vector<Case> cases{
      {{}, "no run directory or raster file given"},
      {{"--format", "png", "run_small"}, "--format: \"png\" is not one of gtiff, ascii, both"},
      {{"run_small", "--origin", "1"}, "--origin: a value is missing (see catfield-export --help)"},
      {{"--origin", "1", "north", "run_small"}, "--origin: \"north\" is not a number"},
      {{"--cell-size", "0", "run_small"}, "--cell-size: the cell size must be positive"},
      {{"--crs", "EPSG:99999999", "run_small"},
       "--crs: EPSG:99999999 is not a coordinate reference system known to PROJ"},
      {{"--crs", "bad.wkt", "run_small"},
       "--crs: bad.wkt: the file does not hold a WKT coordinate reference system"},
      {{"--verbose", "run_small"}, "unknown option \"--verbose\" (see catfield-export --help)"},
      {{"missing"}, "missing: no such file or directory"},
      {{"run_small/SAMPLES.TXT"},
       "run_small/SAMPLES.TXT: the name tells neither a class nor a probability raster; give "
       "--kind"},
      {{"run_small/REALIZ02.TXT"},
       "run_small/REALIZ02.TXT: line 1: expected \"ncols\" followed by its value in 4 "
       "characters, found \"ncols 4\""},
      {{"run_small/PROBAB01.TXT"},
       "output exists, nothing written (use --force to replace): run_small/gis/PROBAB01.tif"},
      // A directory where a file belongs is named, never a stream's own failure.
      {{"--crs", "folder", "run_small"}, "folder: cannot read: it is a directory, not a file"},
      {{"--samples", "folder", "run_small"}, "folder: cannot read: it is a directory, not a file"},
      {{"--legend", "folder", "run_small"}, "folder: cannot read: it is a directory, not a file"},
  };
  for (const Case& bad : cases) {
    const auto result = run_export_command(dir.path(), bad.arguments);
    EXPECT_EQ(result.exit_status, 1) << bad.error;
    EXPECT_EQ(result.standard_output, "") << bad.error;
    EXPECT_EQ(result.standard_error, "catfield-export: " + bad.error + "\n");
  }
  // The refused export left the empty file that was in its way as it was.
  EXPECT_EQ(read_file(run / "gis" / "PROBAB01.tif"), "");
  // A dangling link named like a raster is named, wherever the directory
  // lists it among the rasters.
  for (const char* name : {"AAA", "REALIZ00.TXT", "REALIZ99.TXT", "maxprob.TXT"}) {
    SCOPED_TRACE(name);
    const TempDir linked;
    const fs::path rasters = copy_fixture(linked, "run_small");
    fs::remove(rasters / "maxprob.TXT");
    fs::create_symlink("gone.TXT", rasters / name);
    const auto result = run_export_command(linked.path(), {"run_small"});
    // AAA does not look like a raster's name, so a dangling link of that name is no concern of the
    // export, which succeeds.
    if (std::string(name) == "AAA") {
      EXPECT_EQ(result.exit_status, 0) << result.standard_error;
      continue;
    }
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.standard_error,
              "catfield-export: run_small/" + std::string(name) +
                  ": is a symbolic link to gone.TXT, which does not exist\n");
  }
}

}  // namespace
}  // namespace catfield::export_tool
