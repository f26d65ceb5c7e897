// catfield-import --soft-data on probability rasters made with GDAL: a
// coarser multiband GeoTIFF in percentages, its bands named in another
// order than the legend's, resampled onto the sample grid with the cells it
// does not cover left without soft data; single-band rasters in the
// legend's order; and the bands, values and files it refuses.
#include "import/soft_import.h"

#include <gdal_priv.h>
#include <gtest/gtest.h>
#include <ogr_spatialref.h>

#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/run_error.h"
#include "input/soft_data.h"
#include "support/test_support.h"
#include "tools/import/gis_fixtures.h"

namespace catfield::testing {
namespace {

namespace fs = std::filesystem;

// The import program is run as a separate process inside a temporary directory, and its exit
// status, its two output streams and the files it leaves are checked. Each test that starts it
// first calls import_samples, since a --soft-data run takes its grid and legend from an earlier
// sample import in the same directory, then writes probability rasters with write_probabilities
// and imports them. The table of band names is the exception: it calls match_bands_to_classes
// directly and compares the error text.
RunResult run_import(const fs::path& directory, std::vector<std::string> arguments) {
  RunOptions options;
  options.program = CATFIELD_IMPORT_BINARY;
  options.arguments = std::move(arguments);
  return run_program(directory, options);
}

// The sample raster: 12 x 8 cells of 10 m in UTM zone 33N, classes 10
// Forest, 20 Grassland and 30 Wetland in bands of four columns.
void import_samples(const fs::path& directory) {
  ClassRasterFixture raster;
  raster.columns = 12;
  raster.rows = 8;
  raster.transform = {500000.0, 10.0, 0.0, 4100000.0, 0.0, -10.0};
  raster.epsg = 32633;
  for (std::int32_t row = 0; row < raster.rows; ++row) {
    for (std::int32_t column = 0; column < raster.columns; ++column) {
      // Integer division makes the bands: columns 0 to 3 give 10, 4 to 7 give 20 and 8 to 11 give
      // 30.
      raster.cells.push_back(10.0 * (1 + column / 4));
    }
  }
  // The names are indexed by class code, so 31 entries are needed for index 30 to exist; codes
  // without a class keep an empty name.
  raster.category_names.assign(31, "");
  raster.category_names[10] = "Forest";
  raster.category_names[20] = "Grassland";
  raster.category_names[30] = "Wetland";
  write_class_raster(directory / "classes.tif", raster);
  // A failed ASSERT here leaves only this helper, not the test that called it, so the later checks
  // of that test still run and fail as well.
  const RunResult imported = run_import(directory, {"classes.tif", "--known-fraction", "0.2"});
  ASSERT_EQ(imported.exit_status, 0) << imported.standard_error;
}

// A Float32 GeoTIFF with one band per entry of `bands` (its description and
// its value at (column, row) from 0), no data -1.
struct ProbabilityBand {
  // Empty means that the band gets no description at all, which is how a test makes an unnamed
  // band.
  std::string description;
  std::function<float(int, int)> value;
};
void write_probabilities(const fs::path& path, int columns, int rows,
                         std::array<double, 6> transform,
                         const std::vector<ProbabilityBand>& bands) {
  GDALAllRegister();
  GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GTiff");
  // The deleter closes the dataset when the function returns, also after a failed ASSERT. Closing
  // is what flushes a GeoTIFF to disk, so the file is complete before the import program opens it.
  std::unique_ptr<GDALDataset, void (*)(GDALDataset*)> dataset(
      driver->Create(path.c_str(), columns, rows, static_cast<int>(bands.size()), GDT_Float32,
                     nullptr),
      [](GDALDataset* d) { GDALClose(d); });
  ASSERT_TRUE(dataset) << path;
  dataset->SetGeoTransform(transform.data());
  OGRSpatialReference reference;
  reference.importFromEPSG(32633);
  dataset->SetSpatialRef(&reference);
  for (std::size_t b = 0; b < bands.size(); ++b) {
    // GDAL counts bands from 1, the vector from 0.
    GDALRasterBand* band = dataset->GetRasterBand(static_cast<int>(b) + 1);
    if (!bands[b].description.empty()) band->SetDescription(bands[b].description.c_str());
    band->SetNoDataValue(-1.0);
    std::vector<float> cells;
    // Row by row from the top, the packed order that RasterIO expects when both spacings are 0.
    for (int r = 0; r < rows; ++r) {
      for (int c = 0; c < columns; ++c) cells.push_back(bands[b].value(c, r));
    }
    ASSERT_EQ(band->RasterIO(GF_Write, 0, 0, columns, rows, cells.data(), columns, rows,
                             GDT_Float32, 0, 0, nullptr),
              CE_None);
  }
}

TEST(SoftImport, MultibandPercentagesNamedByBandAreResampledOntoTheSampleGrid) {
  TempDir dir;
  import_samples(dir.path());
  // 5 x 4 cells of 20 m from the sample's corner: its columns 11 and 12 lie
  // beyond. Percentages, 60 20 20 but 20 20 50 in the first column (90 in
  // all, scaled), no data in the last cell; the bands named Wetland, Forest
  // and 20 (Grassland's code).
  const auto at = [](float first_column, float elsewhere) {
    // Captured by value, because the returned function outlives the two parameters of this call.
    return [=](int c, int r) {
      return c == 4 && r == 3 ? -1.0F : c == 0 ? first_column : elsewhere;
    };
  };
  // The three bands cover the ways a name can match: the legend's spelling, another case
  // ("forest") and a class code ("20").
  write_probabilities(
      dir / "probs.tif", 5, 4, {500000.0, 20.0, 0.0, 4100000.0, 0.0, -20.0},
      {{"Wetland", at(50.0F, 20.0F)}, {"forest", at(20.0F, 60.0F)}, {"20", at(20.0F, 20.0F)}});
  const RunResult result = run_import(dir.path(), {"--soft-data", "SOFT", "probs.tif"});
  ASSERT_EQ(result.exit_status, 0) << result.standard_error;
  EXPECT_NE(
      result.standard_output.find("the bands are the classes their names give: probs.tif "
                                  "band 2 -> 1, probs.tif band 3 -> 2, probs.tif band 1 -> 3"),
      std::string::npos)
      << result.standard_output;
  // The range runs over all three bands and leaves out the no data value, or it would start at -1.
  EXPECT_NE(result.standard_output.find("values read as percentages (20 to 60)"), std::string::npos)
      << result.standard_output;
  // The source is 100 m wide, so sample columns 11 and 12 are uncovered: 2 x 8 = 16 cells. Its no
  // data cell covers another 2 x 2, which makes 20 without and 96 - 20 = 76 with soft data.
  EXPECT_NE(result.standard_output.find("cells: 76 with soft data, 20 without"), std::string::npos)
      << result.standard_output;
  // The first source column lies over sample columns 1 and 2 in all 8 rows, hence 16 cells, each
  // summing to 0.2 + 0.2 + 0.5 = 0.9.
  EXPECT_NE(
      result.standard_error.find("16 cells of soft data had values summing to 0.900 to 0.900, "
                                 "not 1: scaled to sum to 1"),
      std::string::npos)
      << result.standard_error;

  // As the simulator reads them.
  const fs::path here = fs::current_path();
  // The bare name SOFT is resolved against the working directory. That directory belongs to the
  // whole process, so it is put back right after the read.
  fs::current_path(dir.path());
  const SoftData soft = read_soft_data("SOFT", 12, 8, 3);
  fs::current_path(here);
  // Columns and rows count from 1 here, classes from 0. The tolerance allows for the four decimals
  // the soft rasters are written with.
  const auto expect_cell = [&](int column, int row, std::array<float, 3> wanted) {
    ASSERT_TRUE(soft.has(column, row)) << column << ", " << row;
    for (std::size_t k = 0; k < 3; ++k) {
      EXPECT_NEAR(soft.cell(column, row)[k], wanted[k], 1e-4) << column << ", " << row;
    }
  };
  // Scaled by the sum: 0.2 / 0.9 = 0.2222 and 0.5 / 0.9 = 0.5556, in legend order and not in band
  // order.
  expect_cell(1, 1, {0.2222F, 0.2222F, 0.5556F});
  expect_cell(3, 8, {0.6F, 0.2F, 0.2F});
  // This cell borders the no data cell, yet keeps the plain 60 20 20 of its own source cell.
  expect_cell(8, 8, {0.6F, 0.2F, 0.2F});
  EXPECT_FALSE(soft.has(9, 7)) << "on the source's no data";
  EXPECT_FALSE(soft.has(11, 1)) << "beyond the source";
  // The lower left corner follows from the upper left one: 4100000 - 8 x 10 = 4099920. The first
  // value is Forest's share in the upper left cell, already scaled.
  const std::string header =
      "ncols 12\nnrows 8\nxllcorner 500000\nyllcorner 4099920\ncellsize 10\nNODATA_value -9999\n"
      "0.2222 ";
  EXPECT_EQ(read_file(dir / "SOFT01.TXT").substr(0, header.size()), header);
}

TEST(SoftImport, SingleBandRastersInTheLegendsOrder) {
  TempDir dir;
  import_samples(dir.path());
  for (int k = 1; k <= 3; ++k) {
    write_probabilities(dir / ("p" + std::to_string(k) + ".tif"), 12, 8,
                        {500000.0, 10.0, 0.0, 4100000.0, 0.0, -10.0},
                        {{"", [k](int, int) { return k == 2 ? 0.5F : 0.25F; }}});
  }
  const RunResult result = run_import(dir.path(), {"--soft-data", "SOFT", "--resampling",
                                                   "bilinear", "p1.tif", "p2.tif", "p3.tif"});
  ASSERT_EQ(result.exit_status, 0) << result.standard_error;
  EXPECT_NE(result.standard_output.find(
                "no band names its class: the bands are the legend's classes in order"),
            std::string::npos)
      << result.standard_output;
  EXPECT_NE(result.standard_output.find("cells: 96 with soft data, 0 without"), std::string::npos)
      << result.standard_output;
  EXPECT_EQ(result.standard_error, "");
  EXPECT_NE(read_file(dir / "SOFT02.TXT").find("\n0.5000 0.5000"), std::string::npos);
}

TEST(SoftImport, BandsThatDoNotMatchTheLegendAreRefusedWithTheDifference) {
  // Class number in the run, code in the source raster, and name; a band may name its class by
  // either of the last two.
  const std::vector<tools::SourceClass> classes{
      {1, 10, "Forest", {}}, {2, 20, "Grassland", {}}, {3, 30, "Wetland", {}}};
  const struct {
    std::vector<import_tool::SoftBand> bands;
    std::string message;
  } cases[] = {
      {{{"p.tif band 1", "Forest"}, {"p.tif band 2", "Grassland"}},
       "2 bands for the 3 classes of the legend (10 \"Forest\", 20 \"Grassland\", 30 "
       "\"Wetland\"): give one probability band per class"},
      {{{"p.tif band 1", "Forest"}, {"p.tif band 2", "Marsh"}, {"p.tif band 3", "30"}},
       "p.tif band 2 is \"Marsh\", which names no class of the legend (10 \"Forest\", 20 "
       "\"Grassland\", 30 \"Wetland\")"},
      {{{"p.tif band 1", "Forest"}, {"p.tif band 2", "10"}, {"p.tif band 3", "30"}},
       "p.tif band 1 and p.tif band 2 both name class 1 \"Forest\" (code 10)"},
      {{{"p.tif band 1", "Forest"}, {"p.tif band 2", ""}, {"p.tif band 3", "30"}},
       "p.tif band 2 names no class (no description, no CLASS metadata item) while other bands "
       "do: name every band's class or none"},
  };
  // The whole message is compared, since it has to name the band and list the legend's classes. In
  // the third case a name and a code meet in one class: "Forest" and "10" are both class 1.
  for (const auto& c : cases) {
    std::string how;
    EXPECT_EQ(error_of([&] { import_tool::match_bands_to_classes(c.bands, classes, how); }),
              c.message);
  }

  // As the program says it, leaving the files as they were.
  TempDir dir;
  import_samples(dir.path());
  const std::array<double, 6> grid{500000.0, 10.0, 0.0, 4100000.0, 0.0, -10.0};
  // Each cell sums to 1, so the number of bands is the only thing wrong with this raster.
  write_probabilities(dir / "two.tif", 12, 8, grid,
                      {{"", [](int, int) { return 0.5F; }}, {"", [](int, int) { return 0.5F; }}});
  write_probabilities(dir / "high.tif", 12, 8, grid,
                      {{"", [](int, int) { return 150.0F; }},
                       {"", [](int, int) { return 0.0F; }},
                       {"", [](int, int) { return 0.0F; }}});
  // Stands for the output of an earlier import; the run that would replace it is given no --force.
  write_file(dir / "SOFT01.TXT", "earlier\n");
  // The last three runs also use two.tif, whose band count is wrong too. Their messages speak only
  // of the existing file, the folder and the option, so those checks must come before the bands
  // are matched.
  const struct {
    std::vector<std::string> arguments;
    std::string message;
  } runs[] = {
      {{"--soft-data", "NEW", "two.tif"},
       "catfield-import: 2 bands for the 3 classes of the legend (10 \"Forest\", 20 \"Grassland\", "
       "30 \"Wetland\"): give one probability band per class\n"},
      {{"--soft-data", "NEW", "high.tif"},
       "catfield-import: high.tif band 1: holds 150, which is no probability (0 to 1) or "
       "percentage (0 to 100)\n"},
      {{"--soft-data", "SOFT", "two.tif"},
       "catfield-import: SOFT01.TXT: exists; give --force to replace the soft rasters\n"},
      {{"--soft-data", "elsewhere/SOFT", "two.tif"},
       "catfield-import: --soft-data elsewhere/SOFT: no GEOREFERENCE.json in elsewhere: the soft "
       "data lies on the grid of a sample raster that catfield-import made there; import the "
       "sample raster first\n"},
      {{"--soft-data", "NEW", "--resampling", "nearest", "two.tif"},
       "catfield-import: --resampling: \"nearest\" is neither average nor bilinear\n"},
  };
  // The folder exists but holds no sample import, so the missing GEOREFERENCE.json is what gets
  // reported.
  fs::create_directory(dir / "elsewhere");
  for (const auto& run : runs) {
    const RunResult result = run_import(dir.path(), run.arguments);
    EXPECT_NE(result.exit_status, 0);
    EXPECT_EQ(result.standard_error, run.message);
    // A refused import must not leave even its first raster behind.
    EXPECT_FALSE(fs::exists(dir / "NEW01.TXT"));
  }
  EXPECT_EQ(read_file(dir / "SOFT01.TXT"), "earlier\n");
}

}  // namespace
}  // namespace catfield::testing
