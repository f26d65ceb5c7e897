// The text of a parameter file: run settings, marginal proportions and one
// block of K x K transition probabilities per lag, one row per line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "estimate/transition_model.h"

namespace catfield::estimate {

struct ParameterFileContent {
  std::int32_t seed = 0;
  std::int32_t realization_count = 0;
  std::int32_t grid_columns = 0;
  std::int32_t grid_rows = 0;
  std::vector<double> proportions;  // p(1)..p(K)
  TransitionEstimate table;         // lags 1..search radius
  // 0: the table's lag count. A table for a stretched search holds lags
  // beyond the radius, for the pairs across the grain.
  std::int32_t search_radius = 0;
};

// The shortest decimal text that reads back as exactly this double.
std::string format_probability(double value);

// The whole file: K, seed and realizations; columns and rows; lag count and
// search radius (both the table's lag count); the proportions; then lags 1
// to R in order, each its lag number on a line and then K lines of K values.
std::string format_parameter_file(const ParameterFileContent& content);

}  // namespace catfield::estimate
