/*
 * Builds a synthetic square raster case, either straight into a RunInputs or as two text files.
 * Both routes take cell codes from code_of and probabilities from transition, so a change to
 * either function reaches both. Codes are computed from column and row alone, with no random
 * state, so a cell keeps its code at every side. The seed is fixed in memory but chosen by the
 * caller for the files.
 */
#include "large_case.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>

namespace catfield::bench {
namespace {

// Must sum to 1, or the rows of transition would not. The parameter file gets them with two
// decimals, so a finer value would be rounded there.
constexpr std::array<double, LARGE_CASE_CLASSES> PROPORTIONS{0.3, 0.25, 0.2, 0.15, 0.1};

// T(i, j, h) = p(j) + (delta(i, j) - p(j)) exp(-h / 8): a continuous-lag
// Markov chain whose rows are distributions tending to the proportions.
double transition(std::int32_t from, std::int32_t to, std::int32_t lag) {
  const double p = PROPORTIONS[static_cast<std::size_t>(to - 1)];
  const double same = from == to ? 1.0 : 0.0;
  // At lag 8 the factor is exp(-1) = 0.368: class 1 to itself gives 0.3 + 0.7 * 0.368 = 0.558, and
  // class 2 to class 1 gives 0.3 - 0.3 * 0.368 = 0.190.
  return p + (same - p) * std::exp(-static_cast<double>(lag) / 8.0);
}

// A fixed hash of the cell: whether it is known, the same at every size.
bool is_known(std::int32_t column, std::int32_t row) {
  // Row and column fill separate halves, so no two cells share a key. The arithmetic below relies
  // on unsigned wraparound.
  std::uint64_t x = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(row)) << 32U) |
                    static_cast<std::uint32_t>(column);
  x += 0x9E3779B97F4A7C15ULL;
  x = (x ^ (x >> 30U)) * 0xBF58476D1CE4E5B9ULL;
  x = (x ^ (x >> 27U)) * 0x94D049BB133111EBULL;
  x ^= x >> 31U;
  // The top 53 bits fit a double exactly and scale to a value in [0, 1).
  return static_cast<double>(x >> 11U) * 0x1.0p-53 < LARGE_CASE_KNOWN_SHARE;
}

// The class of a known cell, from bands of a smooth pattern.
std::int32_t known_class(std::int32_t column, std::int32_t row) {
  const double v = std::sin(static_cast<double>(column) / 37.0) +
                   std::cos(static_cast<double>(row) / 29.0);  // -2..2
  // v = 0 gives 2.5, band 2, class 3; v = 2 gives band 5, which the next line holds at class 5.
  // The shares of the classes follow this pattern, not PROPORTIONS.
  const auto band = static_cast<std::int32_t>((v + 2.0) / 4.0 * LARGE_CASE_CLASSES);
  return band < 0 ? 1 : band >= LARGE_CASE_CLASSES ? LARGE_CASE_CLASSES : band + 1;
}

std::int32_t code_of(std::int32_t column, std::int32_t row) {
  return is_known(column, row) ? known_class(column, row) : UNKNOWN_VALUE;
}

}  // namespace

void make_large_case(RunInputs& inputs, std::int32_t side, std::int32_t realization_count) {
  SimulationParameters& p = inputs.parameters;
  // Clears whatever an earlier use of the inputs left in fields not set below.
  p = SimulationParameters{};
  p.class_count = LARGE_CASE_CLASSES;
  p.seed = 12345;
  p.realization_count = realization_count;
  p.grid_columns = side;
  p.grid_rows = side;
  p.lag_count = LARGE_CASE_RADIUS;
  p.search_radius = LARGE_CASE_RADIUS;
  for (std::int32_t k = 1; k <= LARGE_CASE_CLASSES; ++k) {
    p.marginal_proportions[static_cast<std::size_t>(k - 1)] =
        PROPORTIONS[static_cast<std::size_t>(k - 1)];
  }
  inputs.transition_table.resize(LARGE_CASE_CLASSES);
  for (std::int32_t h = 1; h <= LARGE_CASE_RADIUS; ++h) {
    for (std::int32_t i = 1; i <= LARGE_CASE_CLASSES; ++i) {
      for (std::int32_t j = 1; j <= LARGE_CASE_CLASSES; ++j) {
        inputs.transition_table.at(i, j, h) = transition(i, j, h);
      }
    }
  }
  inputs.sample_columns = side;
  inputs.sample_rows = side;
  inputs.sample_grid.resize(side, side);
  for (std::int32_t r = 1; r <= side; ++r) {
    for (std::int32_t c = 1; c <= side; ++c) inputs.sample_grid.at(c, r) = code_of(c, r);
  }
  // code_of gives no no-data cells, so the whole raster is study area.
  inputs.study_area_cell_count = static_cast<float>(cell_count(side, side));
}

void write_large_case(const std::filesystem::path& directory, std::int32_t side,
                      std::int32_t realization_count, std::int32_t seed) {
  std::filesystem::create_directories(directory);
  std::ofstream parameters(directory / "PARAMETERS.TXT", std::ios::binary);
  parameters << LARGE_CASE_CLASSES << ' ' << seed << ' ' << realization_count << '\n'
             << side << ' ' << side << '\n'
             << LARGE_CASE_RADIUS << ' ' << LARGE_CASE_RADIUS << '\n';
  char value[32];
  for (std::int32_t k = 1; k <= LARGE_CASE_CLASSES; ++k) {
    std::snprintf(value, sizeof value, "%s%.2f", k == 1 ? "" : " ",
                  PROPORTIONS[static_cast<std::size_t>(k - 1)]);
    parameters << value;
  }
  parameters << '\n';
  for (std::int32_t h = 1; h <= LARGE_CASE_RADIUS; ++h) {
    parameters << h << '\n';
    for (std::int32_t i = 1; i <= LARGE_CASE_CLASSES; ++i) {
      for (std::int32_t j = 1; j <= LARGE_CASE_CLASSES; ++j) {
        // 17 significant digits let a reader recover the exact double.
        std::snprintf(value, sizeof value, "%s%.17g", j == 1 ? "" : " ", transition(i, j, h));
        parameters << value;
      }
      parameters << '\n';
    }
  }
  std::ofstream samples(directory / "SAMPLES.TXT", std::ios::binary);
  samples << side << ' ' << side << "\n0 0\n";
  std::string line;
  for (std::int32_t r = 1; r <= side; ++r) {
    line.clear();
    for (std::int32_t c = 1; c <= side; ++c) {
      if (c > 1) line += ' ';
      // One character per cell holds only while class codes stay below 10.
      line += static_cast<char>('0' + code_of(c, r));
    }
    line += '\n';
    samples << line;
  }
  // A failed open stays in the stream's state and turns later writes into no-ops, so testing here
  // at the end still catches it.
  if (!parameters || !samples) throw std::runtime_error("cannot write the case files");
}

}  // namespace catfield::bench
