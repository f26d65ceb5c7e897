// catfield-estimate without --classes beside an import's legend: K and the
// class names come from GEOREFERENCE.json or LEGEND.TXT, so that a top class
// without a known cell keeps its place.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/georeference_sidecar.h"
#include "estimate_test_support.h"
#include "support/test_support.h"

namespace catfield::estimate {
namespace {

using catfield::testing::read_file;
using catfield::testing::RunResult;
using catfield::testing::TempDir;
using catfield::testing::write_file;

// Leaves out --classes, so that K has to come from a legend, a georeference or the raster. The
// report goes to a file, which keeps it apart from the messages on standard error.
RunResult run_estimate(const TempDir& directory) {
  catfield::testing::RunOptions options;
  options.program = CATFIELD_ESTIMATE_BINARY;
  options.arguments = {"--report", "REPORT.TXT"};
  return catfield::testing::run_program(directory.path(), options);
}

// Six columns by four rows whose largest class is 2. A K of 3 or 4 in a case below can therefore
// only come from the files beside it.
const std::string SAMPLES = testing::sample_file_text(
    {{1, 1, 2, 2, 0, 1}, {1, 0, 2, 2, 2, 1}, {-9999, 1, 1, 2, 1, 1}, {1, 1, 0, 2, 2, 1}});

TEST(ClassLegend, GivesTheClassCountAndNames) {
  struct Case {
    const char* what;
    const char* legend;  // LEGEND.TXT, or nothing
    std::vector<std::string> georeference_classes;
    const char* georeference_samples;
    const char* first_line;  // of PARAMETERS.TXT
    const char* report;      // a part of the report, or of standard error
  };
  // In order: a gap in LEGEND.TXT still counts towards K and is shown as having no name; a
  // georeference of this raster wins over a legend; one that names another raster is passed over,
  // leaving the largest class; and a legend shorter than the classes found is reported and not
  // used for K.
  const Case cases[] = {
      {"a legend of four classes",
       "1 sand\n2 clay\n# a comment\n4 peat\n",
       {},
       "",
       "4 ",
       "from LEGEND.TXT): 1 sand, 2 clay, 3 (no name), 4 peat"},
      {"a georeference of three classes",
       "1 x\n",
       {"sand", "clay", "loam"},
       "SAMPLES.TXT",
       "3 ",
       "from GEOREFERENCE.json): 1 sand, 2 clay, 3 loam"},
      {"a georeference of another raster",
       nullptr,
       {"sand", "clay", "loam"},
       "OTHER.TXT",
       "2 ",
       "K = 2, the largest class"},
      {"a legend of fewer classes than the raster",
       "1 sand\n",
       {},
       "",
       "2 ",
       "LEGEND.TXT lists 1 classes, but SAMPLES.TXT holds class 2"},
  };
  for (const Case& c : cases) {
    const TempDir directory;
    write_file(directory / "SAMPLES.TXT", SAMPLES);
    // A null legend means that no file is written, which is different from an empty one.
    if (c.legend != nullptr) write_file(directory / "LEGEND.TXT", c.legend);
    if (!c.georeference_classes.empty()) {
      tools::RunGeoreference georeference;
      georeference.samples_file = c.georeference_samples;
      georeference.source = "source.tif";
      georeference.columns = 6;
      georeference.rows = 4;
      georeference.cell_size = 10.0;
      for (std::size_t k = 0; k < c.georeference_classes.size(); ++k) {
        // Classes are numbered from 1 in the order of the list, so the third name belongs to class
        // 3.
        georeference.classes.push_back({static_cast<std::int32_t>(k + 1),
                                        static_cast<std::int32_t>(k + 11),
                                        c.georeference_classes[k],
                                        {10, 20, 30, 255}});
      }
      write_file(directory / "GEOREFERENCE.json", tools::format_georeference(georeference));
    }
    const RunResult result = run_estimate(directory);
    ASSERT_EQ(result.exit_status, 0) << c.what << ": " << result.standard_error;
    // A search with rfind from position 0 succeeds only at the very start, where K stands. The
    // space in the expected text keeps 4 from matching 40.
    EXPECT_EQ(read_file(directory / "PARAMETERS.TXT").rfind(c.first_line, 0), 0U) << c.what;
    // The expected text may be on either channel, so both are searched as one string.
    const std::string said = read_file(directory / "REPORT.TXT") + result.standard_error;
    EXPECT_NE(said.find(c.report), std::string::npos) << c.what << ":\n" << said;
  }
}

}  // namespace
}  // namespace catfield::estimate
