// The anisotropy of the estimator: the direction sectors of offsets, the
// directional counts against the counts of all directions, the fit on
// planted line mosaics of known grain, and the whole workflow from
// catfield-estimate --anisotropy to a catfield run with the option printed.
#include "estimate/anisotropy_estimate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "estimate/pair_counts.h"
#include "estimate/transition_model.h"
#include "estimate_test_support.h"
#include "output/anisotropy_record.h"
#include "support/test_support.h"

namespace catfield::estimate {
namespace {

using testing::raster_from_rows;
using testing::sample_file_text;

// Rows count downwards, so dr = -1 is north and azimuths run clockwise from there. With 8 sectors
// each is 22.5 degrees wide and centred on a multiple of 22.5, and an offset and its opposite
// share a sector because a pair has no sense of direction.
TEST(DirectionOfOffset, SectorsOfHalfTurnsCentredOnTheirAzimuth) {
  struct Case {
    std::int32_t dc;
    std::int32_t dr;
    std::int32_t sector;
  };
  // (3, -1) has azimuth 71.6, and 71.6 / 22.5 = 3.18 rounds to sector 3. (5, -1) tests the edge:
  // 78.69 degrees lies just below the border of 78.75 between sectors 3 and 4. (-1, -3) is -18.4
  // degrees, which wraps to 161.6 and so to sector 7.
  const Case cases[] = {
      {0, -1, 0}, {0, 1, 0},   {1, -1, 2}, {-1, 1, 2}, {1, 0, 4},   {-1, 0, 4},
      {1, 1, 6},  {-1, -1, 6}, {3, -1, 3}, {1, -3, 1}, {-1, -3, 7}, {5, -1, 3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(direction_of_offset(c.dc, c.dr, 8), c.sector) << c.dc << ", " << c.dr;
  }
}

// Each pair of cells must fall in exactly one sector. A pair dropped at a sector border, or
// counted on both sides of it, would make the sum differ from the undirected count for some class
// pair and lag.
TEST(DirectionalPairs, AddUpToThePairsOfEveryDirection) {
  std::mt19937 generator(5);
  std::vector<std::vector<std::int32_t>> rows(25, std::vector<std::int32_t>(31));
  for (auto& row : rows) {
    // Codes 0 to 3 make about a quarter of the cells unknown, so the counts are also compared
    // across gaps. The fixed seed gives the same raster on each run.
    for (auto& code : row) code = static_cast<std::int32_t>(generator() % 4);
  }
  const TrainingRaster raster = raster_from_rows(rows);
  const PairCounts all = count_pairs(raster, 9, PairDirection::all);
  const std::vector<PairCounts> sectors = count_directional_pairs(raster, 9, 8);
  ASSERT_EQ(sectors.size(), 8U);
  for (std::int32_t lag = 1; lag <= 9; ++lag) {
    for (std::int32_t i = 1; i <= raster.class_count; ++i) {
      for (std::int32_t j = 1; j <= raster.class_count; ++j) {
        std::int64_t sum = 0;
        for (const PairCounts& sector : sectors) sum += sector.at(i, j, lag);
        ASSERT_EQ(sum, all.at(i, j, lag)) << i << " " << j << " lag " << lag;
      }
    }
  }
}

// A Poisson line mosaic in the frame of a grain: lines of uniform direction
// and position, each polygon of an independent class; along any direction
// of the frame the classes are a Markov chain, so the grain is exactly the
// one planted. A share `known` of the cells is kept.
std::vector<std::vector<std::int32_t>> line_mosaic(double azimuth, double ratio, unsigned seed,
                                                   double known, std::int32_t side = 120) {
  std::mt19937 generator(seed);
  const auto uniform = [&] { return testing::next_uniform(generator); };
  // The unit vector of the azimuth, clockwise from north: 0 degrees gives (0, 1) and 90 degrees
  // gives (1, 0).
  const double east = std::sin(azimuth * std::numbers::pi / 180.0);
  const double north = std::cos(azimuth * std::numbers::pi / 180.0);
  // The farthest cell lies side / sqrt(2) from the centre, and at most 1 / ratio times that in the
  // stretched frame. The reach is twice this bound, so the lines cover the raster to its corners.
  const double reach = std::sqrt(2.0) * side / ratio;
  // This makes a path in the frame cross 0.12 lines per unit on average, since a line of random
  // angle meets a unit step with chance 1 / (pi * reach). For side 120 and ratio 0.4 the reach is
  // 424 and the count 159.
  const auto count = static_cast<int>(0.12 * std::numbers::pi * reach);
  struct Line {
    double a, b, offset;
    std::uint32_t code;
  };
  std::vector<Line> lines;
  for (int n = 0; n < count; ++n) {
    const double angle = uniform() * std::numbers::pi;
    // Braced initialisers are evaluated left to right, so the offset is drawn before the code and
    // the mosaic of a seed is repeatable.
    lines.push_back({std::cos(angle), std::sin(angle), (2.0 * uniform() - 1.0) * reach,
                     static_cast<std::uint32_t>(generator())});
  }
  std::vector<std::vector<std::int32_t>> rows(
      static_cast<std::size_t>(side), std::vector<std::int32_t>(static_cast<std::size_t>(side)));
  for (std::int32_t r = 0; r < side; ++r) {
    for (std::int32_t c = 0; c < side; ++c) {
      const double x = c - side / 2.0;
      const double y = side / 2.0 - r;
      // u runs along the grain and w across it. Dividing w by the ratio packs the lines more
      // densely across: with ratio 0.4 a step of one cell there crosses 0.12 / 0.4 = 0.3 lines on
      // average, against 0.12 along the grain.
      const double u = x * east + y * north;
      const double w = (x * north - y * east) / ratio;
      // The key gathers the codes of the lines whose positive side holds the cell. Cells of one
      // polygon lie on the same side of each line, so they get the same key, the same polygon
      // generator and the same class.
      std::uint32_t key = seed;
      for (const Line& line : lines) {
        if (line.a * u + line.b * w > line.offset) key ^= line.code;
      }
      std::mt19937 polygon(key);
      const double x_class = testing::next_uniform(polygon);
      // Drawn from the shared generator and not from the polygon's, so that cells are kept or
      // dropped one by one and not as whole polygons.
      const bool kept = uniform() < known;
      rows[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] = !kept            ? 0
                                                                       : x_class < 0.4  ? 1
                                                                       : x_class < 0.75 ? 2
                                                                                        : 3;
    }
  }
  return rows;
}

AnisotropyEstimate fit_mosaic(const std::vector<std::vector<std::int32_t>>& rows) {
  const TrainingRaster raster = raster_from_rows(rows);
  const PairCounts counts = count_pairs(raster, 20, PairDirection::all);
  // The chain fitted to the pairs of all directions is what the directional fit starts from; both
  // use lags up to 20.
  const MarkovFit fit = fit_markov_chain(counts, class_proportions(raster));
  return estimate_anisotropy(raster, 20, fit);
}

TEST(AnisotropyEstimate, RecoversAPlantedGrainAndFindsNoneWithout) {
  struct Case {
    double azimuth;
    double ratio;
    unsigned seed;
  };
  for (const Case& c : {Case{30.0, 0.4, 21}, Case{75.0, 0.3, 23}, Case{140.0, 0.35, 9}}) {
    const AnisotropyEstimate estimate = fit_mosaic(line_mosaic(c.azimuth, c.ratio, c.seed, 0.1));
    ASSERT_TRUE(estimate.fitted);
    // An azimuth is an axis, so 179 and 1 degrees are 2 apart, not 178. Taking the smaller of the
    // error and 180 minus the error measures it that way.
    const double error = std::fmod(std::fabs(estimate.azimuth_degrees - c.azimuth), 180.0);
    EXPECT_LT(std::min(error, 180.0 - error), 10.0) << c.azimuth;
    EXPECT_LT(std::fabs(estimate.ratio - c.ratio) / c.ratio, 0.2) << c.azimuth;
    EXPECT_TRUE(estimate.significant) << c.azimuth << " p " << estimate.p_value;
  }
  for (const unsigned seed : {24U, 25U}) {
    // With ratio 1 the frame is only turned, not stretched, so the azimuth has no meaning here and
    // just the significance is checked.
    const AnisotropyEstimate estimate = fit_mosaic(line_mosaic(0.0, 1.0, seed, 0.1));
    EXPECT_FALSE(estimate.significant) << seed << " p " << estimate.p_value;
  }
}

TEST(AnisotropyEstimate, PrintsTheOptionThatCatfieldRuns) {
  const catfield::testing::TempDir directory;
  // The same mosaic as the second case of the recovery test, where the grain is known to be found
  // and significant.
  catfield::testing::write_file(directory / "SAMPLES.TXT",
                                sample_file_text(line_mosaic(75.0, 0.3, 23, 0.1)));
  catfield::testing::RunOptions options;
  options.program = CATFIELD_ESTIMATE_BINARY;
  options.arguments = {"--anisotropy", "--model",   "markov", "--realizations", "2",
                       "--report",     "REPORT.TXT"};
  const auto estimate = catfield::testing::run_program(directory.path(), options);
  ASSERT_EQ(estimate.exit_status, 0) << estimate.standard_error;
  // "... simulate with: catfield --anisotropy A,R" ends the line.
  const std::string said = estimate.standard_error;
  const std::string lead = "simulate with: catfield --anisotropy ";
  const std::size_t at = said.find(lead);
  ASSERT_NE(at, std::string::npos) << said;
  // Cuts the text between the lead and the end of its line. It is handed to the simulator
  // unchanged, which tests the printed form itself.
  const std::string option = said.substr(at + lead.size(), said.find('\n', at) - at - lead.size());
  const std::string report = catfield::testing::read_file(directory / "REPORT.TXT");
  EXPECT_NE(report.find("directional transiogram"), std::string::npos);
  // The lag blocks reach beyond the radius, for the pairs across the grain.
  const std::string parameters = catfield::testing::read_file(directory / "PARAMETERS.TXT");
  // The label follows its values on the same line, so the line start is searched backwards from it
  // and the two numbers are read from the piece between.
  const std::size_t line_end = parameters.find("     lag blocks, search radius");
  ASSERT_NE(line_end, std::string::npos);
  const std::size_t line_start = parameters.rfind('\n', line_end) + 1;
  std::istringstream line(parameters.substr(line_start, line_end - line_start));
  std::int32_t lag_blocks = 0;
  std::int32_t radius = 0;
  line >> lag_blocks >> radius;
  EXPECT_GT(lag_blocks, radius);

  catfield::testing::RunOptions simulation;
  simulation.arguments = {"--anisotropy", option};
  const auto run = catfield::testing::run_program(directory.path(), simulation);
  EXPECT_EQ(run.exit_status, 0) << run.standard_error;
  const std::vector<AnisotropyRunRecord> runs =
      parse_anisotropy_record(catfield::testing::read_file(directory / "ANISOTROPY.TXT"));
  ASSERT_EQ(runs.size(), 1U);
  // Exact equality is meant: both sides come from the same printed decimals, so the record must
  // keep them without rounding.
  EXPECT_EQ(runs[0].anisotropy.azimuth_degrees, std::stod(option.substr(0, option.find(','))));
  EXPECT_EQ(runs[0].anisotropy.ratio, std::stod(option.substr(option.find(',') + 1)));
}

}  // namespace
}  // namespace catfield::estimate
