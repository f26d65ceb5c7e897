// Transition probabilities reproduced by a set of realizations: for every lag
// h, how often a cell of class i has a cell of class j at lag h, over all
// directions, with the lag of each pair taken by the simulator's own rule.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "common/raster_text.h"

namespace catfield::report {

struct TransitionCounts {
  std::int32_t class_count = 0;
  std::int32_t max_lag = 0;
  // Ordered pairs (from class, to class, lag), from class fastest; both
  // orders of every pair of cells are counted.
  std::vector<std::uint64_t> pairs;

  TransitionCounts() = default;
  TransitionCounts(std::int32_t classes, std::int32_t lags);
  std::uint64_t count(std::int32_t from, std::int32_t to, std::int32_t lag) const;
  std::uint64_t& count(std::int32_t from, std::int32_t to, std::int32_t lag);
  // Pairs at this lag whose from cell holds `from`, whatever the to class.
  std::uint64_t from_total(std::int32_t from, std::int32_t lag) const;
  // count / from_total; NaN when no pair at this lag starts in `from`.
  double probability(std::int32_t from, std::int32_t to, std::int32_t lag) const;
};

// Adds every pair of cells of `realization` whose codes are both classes
// (1..class_count) and whose integer lag lies in 1..max_lag. Cells outside
// the study area, cells never simulated and failed draws take no part. The
// offsets between cells are shared among `threads` workers (the calling
// thread and threads - 1 more), each counting into its own table; the tables
// are whole numbers summed at the end, so the counts are the same for any
// number of threads. `progress`, when given, is called from the calling
// thread now and then with the share of this realization's work done.
void add_transition_pairs(const tools::IntegerRaster& realization, TransitionCounts& counts,
                          std::int32_t threads = 1,
                          const std::function<void(double)>& progress = {});

}  // namespace catfield::report
