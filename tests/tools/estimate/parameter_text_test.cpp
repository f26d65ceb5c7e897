// The written parameter file: its layout, and that the simulator's own
// reader gives back exactly the numbers that were estimated.
#include "estimate/parameter_text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <sstream>

#include "driver/simulation_state.h"
#include "estimate_test_support.h"
#include "input/parameter_file.h"

namespace catfield::estimate {
namespace {

using testing::raster_from_rows;

// Takes the written parameter text from single numbers up to a whole file: format_probability is
// checked through strtod, format_parameter_file against a literal text, and then a raster is
// counted, turned into a transition table, formatted and parsed again. The first and last tests
// compare doubles with exact equality, so a format that drops a significant digit fails. The last
// test takes the same path for the fitted chain and for the empirical table.
TEST(ParameterText, ProbabilitiesReadBackAsTheSameDouble) {
  // The list reaches the ends of the range: 0.9999999999999999 is the largest double below 1 and
  // 4.94e-324 the smallest positive one. A fixed number of decimals would turn 1e-300 into 0.
  for (const double value : {0.0, 1.0, 0.1, 0.25, 1.0 / 3.0, 0.9999999999999999, 1e-5, 1e-300,
                             4.9406564584124654e-324, 0.12345678901234568}) {
    const std::string text = format_probability(value);
    EXPECT_EQ(std::strtod(text.c_str(), nullptr), value) << text;
  }
  EXPECT_EQ(format_probability(0.25), "0.25");
  EXPECT_EQ(format_probability(1.0), "1");
}

TEST(ParameterText, LayoutOfASmallFile) {
  ParameterFileContent content;
  content.seed = 12345;
  content.realization_count = 10;
  content.grid_columns = 50;
  content.grid_rows = 40;
  content.proportions = {0.6, 0.4};
  content.table.class_count = 2;
  content.table.max_lag = 2;
  // The values run lag by lag and row by row, so T(i, j) at a lag has index (lag - 1) * 4 + (i -
  // 1) * 2 + (j - 1). T(2, 1) at lag 2 is index 6, the 0.45.
  content.table.values = {0.8, 0.2, 0.3, 0.7, 0.7, 0.3, 0.45, 0.55};
  EXPECT_EQ(format_parameter_file(content),
            "2 12345 10     classes, seed, realizations\n"
            "50 40     columns, rows\n"
            "2 2     lag blocks, search radius\n"
            "0.6 0.4     marginal proportions\n"
            "1\n"
            "0.8 0.2\n"
            "0.3 0.7\n"
            "2\n"
            "0.7 0.3\n"
            "0.45 0.55\n");
}

// Estimates from a raster with a rare class and writes the file as the
// program would, then reads it with the simulator's reader.
TEST(ParameterText, WrittenFileReadsBackThroughTheSimulatorsReader) {
  const TrainingRaster raster = raster_from_rows({{1, 1, 2, 2, 3, 0, 1},
                                                  {1, 0, 2, 2, 0, 1, 1},
                                                  {0, 3, 3, 2, NODATA_VALUE, 1, 1},
                                                  {1, 1, 3, 0, 2, 2, 1}});
  for (const bool markov : {true, false}) {
    // No two cells of a 7 by 4 raster are 30 apart, so the highest lags have no pairs and need the
    // fitted chain. The empirical table stops at 3, where each class still has pairs.
    const std::int32_t radius = markov ? 30 : 3;
    const PairCounts counts = count_pairs(raster, radius, PairDirection::all);
    ParameterFileContent content;
    content.seed = 20011;
    content.realization_count = 7;
    content.grid_columns = 7;
    content.grid_rows = 4;
    content.proportions = class_proportions(raster);
    content.table = markov
                        ? markov_transitions(fit_markov_chain(counts, content.proportions), radius)
                        : empirical_transitions(counts);
    // A row without pairs becomes NaN in the empirical table, and NaN is unequal to itself, so the
    // exact comparisons below would fail whatever the text holds.
    ASSERT_FALSE(!markov && find_empty_row(counts).has_value());

    std::istringstream in(format_parameter_file(content));
    auto inputs = std::make_unique<RunInputs>();
    parse_parameter_file(in, "PARAMETERS.TXT", *inputs);
    const SimulationParameters& read = inputs->parameters;
    EXPECT_EQ(read.class_count, 3);
    EXPECT_EQ(read.seed, 20011);
    EXPECT_EQ(read.realization_count, 7);
    EXPECT_EQ(read.grid_columns, 7);
    EXPECT_EQ(read.grid_rows, 4);
    EXPECT_EQ(read.lag_count, radius);
    EXPECT_EQ(read.search_radius, radius);
    for (std::int32_t k = 1; k <= 3; ++k) {
      EXPECT_EQ(read.marginal_proportions[static_cast<std::size_t>(k - 1)],
                content.proportions[static_cast<std::size_t>(k - 1)]);
    }
    for (std::int32_t lag = 1; lag <= radius; ++lag) {
      for (std::int32_t i = 1; i <= 3; ++i) {
        double total = 0.0;
        bool any = false;
        for (std::int32_t j = 1; j <= 3; ++j) {
          const double value = inputs->transition_table.at(i, j, lag);
          ASSERT_EQ(value, content.table.at(i, j, lag)) << i << " " << j << " " << lag;
          total += value;
          any = any || value > 0.0;
        }
        EXPECT_NEAR(total, 1.0, 1e-12) << "row " << i << " lag " << lag;
        EXPECT_TRUE(any) << "row " << i << " lag " << lag;
      }
    }
  }
}

}  // namespace
}  // namespace catfield::estimate
