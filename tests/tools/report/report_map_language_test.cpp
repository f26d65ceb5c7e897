// The report in the map's own terms: classes in their legend's colours and
// names, the grid in the units of its coordinate reference system, classes
// whose share drifts from the target marked, and the run checked against a
// reference map.
#include <gdal_priv.h>
#include <gtest/gtest.h>
#include <ogr_spatialref.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "class_drift.h"
#include "class_styles.h"
#include "common/georeference_sidecar.h"
#include "core/run_error.h"
#include "map_images.h"
#include "map_units.h"
#include "png_decode.h"
#include "support/test_support.h"
#include "svg_charts.h"

namespace catfield::report {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::RunResult;
using testing::TempDir;
using testing::write_file;

std::string wkt_of_epsg(int code) {
  OGRSpatialReference crs;
  EXPECT_EQ(crs.importFromEPSG(code), OGRERR_NONE);
  char* text = nullptr;
  const char* const options[] = {"FORMAT=WKT2_2019", nullptr};
  crs.exportToWkt(&text, options);
  std::string wkt(text);
  CPLFree(text);
  return wkt;
}

// The georeference catfield-import would write for the small run's 4 x 3
// sample raster: 40 m cells in UTM zone 33N, two named classes.
tools::RunGeoreference small_run_georeference() {
  tools::RunGeoreference georeference;
  georeference.samples_file = "SAMPLES.TXT";
  georeference.source = "field.gpkg";
  georeference.columns = 4;
  georeference.rows = 3;
  georeference.x_upper_left = 400000.0;
  georeference.y_upper_left = 5000120.0;
  georeference.cell_size = 40.0;
  georeference.crs_wkt = wkt_of_epsg(32633);
  georeference.classes = {{1, 10, "Forest", {34, 110, 50, 255}},
                          {2, 20, "Heath & <moor>", {224, 192, 0, 255}}};
  return georeference;
}

class MapLanguage : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::copy(fs::path(REPORT_FIXTURE_DIR) / "small-run", run_.path(), fs::copy_options::recursive);
  }
  void place_georeference() {
    write_file(run_ / "GEOREFERENCE.json", tools::format_georeference(small_run_georeference()));
  }
  RunResult report(std::vector<std::string> arguments = {}) {
    return testing::run_program(run_.path(),
                                {std::move(arguments), std::nullopt, CATFIELD_REPORT_BINARY});
  }
  std::string page() const { return read_file(run_ / "report" / "report.html"); }
  TempDir run_;
};

void expect_parts(const std::string& html, const std::vector<std::string>& parts) {
  for (const std::string& part : parts) EXPECT_NE(html.find(part), std::string::npos) << part;
}

TEST_F(MapLanguage, ImportedRunIsDrawnInItsLegendNamesAndUnits) {
  place_georeference();
  const RunResult result = report();
  ASSERT_EQ(result.exit_status, 0) << result.standard_error;
  const std::string html = page();
  expect_parts(
      html,
      {// The grid where it lies.
       "<th scope=\"row\">coordinate reference system</th><td>WGS 84 / UTM zone 33N "
       "(EPSG:32633)</td>",
       "<th scope=\"row\">output grid</th><td>4 columns x 3 rows of 40 m (GEOREFERENCE.json)</td>",
       "<th scope=\"row\">extent</th><td>x 400000 to 400160, y 5000000 to 5000120 (m)</td>",
       "<th scope=\"row\">search radius</th><td>3 cells (120 m)</td>",
       // Lags in map units beside cells.
       "lag h (cells; one cell is 40 m)", "reproduced at lag 1 (40 m): 0.4242 (14 of 33 pairs)",
       // A scale bar and north arrow under each map: 64 pixels of 2.5 m.
       "class=\"map-furniture\" role=\"img\" width=\"160.0\"", "data-scale-length=\"100\"",
       "data-scale-pixels=\"40.0\"",
       // Names and colours wherever a class is shown.
       "background:#226e32\"></span>class 1 Forest (code 10)",
       "background:#e0c000\"></span>class 2 Heath &amp; &lt;moor&gt; (code 20)",
       "PROBAB02.TXT: probability of Heath &amp; &lt;moor&gt; (class 2)",
       "PROBAB01.TXT: probability of Forest (class 1)", ">1 Forest (drifts)</text>",
       "<tr data-class=\"2\" class=\"drifts\"><td>2</td><td>Heath &amp; &lt;moor&gt;</td>",
       "<title>to Heath &amp; &lt;moor&gt; (class 2)</title>", ">to 1 Forest<",
       "stroke=\"#e0c000\" stroke-width=\"2\" points="});
  // The known cells of the sample map in the legend's colours: cell (3, 1)
  // of class 1 and cell (4, 2) of class 2, at 16 pixels a cell.
  const RgbaImage sample = decode_png(read_file(run_ / "report" / "sample.png"));
  EXPECT_EQ(sample.at(2 * 16 + 8, 8), (Rgba{34, 110, 50, 255}));
  EXPECT_EQ(sample.at(3 * 16 + 8, 16 + 8), (Rgba{224, 192, 0, 255}));
  const RgbaImage realization = decode_png(read_file(run_ / "report" / "realization-1.png"));
  EXPECT_EQ(realization.at(3 * 16 + 8, 8), (Rgba{34, 110, 50, 255}));  // REALIZ01 (4, 1): 1
}

TEST_F(MapLanguage, RunWithoutGeoreferenceSaysItsCellsAreThePlaceholder) {
  ASSERT_EQ(report().exit_status, 0);
  const std::string html = page();
  expect_parts(html, {"<td>4 columns x 3 rows of 50 units (the text rasters&#39; cell size; no "
                      "GEOREFERENCE.json places the grid)</td>",
                      "PROBAB01.TXT: probability of class 1<", ">lag h (cells)<"});
  EXPECT_EQ(html.find("map-furniture\""), std::string::npos);
}

// A georeference that does not describe the run (a training import's left
// beside a run of other samples) is left out whole, with the difference
// named on standard error and on the page: the page shows no place, units or
// names of other data. One of a set an import placed only in part stops the
// report.
TEST_F(MapLanguage, AGeoreferenceOfAnotherImportIsLeftOutWithTheDifferenceNamed) {
  struct Case {
    const char* name;
    std::function<void(tools::RunGeoreference&)> change;
    std::string difference;  // empty: the report stops
  };
  const std::vector<Case> cases{
      {"another size", [](auto& g) { g.rows = 4; },
       "describes 4 x 4 cells, but the sample raster SAMPLES.TXT has 4 x 3"},
      {"another sample raster", [](auto& g) { g.samples_file = "TRAIN.TXT"; },
       "describes the sample raster TRAIN.TXT, not SAMPLES.TXT"},
      {"another class count",
       [](auto& g) {
         g.classes.push_back({3, 30, "Water", {0, 0, 255, 255}});
       },
       "names 3 classes, but PARAMETERS.TXT gives 2"},
      {"another sample raster's fingerprint",
       [](auto& g) { g.samples_fingerprint = tools::file_fingerprint("other samples"); }, ""},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    tools::RunGeoreference georeference = small_run_georeference();
    test.change(georeference);
    write_file(run_ / "GEOREFERENCE.json", tools::format_georeference(georeference));
    const RunResult result = report({"--force"});
    if (test.difference.empty()) {
      EXPECT_EQ(result.exit_status, 1);
      EXPECT_NE(result.standard_error.find("SAMPLES.TXT: is not the file that"), std::string::npos)
          << result.standard_error;
      continue;
    }
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    const std::string said = "GEOREFERENCE.json: " + test.difference +
                             ": it belongs to another import, and neither its place, units nor "
                             "class names are used";
    EXPECT_NE(result.standard_error.find("catfield-report: warning: " + said), std::string::npos)
        << result.standard_error;
    const std::string html = page();
    EXPECT_NE(html.find(said), std::string::npos);
    EXPECT_EQ(html.find("(GEOREFERENCE.json)"), std::string::npos);
    EXPECT_EQ(html.find("Forest"), std::string::npos);
    EXPECT_EQ(html.find("EPSG:32633"), std::string::npos);
  }
}

// --legend names and colours the classes of any run, over the georeference's
// where there is one; a LEGEND.TXT beside the samples names them too.
TEST_F(MapLanguage, LegendFileNamesAndColoursTheClasses) {
  // The layout catfield-export reads, whose codes 0 and K + 1 the page keeps
  // in its own colours.
  write_file(run_ / "legend.txt",
             "# class colour name\n1 #a0522d Clay loam\n\n2 Sand\n3 #000000 failed draw\n0 none\n");
  ASSERT_EQ(report({"--legend", "legend.txt"}).exit_status, 0);
  expect_parts(page(), {"background:#a0522d\"></span>class 1 Clay loam <",
                        "background:#56b4e9\"></span>class 2 Sand <",
                        "PROBAB02.TXT: probability of Sand (class 2)"});

  place_georeference();
  ASSERT_EQ(report({"--legend", "legend.txt", "--force"}).exit_status, 0);
  expect_parts(page(), {"background:#a0522d\"></span>class 1 Clay loam (code 10)",
                        "background:#e0c000\"></span>class 2 Sand (code 20)"});

  fs::remove(run_ / "GEOREFERENCE.json");
  write_file(run_ / "LEGEND.TXT", "1 #112233 Till\n2 #445566 Gravel\n");
  ASSERT_EQ(report({"--force"}).exit_status, 0);
  expect_parts(page(), {"background:#112233\"></span>class 1 Till <"});
  // A LEGEND.TXT of source codes is no legend of the run's classes: said, not shown.
  write_file(run_ / "LEGEND.TXT", "10 Forest\n20 Grass\n");
  const RunResult source_codes = report({"--force"});
  ASSERT_EQ(source_codes.exit_status, 0) << source_codes.standard_error;
  expect_parts(page(), {"LEGEND.TXT: line 1: class 10 is not a class of this run (1 to 2)",
                        "its names are not shown (give one with"});
}

TEST_F(MapLanguage, LegendFileThatDoesNotFitTheRunIsRefused) {
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"1 Clay\n4 Peat\n",
       "legend.txt: line 2: class 4 is not a class of this run (1 to 2): \"4 Peat\""},
      {"1 Clay\n1 Peat\n", "legend.txt: line 2: class 1 is named already on line 1"},
      {"Clay 1\n", "legend.txt: line 1: the first word is not a class number (1 to 2)"},
      {"1 #12345 Clay\n", "legend.txt: line 1: a colour is written #RRGGBB"},
      {"2 #123456\n", "legend.txt: line 1: the class has no name"},
  };
  for (const auto& c : cases) {
    write_file(run_ / "legend.txt", c.text);
    const RunResult result = report({"--legend", "legend.txt"});
    EXPECT_EQ(result.exit_status, 1) << c.text;
    EXPECT_NE(result.standard_error.find(c.message), std::string::npos)
        << result.standard_error << "wanted: " << c.message;
    EXPECT_FALSE(fs::exists(run_ / "report"));
  }
}

TEST(ClassDrift, MarksClassesBeyondTheAbsoluteOrTheRareClassRule) {
  const struct {
    std::vector<double> means;
    std::vector<double> marginals;
    std::vector<bool> drifts;
  } cases[] = {
      // 0.02 exactly is within; a hair beyond is not.
      {{0.52, 0.48}, {0.5, 0.5}, {false, false}},
      {{0.5201, 0.4799}, {0.5, 0.5}, {true, true}},
      // Rare classes (target below 0.1): 20 % of the target.
      {{0.06, 0.94}, {0.05, 0.95}, {false, false}},
      {{0.0611, 0.9389}, {0.05, 0.95}, {true, false}},
      {{0.0389, 0.9611}, {0.05, 0.95}, {true, false}},
      // 0.1 is no rare class any more: the absolute rule.
      {{0.115, 0.885}, {0.1, 0.9}, {false, false}},
      // Marginals are taken as shares of their sum: 3 and 1 are 0.75 and 0.25.
      {{0.75, 0.25}, {3.0, 1.0}, {false, false}},
      // A missing or unreadable mean marks nothing.
      {{0.9}, {0.5, 0.5}, {true, false}},
      {{std::numeric_limits<double>::quiet_NaN(), 0.5}, {0.5, 0.5}, {false, false}},
  };
  for (const auto& c : cases) {
    const std::vector<ClassDrift> drift = class_drift(c.means, c.marginals);
    ASSERT_EQ(drift.size(), c.marginals.size());
    for (std::size_t k = 0; k < drift.size(); ++k) {
      EXPECT_EQ(drift[k].drifts, c.drifts[k])
          << "class " << k + 1 << " of means " << c.means[0] << ", marginals " << c.marginals[0];
    }
  }
  EXPECT_DOUBLE_EQ(class_drift({0.7, 0.3}, {3.0, 1.0})[0].difference, 0.7 - 0.75);
}

TEST(MapUnits, NamesTheSystemAndItsUnits) {
  tools::RunGeoreference georeference = small_run_georeference();
  MapUnits units = describe_georeference(georeference);
  EXPECT_EQ(units.crs_name, "WGS 84 / UTM zone 33N");
  EXPECT_EQ(units.crs_code, "EPSG:32633");
  EXPECT_EQ(map_distance(120.0, units), "120 m");
  georeference.crs_wkt = wkt_of_epsg(4326);
  georeference.cell_size = 0.00025;
  units = describe_georeference(georeference);
  EXPECT_EQ(units.crs_code, "EPSG:4326");
  EXPECT_EQ(map_distance(3 * 0.00025, units), "0.00075 degrees");
  georeference.crs_wkt = wkt_of_epsg(2229);  // California zone 5, US survey feet
  EXPECT_EQ(describe_georeference(georeference).unit, "US ft");
  georeference.crs_wkt = "";
  units = describe_georeference(georeference);
  EXPECT_EQ(units.crs_name, "");
  EXPECT_EQ(units.unit, "map units");

  const struct {
    double longest;
    double length;
  } bars[] = {{150.0, 100.0}, {99.0, 50.0}, {250.0, 200.0}, {1.0, 1.0}, {0.0042, 0.002}};
  for (const auto& bar : bars) {
    EXPECT_DOUBLE_EQ(scale_bar_length(bar.longest), bar.length) << bar.longest;
  }
}

TEST(MapImage, UncertaintyIsTheEntropyOverItsLargestValue) {
  const auto raster = [](std::vector<double> cells) {
    tools::RealRaster r;
    r.header.columns = static_cast<std::int32_t>(cells.size());
    r.header.rows = 1;
    r.cells = std::move(cells);
    return r;
  };
  const tools::RealRaster first = raster({1.0, 0.5, 0.25, 0.0});
  const tools::RealRaster second = raster({0.0, 0.5, 0.75, 1.0});
  const tools::RealRaster entropy = entropy_raster({&first, &second});
  ASSERT_EQ(entropy.cells.size(), 4u);
  EXPECT_DOUBLE_EQ(entropy.cells[0], 0.0);
  EXPECT_DOUBLE_EQ(entropy.cells[1], 1.0);
  EXPECT_NEAR(entropy.cells[2], 0.811278, 1e-6);  // -(.25 log2 .25 + .75 log2 .75)
  EXPECT_DOUBLE_EQ(entropy.cells[3], 0.0);
  const tools::RealRaster third = raster({0.0, 0.0, 0.0, 0.0});
  const tools::RealRaster even = raster({1.0 / 3.0, 1.0 / 3.0, 1.0 / 3.0, 1.0 / 3.0});
  EXPECT_NEAR(entropy_raster({&even, &even, &even}).cells[0], 1.0, 1e-12);
  EXPECT_DOUBLE_EQ(entropy_raster({&first, &second, &third}).cells[1],
                   std::log(2.0) / std::log(3.0));
}

TEST(ChartText, LongNamesAreShortenedWholeCharacters) {
  EXPECT_EQ(shortened("Forest", 6), "Forest");
  EXPECT_EQ(shortened("Forests", 6), "Fores\xE2\x80\xA6");
  EXPECT_EQ(shortened("Wald \xC3\xBC"
                      "ber",
                      7),
            "Wald \xC3\xBC\xE2\x80\xA6");
  EXPECT_EQ(shortened("Wald \xC3\xBC", 6), "Wald \xC3\xBC");
}

// A GeoTIFF of the small run's grid holding `codes` row by row, -1 as no data.
void write_geotiff(const fs::path& path, const std::vector<std::int16_t>& codes,
                   double x_left = 400000.0) {
  GDALAllRegister();
  GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GTiff");
  ASSERT_NE(driver, nullptr);
  GDALDataset* dataset = driver->Create(path.c_str(), 4, 3, 1, GDT_Int16, nullptr);
  ASSERT_NE(dataset, nullptr);
  double transform[6] = {x_left, 40.0, 0.0, 5000120.0, 0.0, -40.0};
  dataset->SetGeoTransform(transform);
  dataset->SetProjection(wkt_of_epsg(32633).c_str());
  GDALRasterBand* band = dataset->GetRasterBand(1);
  band->SetNoDataValue(-1.0);
  std::vector<std::int16_t> cells = codes;
  EXPECT_EQ(band->RasterIO(GF_Write, 0, 0, 4, 3, cells.data(), 4, 3, GDT_Int16, 0, 0), CE_None);
  GDALClose(dataset);
}

// A planted reference on the small run, its scores counted by hand. The six
// cells compared are those the run drew (the study area less the three known
// cells): reference 1 2 2 1 2 2 against the most probable 1 1 2 1 1 2.
// Reference 1: 2 mapped 1; reference 2: 2 mapped 1, 2 mapped 2. Accuracy 4/6;
// chance agreement (2 x 4 + 4 x 2) / 36 = 16/36, so kappa (24 - 16) / (36 -
// 16) = 0.4. Recall 2/2 and 2/4, precision 2/4 and 2/2. Brier: three cells
// forecast 0.5 / 0.5 add 0.5 each, the three certain and right ones 0:
// 1.5 / 6. The twelve forecasts: six of 0.5 of which three hit, three of 1
// that hit, three of 0 that miss.
TEST_F(MapLanguage, PlantedReferenceGivesTheScoresCountedByHand) {
  place_georeference();
  write_file(run_ / "truth.txt",
             "ncols   4\r\nnrows   3\r\nxllcorner   0\r\nyllcorner   0\r\ncellsize  50\r\n"
             "NODATA_value   -9999\r\n  **** 1 1\r\n  ** 2 2 2\r\n   1 1 2 2\r\n");
  write_file(run_ / "truth-samples.txt", "4 3\n0 0\n-9999 -9999 1 1\n-9999 2 2 2\n1 1 2 2\n");
  write_geotiff(run_ / "truth.tif", {-1, -1, 10, 10, -1, 20, 20, 20, 10, 10, 20, 20});
  for (const char* reference : {"truth.txt", "truth-samples.txt", "truth.tif"}) {
    const RunResult result = report({"--reference", reference, "--force"});
    ASSERT_EQ(result.exit_status, 0) << reference << ": " << result.standard_error;
    expect_parts(page(),
                 {std::string("<h2>Check against ") + reference + "</h2>", "in the 6 cells",
                  "id=\"overall-accuracy\">0.6667<", "id=\"kappa\">0.4000<", "id=\"brier\">0.2500<",
                  "<tr data-reference=\"1\"><th>1 Forest</th><td class=\"agree\">2</td><td>0</td>"
                  "<td class=\"recall\">1.0000</td>",
                  "<tr data-reference=\"2\"><th>2 Heath &amp; &lt;moor&gt;</th><td>2</td>"
                  "<td class=\"agree\">2</td><td class=\"recall\">0.5000</td>",
                  "<td class=\"precision\">0.5000</td><td class=\"precision\">1.0000</td>",
                  "forecasts 0.0 to 0.1: 3, mean 0.0000, observed 0.0000",
                  "forecasts 0.5 to 0.6: 6, mean 0.5000, observed 0.5000",
                  "forecasts 0.9 to 1.0: 3, mean 1.0000, observed 1.0000"});
  }
}

TEST_F(MapLanguage, ReferenceThatDoesNotFitTheRunIsRefused) {
  place_georeference();
  write_file(run_ / "small.txt",
             "ncols   2\r\nnrows   1\r\nxllcorner   0\r\nyllcorner   0\r\ncellsize  50\r\n"
             "NODATA_value   -9999\r\n   1 2\r\n");
  write_file(run_ / "three.txt", "4 3\n0 0\n1 1 1 1\n1 3 1 1\n1 1 1 1\n");
  write_geotiff(run_ / "codes.tif", {10, 10, 10, 10, 10, 30, 10, 10, 10, 10, 10, 10});
  write_geotiff(run_ / "shifted.tif", {10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10}, 400020.0);
  write_file(run_ / "notes.pdf", "%PDF-1.4\n");
  const struct {
    const char* file;
    const char* message;
  } cases[] = {
      {"small.txt", "small.txt: 2 columns and 1 rows, but the run's grid has 4 columns and 3 rows"},
      {"three.txt", "three.txt: row 2, column 2: code 3 is not a class of this run (1 to 2)"},
      {"codes.tif",
       "codes.tif: row 2, column 2: code 30 is not the source code of a class of this run"},
      {"shifted.tif", "shifted.tif: lies on another grid than the run's (GEOREFERENCE.json)"},
      {"notes.pdf", "notes.pdf: not a raster that can be read as a reference"},
      {"missing.tif", "missing.tif: no such file"},
  };
  for (const auto& c : cases) {
    const RunResult result = report({"--reference", c.file});
    EXPECT_EQ(result.exit_status, 1) << c.file;
    EXPECT_NE(result.standard_error.find(c.message), std::string::npos)
        << result.standard_error << "wanted: " << c.message;
    EXPECT_FALSE(fs::exists(run_ / "report"));
  }
}

}  // namespace
}  // namespace catfield::report
