// Pair counts by lag: for each lag h and classes i, j, the number of ordered
// pairs of known cells at lag h whose first cell is of class i and second of
// class j, the lag being the rounded Euclidean distance the simulator uses.
#pragma once

#include <cstdint>
#include <vector>

#include "estimate/training_raster.h"

namespace catfield::estimate {

// Which offsets between two cells count as pairs: every direction (the one
// table the simulator uses), or only offsets along a raster row or column.
enum class PairDirection { all, rows, columns };

struct PairCounts {
  std::int32_t class_count = 0;
  std::int32_t max_lag = 0;
  // counts[(h - 1) * K * K + (i - 1) * K + (j - 1)] for lag h, first class i,
  // second class j.
  std::vector<std::int64_t> counts;
  // Largest distance of a transform result from its integer count: the
  // margin by which the rounding to exact counts was safe.
  double largest_rounding_gap = 0.0;

  std::int64_t at(std::int32_t from, std::int32_t to, std::int32_t lag) const {
    return counts[index(from, to, lag)];
  }
  std::int64_t& at(std::int32_t from, std::int32_t to, std::int32_t lag) {
    return counts[index(from, to, lag)];
  }
  // Pairs at lag h whose first cell is of class i.
  std::int64_t row_total(std::int32_t from, std::int32_t lag) const;
  // Every pair at lag h.
  std::int64_t lag_total(std::int32_t lag) const;

 private:
  std::size_t index(std::int32_t from, std::int32_t to, std::int32_t lag) const {
    const auto k = static_cast<std::size_t>(class_count);
    return (static_cast<std::size_t>(lag - 1) * k + static_cast<std::size_t>(from - 1)) * k +
           static_cast<std::size_t>(to - 1);
  }
};

// The lag of two cells (dc, dr) apart, exactly as the simulator computes it.
std::int32_t lag_of_offset(std::int32_t column_offset, std::int32_t row_offset);

// Zero counts for K classes and lags 1..max_lag.
PairCounts make_empty_counts(std::int32_t class_count, std::int32_t max_lag);

// Counts every ordered pair of known cells at lags 1..max_lag by FFT
// cross-correlation of the class indicator rasters; the counts are exact.
PairCounts count_pairs(const TrainingRaster& raster, std::int32_t max_lag, PairDirection direction);

// The direction of an offset (dc, dr) among direction_count equal sectors of
// azimuth (clockwise from north, 0 up to 180 degrees): sector d is centred
// on d * 180 / direction_count degrees. An offset and its opposite share one.
std::int32_t direction_of_offset(std::int32_t column_offset, std::int32_t row_offset,
                                 std::int32_t direction_count);

// An offset that joins pairs of a directional count, the sector it counts
// in, and the share of the raster's cells it joins to another cell,
// (columns - |dc|) (rows - |dr|) / (columns rows).
struct DirectionalOffset {
  std::int32_t column_offset;
  std::int32_t row_offset;
  std::int32_t lag;
  std::int32_t direction;
  double coverage;
};

// Every offset of lag 1..max_lag that count_directional_pairs counts.
std::vector<DirectionalOffset> directional_offsets(const TrainingRaster& raster,
                                                   std::int32_t max_lag,
                                                   std::int32_t direction_count);

// The pair counts of each direction sector, as count_pairs counts them.
std::vector<PairCounts> count_directional_pairs(const TrainingRaster& raster, std::int32_t max_lag,
                                                std::int32_t direction_count);

}  // namespace catfield::estimate
