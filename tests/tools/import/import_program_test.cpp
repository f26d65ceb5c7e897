// catfield-import run as a user runs it, on GIS files made with GDAL: the
// whole road from a GeoTIFF to an exported GeoTIFF that GDAL reads back on
// the source's grid, points from three vector formats, and the refusals.
#include <gtest/gtest.h>
#include <ogr_spatialref.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "common/georeference_sidecar.h"
#include "core/limits.h"
#include "core/run_error.h"
#include "import/import_options.h"
#include "import/import_run.h"
#include "output/file_placement.h"
#include "support/test_support.h"
#include "tools/import/gis_fixtures.h"

namespace catfield::testing {
namespace {

namespace fs = std::filesystem;

// The program runs with `directory` as its working directory, which is why the tests can pass bare
// file names and look for the results there. No time limit applies.
RunResult run_tool(const char* program, const fs::path& directory,
                   std::vector<std::string> arguments) {
  RunOptions options;
  options.program = program;
  options.arguments = std::move(arguments);
  return run_program(directory, options);
}

// Like run_tool for the import program, with a limit in seconds for runs that might block, such as
// those on a named pipe.
RunResult run_import(const fs::path& directory, std::vector<std::string> arguments,
                     TimeLimit time_limit_seconds = std::nullopt) {
  RunOptions options;
  options.program = CATFIELD_IMPORT_BINARY;
  options.arguments = std::move(arguments);
  return run_program(directory, options, time_limit_seconds);
}

// The codes of a sample raster file, row by row, after its two header lines.
std::vector<std::int32_t> sample_codes(const fs::path& path) {
  // The first header line gives columns and rows, and the second is read and dropped. The codes
  // follow from the top row down, so index i is the same cell as index i in a raster read by GDAL.
  std::istringstream in(read_file(path));
  std::int32_t columns = 0;
  std::int32_t rows = 0;
  std::int32_t ignored = 0;
  in >> columns >> rows >> ignored >> ignored;
  std::vector<std::int32_t> codes(static_cast<std::size_t>(columns * rows));
  for (std::int32_t& code : codes) in >> code;
  // A file with too few numbers fails here, but the function still returns a full-sized vector
  // whose remaining codes are 0.
  EXPECT_TRUE(in) << path;
  return codes;
}

// A 20 x 15 land-cover raster of codes 10, 20, 30 in bands, with a corner of
// no data (0) and a non-round upper-left corner in UTM zone 33N.
ClassRasterFixture land_cover() {
  ClassRasterFixture raster;
  raster.columns = 20;
  raster.rows = 15;
  raster.transform = {512012.5, 25.0, 0.0, 4102987.5, 0.0, -25.0};
  raster.epsg = 32633;
  raster.nodata = 0.0;
  for (std::int32_t row = 0; row < raster.rows; ++row) {
    for (std::int32_t column = 0; column < raster.columns; ++column) {
      const bool corner = column < 4 && row < 3;
      // Integer division makes bands 5 columns wide and 4 rows high. Column 7, row 9 gives (1 + 2)
      // % 3 = 0 and so code 10. The corner takes 4 x 3 = 12 cells, which leaves 288 of the 300
      // with a class.
      raster.cells.push_back(corner ? 0.0 : 10.0 * (1 + (column / 5 + row / 4) % 3));
    }
  }
  // GDAL finds a category name by its position in the list, so 31 entries are needed to reach code
  // 30. The empty ones are codes without a name.
  raster.category_names.assign(31, "");
  raster.category_names[10] = "Forest";
  raster.category_names[20] = "Grassland";
  raster.category_names[30] = "Open water";
  return raster;
}

// Four programs run in one directory, each on the files the one before left there: import,
// estimate, simulate, export. A failed step stops the test, since the later ones would fail for
// want of its output.
TEST(ImportRoundTrip, ExportedGeoTiffHasTheSourceGridCrsNoDataAndCodes) {
  TempDir dir;
  const ClassRasterFixture source = land_cover();
  write_class_raster(dir / "landcover.tif", source);

  const RunResult imported =
      run_import(dir.path(), {"landcover.tif", "--known-fraction", "0.4", "--seed", "7"});
  ASSERT_EQ(imported.exit_status, 0) << imported.standard_error;
  EXPECT_NE(imported.standard_output.find(
                "classes: 10 -> 1 \"Forest\", 20 -> 2 \"Grassland\", 30 -> 3 \"Open water\""),
            std::string::npos)
      << imported.standard_output;
  // Two realizations give the files REALIZ01 and REALIZ02, both read back below.
  const RunResult estimated =
      run_tool(CATFIELD_ESTIMATE_BINARY, dir.path(), {"--realizations", "2", "--radius", "6"});
  ASSERT_EQ(estimated.exit_status, 0) << estimated.standard_error;
  const RunResult simulated = run_tool(CATFIELD_BINARY, dir.path(), {});
  ASSERT_EQ(simulated.exit_status, 0) << simulated.standard_error;
  // No --origin, --cell-size, --crs or --legend: the georeference file gives them.
  const RunResult exported = run_tool(CATFIELD_EXPORT_BINARY, dir.path(), {"."});
  ASSERT_EQ(exported.exit_status, 0) << exported.standard_error;

  const RasterView original = read_raster(dir / "landcover.tif");
  // In this file a positive number is the class of a known cell, 0 an unknown cell and -9999 a
  // cell outside the study area. The loop below uses the sign to tell the known cells.
  const std::vector<std::int32_t> samples = sample_codes(dir / "SAMPLES.TXT");
  for (const char* name : {"REALIZ01.tif", "REALIZ02.tif", "OPCON.tif"}) {
    SCOPED_TRACE(name);
    const RasterView result = read_raster(dir / "gis" / name);
    EXPECT_EQ(result.columns, original.columns);
    EXPECT_EQ(result.rows, original.rows);
    // Compared without a tolerance: the corner and the cell size must pass through the
    // georeference file and the export unchanged to the last bit.
    EXPECT_EQ(result.transform, original.transform);
    EXPECT_TRUE(same_crs(result.wkt, original.wkt)) << result.wkt;
    // Stops here if the export has no no-data value, because the loop below dereferences it for
    // each cell.
    ASSERT_TRUE(result.nodata);
    ASSERT_EQ(result.cells.size(), original.cells.size());
    std::size_t known = 0;
    for (std::size_t i = 0; i < original.cells.size(); ++i) {
      const bool outside = original.cells[i] == *original.nodata;
      // Holds both ways: a cell outside the study area must be no data in the export, and a cell
      // inside must not be.
      EXPECT_EQ(result.cells[i] == *result.nodata, outside) << "cell " << i;
      if (outside) continue;
      if (samples[i] > 0) {
        ++known;
        // Known cells are data the simulation must honour, so they carry the source's code again,
        // 10 and not class 1. In the other cells any of the three codes will do, as they are
        // drawn.
        EXPECT_EQ(result.cells[i], original.cells[i]) << "known cell " << i;
      } else {
        EXPECT_TRUE(result.cells[i] == 10 || result.cells[i] == 20 || result.cells[i] == 30)
            << "cell " << i << " holds " << result.cells[i];
      }
    }
    EXPECT_EQ(known, 115u);  // 0.4 of the 288 cells with a class, rounded
    EXPECT_EQ(result.attribute_values, (std::vector<std::int32_t>{10, 20, 30}));
    EXPECT_EQ(result.attribute_names,
              (std::vector<std::string>{"Forest", "Grassland", "Open water"}));
  }

  // The report names the classes as the source does.
  const RunResult reported = run_tool(CATFIELD_REPORT_BINARY, dir.path(), {"."});
  ASSERT_EQ(reported.exit_status, 0) << reported.standard_error;
  const std::string page = read_file(dir / "report" / "report.html");
  EXPECT_NE(page.find("class 3 Open water (code 30)"), std::string::npos);

  // Options on the command line still win over the georeference file.
  fs::create_directory(dir / "elsewhere");
  const RunResult placed =
      run_tool(CATFIELD_EXPORT_BINARY, dir.path(),
               {"REALIZ01.TXT", "--origin", "1000", "2000", "--cell-size", "10", "--crs",
                "EPSG:4326", "--legend", "LEGEND.TXT", "--output-dir", "elsewhere"});
  ASSERT_EQ(placed.exit_status, 0) << placed.standard_error;
  const RasterView overridden = read_raster(dir / "elsewhere" / "REALIZ01.tif");
  // --origin is the lower-left corner, while a geotransform starts at the upper left: 15 rows of
  // 10 above 2000 put the top at 2150.
  EXPECT_EQ(overridden.transform, (std::array<double, 6>{1000, 10, 0, 2150, 0, -10}));
  EXPECT_FALSE(same_crs(overridden.wkt, original.wkt));
  // With --legend given, the cells keep the class numbers 1 to 3. The source's codes 10, 20, 30
  // come in when the georeference file supplies the classes, as in the export above.
  EXPECT_EQ(overridden.attribute_values, (std::vector<std::int32_t>{1, 2, 3}));
  EXPECT_EQ(overridden.attribute_names,
            (std::vector<std::string>{"Forest", "Grassland", "Open water"}));
}

// Twelve field points on a 50 m grid from (1000, 2000): two cells hold two
// points each (one pair agreeing, one not), and one point lies east of the
// extent.
std::vector<PointFixture> field_points() {
  // The order matters, because messages name features by their place here. Features 1 and 7 share
  // a cell and agree on 10. Features 5 and 8 share the middle cell with 20 and 30. Feature 10, at
  // x 1210, is the one outside.
  return {{1010, 2010, "10"}, {1060, 2010, "20"}, {1110, 2010, "10"}, {1010, 2060, "30"},
          {1060, 2060, "20"}, {1110, 2060, "30"}, {1015, 2015, "10"}, {1065, 2065, "30"},
          {1130, 2130, "20"}, {1210, 2010, "10"}, {1030, 2130, "30"}, {1080, 2110, "10"}};
}

TEST(ImportPoints, CsvGeoPackageAndShapefileGiveTheSameSampleRaster) {
  TempDir dir;
  std::vector<std::string> samples;
  for (const char* name : {"points.csv", "points.gpkg", "points.shp"}) {
    SCOPED_TRACE(name);
    // Each format gets its own directory, so the three runs write the same output names without
    // meeting an earlier run's files.
    const fs::path run = dir / (std::string(name) + ".run");
    fs::create_directory(run);
    write_points(run / name, field_points());
    const RunResult result =
        run_import(run, {name, "--extent", "1000", "2000", "1150", "2150", "--cell-size", "50"});
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    const std::string& out = result.standard_output;
    // Of the 12 points one lies outside. The other 11 fill 9 cells, since two cells hold two
    // points each.
    EXPECT_NE(out.find("points: 12 read, 11 in the grid, in 9 cells"), std::string::npos) << out;
    EXPECT_NE(out.find("outside the grid: 1 point, left out: features "), std::string::npos) << out;
    EXPECT_NE(out.find("sharing a cell: 4 points in 2 cells, 1 of them with different classes"),
              std::string::npos)
        << out;
    samples.push_back(read_file(run / "SAMPLES.TXT"));
  }
  // Rows are written from the north: the points with y from 2100 to 2150 form the first line of
  // codes, 3 1 2. Codes 10, 20, 30 have become classes 1, 2, 3.
  EXPECT_EQ(samples[0],
            "3 3\n0 0\n"
            "3 1 2\n"
            "3 2 3\n"  // (1060, 2060) class 20 and (1065, 2065) class 30: a tie, the first wins
            "1 2 1\n");
  EXPECT_EQ(samples[1], samples[0]);
  EXPECT_EQ(samples[2], samples[0]);
}

TEST(ImportPoints, ConflictErrorListsTheCellsAndFeatures) {
  TempDir dir;
  write_points(dir / "points.csv", field_points());
  // Only the cell whose points disagree is an error. The cell with features 1 and 7, both of class
  // 10, is not listed.
  const RunResult result =
      run_import(dir.path(), {"points.csv", "--extent", "1000", "2000", "1150", "2150",
                              "--cell-size", "50", "--conflict", "error"});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.standard_error,
            "catfield-import: points.csv: 1 cell holds points of different classes (feature "
            "(class)): cell (2, 2) at 1075 2075: features 5 (20), 8 (30); choose --conflict first "
            "or majority, "
            "or a finer --cell-size\n");
  // The conflict must stop the run before anything is placed, not after a partial result.
  EXPECT_FALSE(fs::exists(dir / "SAMPLES.TXT"));
}

TEST(ImportPoints, StudyAreaPolygonsAndTheGridOfAnotherRaster) {
  TempDir dir;
  write_points(dir / "points.gpkg", field_points(), 32633);
  // The grid of a 4 x 3 raster of 50 m cells; the area its western half.
  ClassRasterFixture like;
  like.columns = 4;
  like.rows = 3;
  like.transform = {1000, 50, 0, 2150, 0, -50};
  like.epsg = 32633;
  like.cells.assign(12, 1.0);
  write_class_raster(dir / "grid.tif", like);
  // The rectangle ends at x 1100, on the border between the second and third column, so no cell is
  // cut in part and the outcome does not hang on a rule for cells partly covered.
  write_rectangles(dir / "area.gpkg", {{900, 1900, 1100, 2200}}, 32633);
  const RunResult result = run_import(dir.path(), {"points.gpkg", "--like", "grid.tif", "--area",
                                                   "area.gpkg", "--conflict", "first"});
  ASSERT_EQ(result.exit_status, 0) << result.standard_error;
  // Columns 3 and 4 become -9999. The three cells reported as left out are those of column 3,
  // which hold points. Column 4 has none, as x 1210 lies beyond the grid's east edge at 1200.
  EXPECT_EQ(read_file(dir / "SAMPLES.TXT"),
            "4 3\n0 0\n"
            "3 1 -9999 -9999\n"
            "3 2 -9999 -9999\n"
            "1 2 -9999 -9999\n");
  EXPECT_NE(result.standard_output.find("3 cells with a class from points lie outside that "
                                        "study area and are left out"),
            std::string::npos)
      << result.standard_output;
}

// A GeoPackage written without a system holds a placeholder of its own,
// which is none: --crs gives it one.
TEST(ImportPoints, AGeoPackageWithoutCrsTakesTheCrsOption) {
  TempDir dir;
  write_points(dir / "points.gpkg", field_points());
  // The points are written with EPSG 0, that is, without a system. With one of their own, a
  // different --crs would be a contradiction rather than a supplement.
  const RunResult result =
      run_import(dir.path(), {"points.gpkg", "--extent", "1000", "2000", "1150", "2150",
                              "--cell-size", "50", "--crs", "EPSG:32633"});
  ASSERT_EQ(result.exit_status, 0) << result.standard_error;
  EXPECT_TRUE(result.standard_output.starts_with(
      "points.gpkg: 3 x 3 cells of 50, upper-left corner 1000 2150, CRS EPSG:32633\n"))
      << result.standard_output;
}

TEST(ImportPoints, PointsInAnotherCrsAreTransformedIntoTheGridOfLike) {
  TempDir dir;
  // The field points moved into UTM zone 33N, and the same points in
  // longitude and latitude.
  std::vector<PointFixture> utm = field_points();
  // The shift puts the extent's corner (1000, 2000) at (500000, 5002000), the lower-left corner of
  // the 3 x 3 grid made below.
  for (PointFixture& point : utm) {
    point.x += 499000;
    point.y += 5000000;
  }
  OGRSpatialReference utm_crs;
  OGRSpatialReference geographic;
  utm_crs.importFromEPSG(32633);
  geographic.importFromEPSG(4326);
  // Fixes the axis order to x then y, so longitude lands in point.x. Since GDAL 3, EPSG:4326
  // follows its official order otherwise, latitude first, and the points would be written swapped.
  utm_crs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  geographic.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  std::unique_ptr<OGRCoordinateTransformation> to_degrees(
      OGRCreateCoordinateTransformation(&utm_crs, &geographic));
  std::vector<PointFixture> degrees = utm;
  // Transform works in place, so it runs on a copy: `utm` is still needed unchanged for the first
  // file.
  for (PointFixture& point : degrees) ASSERT_TRUE(to_degrees->Transform(1, &point.x, &point.y));
  write_points(dir / "utm.gpkg", utm, 32633);
  write_points(dir / "degrees.gpkg", degrees, 4326);
  ClassRasterFixture like;
  like.columns = 3;
  like.rows = 3;
  like.transform = {500000, 50, 0, 5002150, 0, -50};
  like.epsg = 32633;
  like.cells.assign(9, 1.0);
  write_class_raster(dir / "grid.tif", like);
  fs::create_directory(dir / "a");
  fs::create_directory(dir / "b");
  ASSERT_EQ(run_import(dir / "a", {"../utm.gpkg", "--like", "../grid.tif"}).exit_status, 0);
  const RunResult transformed = run_import(dir / "b", {"../degrees.gpkg", "--like", "../grid.tif"});
  ASSERT_EQ(transformed.exit_status, 0) << transformed.standard_error;
  EXPECT_NE(transformed.standard_output.find("points transformed from EPSG:4326 to EPSG:32633"),
            std::string::npos)
      << transformed.standard_output;
  // The points lie 10 m or more from the nearest cell border, so the rounding of the way to
  // degrees and back cannot move one into a neighbouring cell.
  EXPECT_EQ(read_file(dir / "b" / "SAMPLES.TXT"), read_file(dir / "a" / "SAMPLES.TXT"));
  EXPECT_EQ(read_file(dir / "a" / "SAMPLES.TXT"), "3 3\n0 0\n3 1 2\n3 2 3\n1 2 1\n");
}

TEST(ImportRaster, KnownMaskAndStudyAreaRasterAreTakenAtTheCellCentres) {
  TempDir dir;
  ClassRasterFixture source;
  source.columns = 4;
  source.rows = 2;
  source.transform = {0, 10, 0, 20, 0, -10};
  source.cells = {10, 20, 10, 20, 30, 30, 20, 10};
  write_class_raster(dir / "map.tif", source);
  // A mask of finer cells: known where it is non-zero under the centre.
  ClassRasterFixture mask;
  mask.columns = 8;
  mask.rows = 4;
  mask.transform = {0, 5, 0, 20, 0, -5};
  mask.nodata = 9;
  mask.cells.assign(32, 0.0);
  // The centre (5, 15) is also a corner shared by four mask cells. It belongs to the one on its
  // right and below: column 5 / 5 = 1 and row (20 - 15) / 5 = 1, counted from 0.
  mask.cells[1 * 8 + 1] = 1;  // under the centre (5, 15) of cell (1, 1)
  mask.cells[3 * 8 + 7] = 7;  // under the centre (35, 5) of cell (4, 2)
  mask.cells[3 * 8 + 5] = 9;  // no data: unknown
  write_class_raster(dir / "mask.tif", mask);
  // The copy keeps the no-data value 9, so the 9 set below marks a hole in the area and not a
  // non-zero cell inside it.
  ClassRasterFixture area = mask;
  area.cells.assign(32, 1.0);
  area.cells[1 * 8 + 3] = 9;  // cell (2, 1) outside
  write_class_raster(dir / "area.tif", area);
  const RunResult result =
      run_import(dir.path(), {"map.tif", "--known-mask", "mask.tif", "--area-raster", "area.tif"});
  ASSERT_EQ(result.exit_status, 0) << result.standard_error;
  // The mask's 1 and 7 both mean known, and the class still comes from the map: both cells hold
  // code 10, class 1. Known 2, unknown 5 and outside 1 add up to the 8 cells.
  EXPECT_EQ(read_file(dir / "SAMPLES.TXT"), "4 2\n0 0\n1 -9999 0 0\n0 0 0 1\n");
  EXPECT_NE(result.standard_output.find("cells: 2 known, 5 unknown, 1 outside the study area "
                                        "(known where mask.tif is non-zero)"),
            std::string::npos)
      << result.standard_output;
}

TEST(ImportRaster, GridLargerThanTheSimulatorsIsRefusedWithACellSizeThatFits) {
  TempDir dir;
  // More cells than the simulator's largest raster, in a sparse GeoTIFF
  // that holds no cell data at all.
  const std::int32_t side = static_cast<std::int32_t>(std::sqrt(2.0 * MAX_GRID_CELLS)) + 10;
  write_sparse_raster(dir / "big.tif", side, side, {0, 10, 0, 1e6, 0, -10});
  const RunResult refused = run_import(dir.path(), {"big.tif"});
  EXPECT_EQ(refused.exit_status, 1);
  const std::string size = std::to_string(side) + " x " + std::to_string(side);
  const std::string start = "catfield-import: big.tif: " + size +
                            " cells of 10 is more than the simulator's largest raster of " +
                            std::to_string(MAX_GRID_CELLS) + " cells: give --cell-size ";
  ASSERT_TRUE(refused.standard_error.starts_with(start)) << refused.standard_error;
  EXPECT_TRUE(
      refused.standard_error.ends_with(" cells), or --window XMIN YMIN XMAX YMAX to cut a part\n"))
      << refused.standard_error;
  // The advice is a multiple of the cells that fits the limit.
  const double advised = std::stod(refused.standard_error.substr(start.size()));
  EXPECT_EQ(std::fmod(advised, 10.0), 0.0);
  // Counts a last column covered in part as a whole one, as the import does, so the advice has to
  // fit after rounding up.
  const double coarse_side = std::ceil(side * 10.0 / advised);
  EXPECT_LE(coarse_side * coarse_side, static_cast<double>(MAX_GRID_CELLS));
  // The raster itself is the one entry left: the refusal wrote no output and left no temporary
  // file behind.
  EXPECT_EQ(read_directory(dir.path()).size(), 1u);

  // A window of the same raster is taken as it is.
  const RunResult window =
      run_import(dir.path(), {"big.tif", "--window", "0", "999000", "3000", "1000000"});
  ASSERT_EQ(window.exit_status, 0) << window.standard_error;
  // The window is 3000 wide and 1000 high, so 300 x 100 cells. The cells read as code 0, and as
  // the raster has no no-data value, 0 is a class like others and becomes class 1.
  EXPECT_TRUE(read_file(dir / "SAMPLES.TXT").starts_with("300 100\n0 0\n1 1 1"));
  EXPECT_NE(
      window.standard_output.find("window: source columns 1 to 300, rows 1 to 100 of " + size),
      std::string::npos)
      << window.standard_output;
}

TEST(ImportRaster, NothingIsOverwrittenWithoutForce) {
  TempDir dir;
  write_class_raster(dir / "landcover.tif", land_cover());
  write_file(dir / "SAMPLES.TXT", "earlier\n");
  // Just one of the three outputs exists, yet the other two are not written either: the import
  // places its whole set or nothing.
  const RunResult refused = run_import(dir.path(), {"landcover.tif"});
  EXPECT_EQ(refused.exit_status, 1);
  EXPECT_EQ(refused.standard_error,
            "catfield-import: output exists, nothing written (use --force to replace): "
            "SAMPLES.TXT\n");
  EXPECT_EQ(read_file(dir / "SAMPLES.TXT"), "earlier\n");
  EXPECT_FALSE(fs::exists(dir / "LEGEND.TXT"));
  EXPECT_FALSE(fs::exists(dir / "GEOREFERENCE.json"));
  ASSERT_EQ(run_import(dir.path(), {"landcover.tif", "--force"}).exit_status, 0);
  // The first four cells are the no-data corner. The fifth, column 4 of row 0, has code 10 and so
  // class 1.
  EXPECT_TRUE(read_file(dir / "SAMPLES.TXT").starts_with("20 15\n0 0\n-9999 -9999 -9999 -9999 1"));
}

// A hostile or careless run that must stop at once with one line naming the
// input, and leave every file as it was: an output that is one of the inputs
// (under any spelling, even with --force), and an input that would make the
// run wait for ever.
TEST(ImportHostile, NoInputIsReplacedNorWaitedOn) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::string message;  // part of the one line on standard error
  };
  // Some clashes need no --output. The import writes SAMPLES.TXT by default, with LEGEND.TXT and
  // GEOREFERENCE.json beside it, so an input under one of these names is already an output.
  const std::vector<Case> cases{
      {"source as the output",
       {"map.tif", "--output", "map.tif", "--force"},
       "map.tif: is the source, map.tif: not writing over it"},
      {"source under another spelling",
       {"map.tif", "--output", "here/map.tif", "--force"},
       "here/map.tif: is the source, map.tif: not writing over it"},
      {"source legend under the run legend's name",
       {"map.tif", "--legend", "LEGEND.TXT", "--force"},
       "LEGEND.TXT: is the --legend file, LEGEND.TXT: not writing over it"},
      {"legend through a link",
       {"map.tif", "--legend", "link.txt", "--force"},
       "LEGEND.TXT: is the --legend file, link.txt"},
      {"grid of --like as the output",
       {"p.csv", "--like", "map.tif", "--output", "map.tif", "--force"},
       "map.tif: is the --like raster"},
      {"mask as the output",
       {"map.tif", "--known-mask", "SAMPLES.TXT", "--force"},
       "SAMPLES.TXT: is the --known-mask"},
      {"crs file as the output",
       {"map.asc", "--crs", "GEOREFERENCE.json", "--force"},
       "GEOREFERENCE.json: is the --crs file"},
      {"named pipe as the source",
       {"pipe.tif"},
       "pipe.tif: cannot read the source: it is a named pipe"},
      {"named pipe as the study area",
       {"map.tif", "--area-raster", "pipe.tif"},
       "pipe.tif: cannot read the --area-raster: it is a named pipe (FIFO), not a regular file"},
      {"named pipe as the polygons", {"map.tif", "--area", "pipe.tif"}, "the --area polygons"},
      {"named pipe as the mask", {"map.tif", "--known-mask", "pipe.tif"}, "the --known-mask"},
      {"named pipe as the grid", {"p.csv", "--like", "pipe.tif"}, "the --like raster"},
      {"named pipe as the legend", {"map.tif", "--legend", "pipe.tif"}, "the --legend file"},
      {"named pipe as the crs", {"map.asc", "--crs", "pipe.tif"}, "the --crs file"},
  };
  ClassRasterFixture map;
  map.columns = 3;
  map.rows = 2;
  map.transform = {1000, 10, 0, 2000, 0, -10};
  map.epsg = 32633;
  map.cells = {1, 2, 3, 3, 2, 1};
  // A new directory per case, with the full set of files whether the case uses them or not, so
  // that the listing compared at the end covers bystanders too.
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    TempDir dir;
    write_class_raster(dir / "map.tif", map);
    write_file(dir / "map.asc", "ncols 2\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 1\n1 2\n");
    write_file(dir / "p.csv", "x,y,class\n1005,1995,1\n1025,1985,2\n");
    write_file(dir / "LEGEND.TXT", "3 Three\n1 One\n2 Two\n");
    write_file(dir / "SAMPLES.TXT", "3 2\n0 0\n1 0 1\n0 1 0\n");
    // Holds a system as --crs would take it, although its name is that of an output. The case can
    // then fail for the clash alone and not for unreadable content.
    write_file(dir / "GEOREFERENCE.json", "EPSG:32633\n");
    fs::create_symlink("LEGEND.TXT", dir / "link.txt");
    // Points at its own directory, so here/map.tif and map.tif are one file under two paths.
    // Comparing the path texts would miss it.
    fs::create_directory_symlink(".", dir / "here");
    // Opening a named pipe for reading blocks until someone opens it for writing, and nobody does
    // here. The import has to look at the file's type before it opens it.
    ASSERT_EQ(::mkfifo((dir / "pipe.tif").c_str(), 0600), 0);
    const auto before = read_directory(dir.path());
    // The limit of 20 seconds turns a run that waits on the pipe into a failure instead of holding
    // up the whole test program.
    const RunResult result = run_import(dir.path(), test.arguments, 20);
    EXPECT_EQ(result.exit_status, 1) << result.standard_error;
    EXPECT_NE(result.standard_error.find(test.message), std::string::npos) << result.standard_error;
    EXPECT_EQ(std::count(result.standard_error.begin(), result.standard_error.end(), '\n'), 1)
        << result.standard_error;
    EXPECT_EQ(read_directory(dir.path()), before);
  }
}

// An import with --force over an earlier one, killed before each move of a
// file into its place and after the last: the files left under the final
// names are the earlier set, the new set, or a mix that the readers of the
// set (the export and the report) refuse rather than use.
TEST(ImportHostile, AKillBetweenTwoRenamesLeavesNoMixedSetThatIsUsed) {
  ClassRasterFixture map;
  map.columns = 3;
  map.rows = 2;
  map.transform = {1000, 10, 0, 2000, 0, -10};
  map.epsg = 32633;
  map.cells = {1, 2, 3, 3, 2, 1};
  // Every output file must differ between the two maps, because the counts below tell old from new
  // by bytes. The corner changes the georeference, the codes 7, 8, 9 the legend, and their order
  // the samples: 1 1 2 2 3 3 against 1 2 3 3 2 1.
  ClassRasterFixture moved = map;
  moved.transform = {5000, 10, 0, 9000, 0, -10};
  moved.cells = {7, 7, 8, 8, 9, 9};
  const std::vector<std::string> set{"LEGEND.TXT", "GEOREFERENCE.json", "SAMPLES.TXT"};
  const auto files_of = [&](const fs::path& directory) {
    std::map<std::string, std::string> files;
    for (const std::string& file : set) files[file] = read_file(directory / file);
    return files;
  };
  // The import of `moved` with --force over the earlier set in `directory`,
  // in a child killed when `kill_at` files are in place; its wait status.
  const auto import_killed_at = [&](const fs::path& directory, std::size_t kill_at) {
    // The import runs inside a forked child, not as the separate program, so that the hook can be
    // set in its memory. The change of directory and the kill then leave the test process alone.
    const pid_t child = ::fork();
    if (child == 0) {
      if (::chdir(directory.c_str()) != 0) ::_exit(2);
      // The hook receives the number of files already in place. SIGKILL cannot be caught, so no
      // handler or destructor of the import gets to tidy up, as in a real kill.
      set_placement_step_for_tests([kill_at](std::size_t done) {
        if (done == kill_at) ::raise(SIGKILL);
      });
      import_tool::ImportOptions options;
      options.source = "map.tif";
      options.force = true;
      std::ostringstream ignored;
      try {
        // The child leaves through _exit on the paths shown, not by returning: it holds a copy of
        // the test's state, and the destructors of its TempDir objects would delete directories
        // the parent still uses.
        import_tool::run_import(options, ignored, ignored);
      } catch (const RunError&) {
        ::_exit(3);
      }
      ::_exit(0);
    }
    int status = -1;
    // Gives -1 when the child could not be started or waited for, which differs from the status 0
    // the first caller expects.
    if (child < 0 || ::waitpid(child, &status, 0) != child) return -1;
    return status;
  };
  // Makes the earlier set with the real program, then swaps the source under the same name, so the
  // next import sees a changed map beside the old outputs. A failed assertion here leaves the
  // lambda, not the test.
  const auto prepare = [&](const fs::path& directory) {
    write_class_raster(directory / "map.tif", map);
    ASSERT_EQ(run_import(directory, {"map.tif"}).exit_status, 0);
    write_class_raster(directory / "map.tif", moved);
  };
  TempDir whole;
  prepare(whole.path());
  const std::map<std::string, std::string> earlier = files_of(whole.path());
  // SIZE_MAX is a count of files the import does not reach, so this child runs to its end.
  // `earlier` has to be read before it and `later` after, as both come from the same directory.
  ASSERT_EQ(import_killed_at(whole.path(), SIZE_MAX), 0);
  const std::map<std::string, std::string> later = files_of(whole.path());

  bool mixed_seen = false;
  // Counts up to and including the number of files: 0 is a kill before the first move, 3 one after
  // the last. In between, 1 and 2 leave a mix.
  for (std::size_t kill_at = 0; kill_at <= set.size(); ++kill_at) {
    SCOPED_TRACE("killed after " + std::to_string(kill_at) + " moves");
    TempDir dir;
    prepare(dir.path());
    const int status = import_killed_at(dir.path(), kill_at);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    std::size_t old_count = 0;
    std::size_t new_count = 0;
    for (const auto& [file, bytes] : files_of(dir.path())) {
      old_count += bytes == earlier.at(file) ? 1U : 0U;
      new_count += bytes == later.at(file) ? 1U : 0U;
    }
    // Demands that each file equals exactly one of its two versions. A file that was missing or
    // half written would match neither, and one alike in both sets would be counted twice.
    ASSERT_EQ(old_count + new_count, set.size());
    if (old_count == set.size() || new_count == set.size()) {
      const auto georeference = tools::find_georeference(dir.path());
      ASSERT_TRUE(georeference);
      // A whole set must be readable and be the right one: the corner x is 1000 for the earlier
      // map and 5000 for the later.
      EXPECT_EQ(georeference->x_upper_left, old_count == set.size() ? 1000 : 5000);
    } else {
      mixed_seen = true;
      try {
        tools::find_georeference(dir.path());
        // Reached when the reader accepts a mix. ADD_FAILURE records it and lets the remaining
        // kill points run.
        ADD_FAILURE() << "a mixed set was read";
      } catch (const RunError& error) {
        EXPECT_NE(std::string(error.what()).find("was written with (an import stopped while"),
                  std::string::npos)
            << error.what();
      }
    }
  }
  // Without this the test could pass with no mix ever made, for instance if the hook fired at
  // other moments than between the moves.
  EXPECT_TRUE(mixed_seen);
  // The legend is the user's to edit; the sample raster is not.
  write_file(whole / "LEGEND.TXT", "1 #123456 Renamed\n");
  EXPECT_NO_THROW(tools::find_georeference(whole.path()));
  // Both maps are 3 x 2 cells, so the size in the header cannot give the exchange away. The reader
  // has to compare the content of the samples with what the georeference file recorded.
  write_file(whole / "SAMPLES.TXT", earlier.at("SAMPLES.TXT"));
  EXPECT_THROW(tools::find_georeference(whole.path()), RunError);
}

// One run of the program: the files it finds, its arguments and the start of the line it must
// print.
struct FailureCase {
  const char* name;
  std::vector<std::string> files;  // "NAME=TEXT" written first
  std::vector<std::string> arguments;
  std::string message;  // standard error without the program's prefix
};

TEST(ImportFailures, EachIsOneLineNamingTheFileAndWhatIsWrong) {
  // Some inputs named here are not created, such as missing.tif and grid.tif. Those cases fix the
  // order of the checks: the complaint about the options or the output must come before the source
  // or grid is opened.
  const std::vector<FailureCase> cases{
      {"class field missing",
       {"p.csv=x,y,kind\n1,2,3\n"},
       {"p.csv", "--cell-size", "5"},
       "p.csv: has no field \"class\" for the class (--class-field); fields: kind"},
      {"text class missing from the legend",
       {"p.csv=x,y,class\n1,2,Ah\n4,5,clay\n", "legend.txt=3 Ah\n4 Rd10A\n"},
       {"p.csv", "--cell-size", "5", "--legend", "legend.txt"},
       "p.csv: feature 2: class \"clay\" is not a name of the legend legend.txt (its names: "
       "\"Ah\", \"Rd10A\"); text classes are matched to the legend's names as written"},
      {"run legend whose class lacks its source code",
       {"p.csv=x,y,class\n1,2,10\n",
        "run-legend.txt=# Classes of SAMPLES.TXT, imported from a.tif by catfield-import.\n# class "
        "colour name; the class's code in the source: 1 = 10\n1 #000000 A\n2 #000000 B\n"},
       {"p.csv", "--cell-size", "5", "--legend", "run-legend.txt"},
       "run-legend.txt: line 4: class 2 has no source code in the comment on line 2 of this legend "
       "written by catfield-import: \"2 #000000 B\""},
      {"class beyond the codes",
       {"p.csv=x,y,class\n1,2,3\n4,5,4000000000\n"},
       {"p.csv", "--cell-size", "5"},
       "p.csv: feature 2: class \"4000000000\" is beyond the class codes -2147483648 to "
       "2147483647"},
      {"coordinates missing",
       {"p.csv=x,y,class\n1,2,3\n,5,1\n"},
       {"p.csv", "--cell-size", "5"},
       "p.csv: feature 2: has no point (empty coordinates)"},
      {"no x column",
       {"p.csv=east,north,class\n1,2,3\n"},
       {"p.csv", "--cell-size", "5"},
       "p.csv: has no columns \"x\" and \"y\" for the coordinates (--x-field, --y-field); "
       "columns: east, north, class"},
      {"points without a grid",
       {"p.csv=x,y,class\n1,2,3\n"},
       {"p.csv"},
       "points need a grid: give --like RASTER, or --cell-size S (with --extent, or for the "
       "points' bounding box)"},
      {"raster option for points",
       {"p.csv=x,y,class\n1,2,3\n"},
       {"p.csv", "--cell-size", "5", "--known-fraction", "0.5"},
       "p.csv holds points: --known-fraction applies to a class raster only"},
      {"code missing from the legend",
       {"p.csv=x,y,class\n1,2,3\n7,2,4\n", "legend.txt=3 Sand\n"},
       {"p.csv", "--cell-size", "5", "--legend", "legend.txt"},
       "p.csv: the code 4 is not in the legend legend.txt"},
      {"legend line without a name",
       {"p.csv=x,y,class\n1,2,3\n", "legend.txt=# code name\n3 #aabbcc\n"},
       {"p.csv", "--cell-size", "5", "--legend", "legend.txt"},
       "legend.txt: line 2: the class has no name: \"3 #aabbcc\""},
      // Found before the source is read, here a source that does not exist.
      {"output directory that takes no file (sysfs, for the superuser too)",
       {},
       {"missing.tif", "--output", "/sys/kernel/SAMPLES.TXT"},
       "cannot create files in /sys/kernel: Permission denied"},
      {"cell size too small for a grid",
       {"p.csv=x,y,class\n0,0,1\n900,900,2\n"},
       {"p.csv", "--cell-size", "1e-300"},
       "the points' bounding box: 1000000000000001 x 1000000000000001 cells of 1e-300 is more "
       "than the simulator's largest raster of 2147483647 cells: give --cell-size 0."},
      {"cell size of --like given again",
       {"p.csv=x,y,class\n0,0,1\n"},
       {"p.csv", "--like", "grid.tif", "--cell-size", "90"},
       "--like and --cell-size: the points take the grid of grid.tif, its cells too; give one of "
       "them"},
      {"legend of CR line ends",
       {"p.csv=x,y,class\n1,2,1\n", "legend.txt=1 Forest\r2 Grass\r3 Wet\r"},
       {"p.csv", "--cell-size", "5", "--legend", "legend.txt"},
       "legend.txt: line 1: the file ends its lines with CR alone (an old Mac line end)"},
      {"output name not UTF-8",
       {"p.csv=x,y,class\n1,2,1\n"},
       {"p.csv", "--cell-size", "5", "--output", "S\xC4MPLES.TXT"},
       "--output: the file name \"S\xC3\x84MPLES.TXT\" (read as Latin-1) is not UTF-8 text"},
      {"not a GIS file",
       {"notes.txt=hello\n"},
       {"notes.txt"},
       "notes.txt: cannot be opened as a raster or vector source: "},
  };
  for (const FailureCase& test : cases) {
    SCOPED_TRACE(test.name);
    TempDir dir;
    for (const std::string& file : test.files) {
      // Splits at the first equals sign, so a file name cannot hold one but the text can. The run
      // legend relies on this with its "1 = 10".
      const auto equals = file.find('=');
      write_file(dir / file.substr(0, equals), file.substr(equals + 1));
    }
    const RunResult result = run_import(dir.path(), test.arguments, 60);
    EXPECT_EQ(result.exit_status, 1);
    // Matches the start only, which lets a message end in parts that may vary, such as GDAL's own
    // reason or the digits of an advised cell size.
    EXPECT_TRUE(result.standard_error.starts_with("catfield-import: " + test.message))
        << result.standard_error;
    EXPECT_EQ(std::count(result.standard_error.begin(), result.standard_error.end(), '\n'), 1)
        << result.standard_error;
    EXPECT_FALSE(fs::exists(dir / "SAMPLES.TXT"));
  }
}

// A class field of text (soil units, say) is a class per text: codes in
// the order the texts first appear, or those of the legend's lines of the
// same names, the texts the class names.
TEST(ImportPoints, TextClassesAreCodedByFirstAppearanceOrByTheLegendsNames) {
  TempDir dir;
  // One text that is no number makes the field a text field, so "12" is a name here and gets code
  // 3, not code 12. " Ah " is trimmed and joins "Ah".
  write_points(dir / "soil.csv", {{1, 9, "Rd10A"},
                                  {6, 9, "Ah"},
                                  {11, 9, "Rd10A"},
                                  {1, 4, "12"},
                                  {6, 4, " Ah "},
                                  {11, 4, "Bv"}});
  const RunResult plain = run_import(dir.path(), {"soil.csv", "--cell-size", "5"});
  ASSERT_EQ(plain.exit_status, 0) << plain.standard_error;
  EXPECT_NE(plain.standard_output.find("text classes (in order of first appearance): \"Rd10A\" = "
                                       "1, \"Ah\" = 2, \"12\" = 3, \"Bv\" = 4\n"),
            std::string::npos)
      << plain.standard_output;
  EXPECT_NE(plain.standard_output.find(
                "classes: 1 -> 1 \"Rd10A\", 2 -> 2 \"Ah\", 3 -> 3 \"12\", 4 -> 4 \"Bv\"\n"),
            std::string::npos)
      << plain.standard_output;
  // The points span 10 by 5 and get 3 x 2 cells of 5, one cell per point. The first line is the
  // row at y 9: Rd10A, Ah, Rd10A as 1 2 1.
  EXPECT_EQ(read_file(dir / "SAMPLES.TXT"), "3 2\n0 0\n1 2 1\n3 2 4\n");

  fs::create_directory(dir / "legend");
  // The order of lines, the codes and the order of first appearance all differ. Bv stands first
  // and becomes class 1 with code 40, and Rd10A stands last and becomes class 4 with code 10.
  write_file(dir / "soil-legend.txt", "40 #aa0000 Bv\n20 Ah\n30 12\n10 Rd10A\n");
  const RunResult coded = run_import(dir.path(), {"soil.csv", "--cell-size", "5", "--legend",
                                                  "soil-legend.txt", "--output-dir", "legend"});
  ASSERT_EQ(coded.exit_status, 0) << coded.standard_error;
  EXPECT_NE(coded.standard_output.find("classes: 40 -> 1 \"Bv\", 20 -> 2 \"Ah\", 30 -> 3 "
                                       "\"12\", 10 -> 4 \"Rd10A\"\n"),
            std::string::npos)
      << coded.standard_output;
  // The same points as before under the new numbers: 1 2 1 turns into 4 2 4, and 3 2 4 into 3 2 1.
  // The text "12" was matched to the name on the line of code 30.
  EXPECT_EQ(read_file(dir / "legend" / "SAMPLES.TXT"), "3 2\n0 0\n4 2 4\n3 2 1\n");
}

// The LEGEND.TXT an import wrote, given back as --legend, numbers the
// classes as that import did.
TEST(ImportRaster, TheLegendAnImportWroteIsTakenBackAsItsLegend) {
  TempDir dir;
  write_class_raster(dir / "lc.tif", land_cover());
  // Neither the order 30, 10, 20 nor the names are what the raster alone would give, so a second
  // import that ignored its legend would be noticed.
  write_file(dir / "order.txt", "30 #0000ff Lake\n10 Wood\n20 Meadow\n");
  const RunResult first = run_import(dir.path(), {"lc.tif", "--legend", "order.txt"});
  ASSERT_EQ(first.exit_status, 0) << first.standard_error;
  fs::create_directory(dir / "again");
  const RunResult again =
      run_import(dir.path(), {"lc.tif", "--legend", "LEGEND.TXT", "--output", "again/SAMPLES.TXT"});
  ASSERT_EQ(again.exit_status, 0) << again.standard_error;
  EXPECT_NE(again.standard_output.find(
                "classes: 30 -> 1 \"Lake\", 10 -> 2 \"Wood\", 20 -> 3 \"Meadow\"\n"),
            std::string::npos)
      << again.standard_output;
  EXPECT_EQ(read_file(dir / "again" / "SAMPLES.TXT"), read_file(dir / "SAMPLES.TXT"));
  // Equal to the byte, comment lines included: the output's directory must not show in the header,
  // which names the samples file.
  EXPECT_EQ(read_file(dir / "again" / "LEGEND.TXT"), read_file(dir / "LEGEND.TXT"));
}

// Points on the grid of a class raster take its category names.
TEST(ImportPoints, PointsLikeARasterWithCategoryNamesTakeItsNames) {
  TempDir dir;
  ClassRasterFixture like;
  like.columns = 3;
  like.rows = 3;
  like.transform = {1000, 50, 0, 2150, 0, -50};
  // The raster's cells hold nothing but 10, yet "Grassland" is expected for code 20: the names
  // come from the category list, not from the codes present. Entry 30 is empty, so that class
  // falls back to "code 30".
  like.cells.assign(9, 10.0);
  like.category_names.assign(31, "");
  like.category_names[10] = "Forest";
  like.category_names[20] = "Grassland";
  write_class_raster(dir / "grid.tif", like);
  write_points(dir / "points.csv", {{1010, 2010, "10"}, {1060, 2010, "20"}, {1110, 2060, "30"}});
  const RunResult result = run_import(dir.path(), {"points.csv", "--like", "grid.tif"});
  ASSERT_EQ(result.exit_status, 0) << result.standard_error;
  EXPECT_NE(result.standard_output.find(
                "classes: 10 -> 1 \"Forest\", 20 -> 2 \"Grassland\", 30 -> 3 \"code 30\"\n"),
            std::string::npos)
      << result.standard_output << result.standard_error;
}

// Legends as editors save them: a byte-order mark first, names in Latin-1.
TEST(ImportPoints, LegendWithAByteOrderMarkAndLatin1NamesIsRead) {
  TempDir dir;
  write_file(dir / "p.csv", "x,y,class\n1,2,1\n7,2,2\n");
  // The string is split after the mark because a hex escape takes in all hex digits that follow:
  // joined, \xBF and the 1 would be read as one escape.
  write_file(dir / "legend.txt",
             "\xEF\xBB\xBF"
             "1 For\xEAt\n2 Pr\xE9\n");
  const RunResult result =
      run_import(dir.path(), {"p.csv", "--cell-size", "5", "--legend", "legend.txt"});
  ASSERT_EQ(result.exit_status, 0) << result.standard_error;
  const auto georeference = tools::find_georeference(dir.path());
  ASSERT_TRUE(georeference);
  ASSERT_EQ(georeference->classes.size(), 2u);
  // The byte EA, an e with circumflex in Latin-1, is stored as the two UTF-8 bytes C3 AA. Were the
  // mark left on the first line, its code 1 could not be read as a number.
  EXPECT_EQ(georeference->classes[0].name, "For\xC3\xAAt");
  EXPECT_EQ(georeference->classes[1].name, "Pr\xC3\xA9");
}

TEST(ImportRaster, AnAsciiGridWithoutCrsTakesTheCrsOption) {
  TempDir dir;
  write_file(dir / "map.asc",
             "ncols 3\nnrows 2\nxllcorner 1000\nyllcorner 2000\ncellsize 10\n"
             "NODATA_value -9999\n7 3 -9999\n3 7 7\n");
  const RunResult result = run_import(dir.path(), {"map.asc", "--crs", "EPSG:25832"});
  ASSERT_EQ(result.exit_status, 0) << result.standard_error;
  // Codes are numbered by value, 3 as class 1 and 7 as class 2, so the row 7 3 -9999 becomes 2 1
  // -9999.
  EXPECT_EQ(read_file(dir / "SAMPLES.TXT"), "3 2\n0 0\n2 1 -9999\n1 2 2\n");
  // The file gives the lower-left corner, y 2000. Two rows of 10 above it put the upper-left
  // corner at 2020.
  EXPECT_TRUE(result.standard_output.starts_with(
      "map.asc: 3 x 2 cells of 10, upper-left corner 1000 2020, CRS EPSG:25832\n"))
      << result.standard_output;
  // A source that names its own system keeps it: another --crs is refused.
  write_class_raster(dir / "utm.tif", land_cover());
  // --force removes the other reason to refuse, the outputs of the run above, so that the conflict
  // of the two systems is what stops this one.
  const RunResult refused = run_import(dir.path(), {"utm.tif", "--crs", "EPSG:4326", "--force"});
  EXPECT_EQ(refused.exit_status, 1);
  EXPECT_NE(refused.standard_error.find("utm.tif: names its own coordinate reference system "
                                        "(EPSG:32633), not EPSG:4326"),
            std::string::npos)
      << refused.standard_error;
}

// One of a kind is said in the singular, and a fraction of known cells that
// keeps none is warned of.
TEST(ImportRaster, OneCellLeftOutIsSaidSoAndAFractionThatKeepsNoneIsWarned) {
  TempDir dir;
  ClassRasterFixture map;
  map.columns = 3;
  map.rows = 2;
  map.transform = {1000, 10, 0, 2000, 0, -10};
  map.cells = {1, 2, 3, 3, 2, 1};
  write_class_raster(dir / "map.tif", map);
  ClassRasterFixture area = map;
  area.nodata = 0;
  // The one 0 is the area's no data and takes out the upper right cell, which leaves the 5 cells
  // the warning speaks of.
  area.cells = {1, 1, 0, 1, 1, 1};
  write_class_raster(dir / "area.tif", area);
  const RunResult result = run_import(
      dir.path(), {"map.tif", "--area-raster", "area.tif", "--known-fraction", "1e-300"});
  ASSERT_EQ(result.exit_status, 0) << result.standard_error;
  EXPECT_NE(result.standard_output.find(
                "\n1 cell with a class lies outside that study area and is left out\n"),
            std::string::npos)
      << result.standard_output;
  // 1e-300 of 5 cells rounds to none. The fraction is still a legal one above 0, so the run
  // succeeds with a warning, and the files are written.
  EXPECT_EQ(result.standard_error,
            "catfield-import: warning: --known-fraction 1e-300 of the 5 cells with a class keeps "
            "none of them known; catfield-estimate needs known cells\n");
}

TEST(ImportRaster, GeoreferenceThatIsNotAllNumbersIsRefused) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<std::pair<std::array<double, 6>, std::string>> cases{
      {{nan, 10, 0, 2000, 0, -10}, "nan 10 0 2000 0 -10"},
      {{1000, 10, 0, inf, 0, -10}, "1000 10 0 inf 0 -10"},
  };
  // The message repeats the six numbers in the order of the geotransform, so the user can see
  // which one is not finite.
  for (const auto& [transform, shown] : cases) {
    SCOPED_TRACE(shown);
    TempDir dir;
    ClassRasterFixture raster;
    raster.columns = 3;
    raster.rows = 2;
    raster.transform = transform;
    raster.cells = {1, 2, 3, 3, 2, 1};
    write_class_raster(dir / "map.tif", raster);
    const RunResult result = run_import(dir.path(), {"map.tif"});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.standard_error, "catfield-import: map.tif: the georeference (geotransform " +
                                         shown +
                                         ") is not all finite numbers; give it one with "
                                         "gdal_translate -a_ullr\n");
    EXPECT_EQ(read_directory(dir.path()).size(), 1u);
  }
}

TEST(ImportRaster, ValueThatIsNotAClassCodeNamesTheCell) {
  TempDir dir;
  ClassRasterFixture raster;
  raster.columns = 3;
  raster.rows = 2;
  raster.type = "Float32";
  raster.cells = {1, 2, 3, 4, 2.5, 6};
  write_class_raster(dir / "real.tif", raster);
  // The whole numbers in this Float32 raster are fine as codes; the type itself is not refused.
  // The fifth value, 2.5, is the second cell of the second row, and the message counts from 1.
  const RunResult result = run_import(dir.path(), {"real.tif"});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.standard_error,
            "catfield-import: real.tif: cell (column 2, row 2) holds 2.5, which is not a "
            "whole-number class code\n");
  // A whole number beyond the codes is said so, with all its digits.
  raster.type = "UInt32";
  // 4000000000 fits an unsigned 32-bit cell but not a class code, which ends at 2147483647. It
  // must be refused, not wrapped round to a negative code.
  raster.cells = {1, 2, 3, 4, 4000000000, 6};
  write_class_raster(dir / "wide.tif", raster);
  const RunResult wide = run_import(dir.path(), {"wide.tif"});
  EXPECT_EQ(wide.exit_status, 1);
  EXPECT_EQ(wide.standard_error,
            "catfield-import: wide.tif: cell (column 2, row 2) holds 4000000000, beyond the class "
            "codes -2147483648 to 2147483647\n");
}

// A land-cover map whose sea is 0 without a no-data tag: the import says so
// and names the option, which then takes the code as outside the study area.
TEST(ImportRaster, ACodeThatFillsTheBorderIsSaidAndNodataTakesItOut) {
  TempDir dir;
  ClassRasterFixture map;
  map.columns = 5;
  map.rows = 4;
  map.transform = {1000, 10, 0, 2000, 0, -10};
  map.cells = {0, 0, 0, 0, 0,  //
               0, 1, 2, 1, 0,  //
               0, 2, 2, 1, 0,  //
               0, 0, 0, 0, 0};
  write_class_raster(dir / "map.tif", map);
  const RunResult plain = run_import(dir.path(), {"map.tif", "--output", "plain.TXT"});
  ASSERT_EQ(plain.exit_status, 0) << plain.standard_error;
  // The border of 5 x 4 cells is 14 cells, and all hold 0: 14 of 20 is the 70 % in the text. It is
  // a warning only, since 0 may be a true class, and the run still ends with status 0.
  EXPECT_EQ(plain.standard_error,
            "catfield-import: warning: code 0 of map.tif fills the raster's whole border and "
            "covers 70 % of its cells, yet the raster does not mark it as no data: if it is "
            "outside the study area (a sea, a frame), give --nodata 0\n");
  // The first run had another name for its samples but left its LEGEND.TXT and GEOREFERENCE.json
  // in this directory, hence --force.
  const RunResult sea = run_import(dir.path(), {"map.tif", "--nodata", "0", "--force"});
  ASSERT_EQ(sea.exit_status, 0) << sea.standard_error;
  EXPECT_EQ(sea.standard_error, "");
  const std::string samples = read_file(dir / "SAMPLES.TXT");
  // Counts the nines: each of the 14 border cells is written as -9999, with four of them, and
  // neither the header nor the class numbers contain a 9.
  EXPECT_EQ(std::count(samples.begin(), samples.end(), '9'), 14 * 4) << samples;
  EXPECT_NE(sea.standard_output.find("14 cells of --nodata codes taken as outside the study area"),
            std::string::npos)
      << sea.standard_output;
  // No --force is needed this time, because the value is judged while the command line is read,
  // before existing outputs matter.
  const RunResult wrong = run_import(dir.path(), {"map.tif", "--nodata", "zero"});
  EXPECT_EQ(wrong.exit_status, 1);
  EXPECT_NE(wrong.standard_error.find("--nodata: \"zero\" is not a whole number"),
            std::string::npos)
      << wrong.standard_error;
}

}  // namespace
}  // namespace catfield::testing
