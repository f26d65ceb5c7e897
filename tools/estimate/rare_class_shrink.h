// Rare classes drawn toward the pooled persistence: a class known from a
// handful of cells has few pairs, and its fitted leave rate is then mostly
// noise (four cells in one patch gave a mean length of 3.7 cells where the
// map's is about 11). Its rate is moved toward the pair-weighted mean of all
// classes' rates, the more the fewer pairs it has.
#pragma once

#include <cstdint>
#include <vector>

#include "estimate/pair_counts.h"
#include "estimate/transition_model.h"

namespace catfield::estimate {

// A class with fewer pairs from it at lags 1 to SHRINK_LAGS than this is
// drawn toward the pooled rate with the weight (1 - pairs / SHRINK_PAIRS)^2;
// a class with more keeps its fit.
inline constexpr std::int64_t SHRINK_PAIRS = 50;
inline constexpr std::int32_t SHRINK_LAGS = 5;

struct ShrunkClass {
  std::int32_t class_code;
  std::int64_t pairs;    // from the class at lags 1 to SHRINK_LAGS
  double weight;         // of the pooled rate
  double fitted_length;  // mean length before, in cells
  double shrunk_length;  // and after
};

struct RareClassShrink {
  double pooled_length = 0.0;  // 1 / the pooled leave rate
  std::vector<ShrunkClass> classes;
};

// Moves the log leave rate of each rare class toward the log of the
// pair-weighted geometric mean of every class's leave rate, by its weight,
// and rescales the flows of the rare classes so that each leaves at its new
// rate while the chain stays reversible with the same proportions: the
// classes a rare one trades with enter it less (or more) often, and their
// own leave rates move by those flows. Classes without pairs, absent ones
// and those the chain never leaves are not drawn.
RareClassShrink shrink_rare_classes(MarkovFit& fit, const PairCounts& counts);

}  // namespace catfield::estimate
