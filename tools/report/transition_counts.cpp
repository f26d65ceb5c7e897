/*
 * Tallies class pairs by sliding the raster over itself, one offset at a time, and adding each
 * offset's code-by-code tally to the totals of its lag. The offsets are listed once, and workers
 * then claim chunks of them through a shared atomic counter. Each worker writes only to its own
 * tables, which are merged into the caller's counts after the helper threads have joined. The
 * accessors turn those counts into probabilities.
 */
#include "transition_counts.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <limits>
#include <thread>

#include "core/integer_lag.h"

namespace catfield::report {
namespace {

struct Offset {
  std::int32_t columns;
  std::int32_t rows;
  std::int32_t lag;
};

// The offsets of one half-plane (later rows, or the same row further right)
// whose lag is 1..max_lag: each unordered pair of cells is met exactly once.
std::vector<Offset> half_plane_offsets(std::int32_t max_lag) {
  std::vector<Offset> offsets;
  for (std::int32_t rows = 0; rows <= max_lag; ++rows) {
    for (std::int32_t columns = -max_lag; columns <= max_lag; ++columns) {
      // Drops the zero offset and the leftward ones, whose pairs the rightward offsets already
      // meet. For max_lag 1 this leaves (1, 0), (-1, 1), (0, 1) and (1, 1) as candidates for the
      // lag test.
      if (rows == 0 && columns <= 0) continue;
      const std::int32_t lag = integer_lag(1 + columns, 1 + rows, 1, 1);
      if (lag >= 1 && lag <= max_lag) offsets.push_back({columns, rows, lag});
    }
  }
  return offsets;
}

// Classes and lags count from 1, and nothing here checks their range. With 3 classes, from 2, to
// 3, lag 2 gives 1 + 3 * (2 + 3 * 1) = 16.
std::size_t pair_index(std::int32_t classes, std::int32_t from, std::int32_t to, std::int32_t lag) {
  const auto k = static_cast<std::size_t>(classes);
  return static_cast<std::size_t>(from - 1) +
         k * (static_cast<std::size_t>(to - 1) + k * static_cast<std::size_t>(lag - 1));
}

}  // namespace

TransitionCounts::TransitionCounts(std::int32_t classes, std::int32_t lags)
    : class_count(classes),
      max_lag(lags),
      pairs(static_cast<std::size_t>(classes) * static_cast<std::size_t>(classes) *
            static_cast<std::size_t>(lags)) {}

std::uint64_t TransitionCounts::count(std::int32_t from, std::int32_t to, std::int32_t lag) const {
  return pairs[pair_index(class_count, from, to, lag)];
}

std::uint64_t& TransitionCounts::count(std::int32_t from, std::int32_t to, std::int32_t lag) {
  return pairs[pair_index(class_count, from, to, lag)];
}

std::uint64_t TransitionCounts::from_total(std::int32_t from, std::int32_t lag) const {
  std::uint64_t total = 0;
  for (std::int32_t to = 1; to <= class_count; ++to) total += count(from, to, lag);
  return total;
}

double TransitionCounts::probability(std::int32_t from, std::int32_t to, std::int32_t lag) const {
  // The total is summed afresh on each call, so it follows any change made through the mutable
  // count().
  const std::uint64_t total = from_total(from, lag);
  if (total == 0) return std::numeric_limits<double>::quiet_NaN();
  return static_cast<double>(count(from, to, lag)) / static_cast<double>(total);
}

// Adds to what counts already holds, so calls for successive realizations accumulate.
void add_transition_pairs(const tools::IntegerRaster& realization, TransitionCounts& counts,
                          std::int32_t threads, const std::function<void(double)>& progress) {
  const std::int32_t columns = realization.header.columns;
  const std::int32_t rows = realization.header.rows;
  const std::int32_t classes = counts.class_count;
  // Class of every cell, 0 for a cell without one, so that the pair loop
  // below runs over plain bytes without a test.
  std::vector<std::uint8_t> codes(realization.cells.size(), 0);
  for (std::size_t i = 0; i < codes.size(); ++i) {
    const auto code = realization.cells[i];
    // A byte holds values up to 255, so the cast keeps the code only for class counts within that.
    if (code && *code >= 1 && *code <= classes) codes[i] = static_cast<std::uint8_t>(*code);
  }
  const auto at = [&](std::int32_t column, std::int32_t row) {
    return static_cast<std::size_t>(row - 1) * static_cast<std::size_t>(columns) +
           static_cast<std::size_t>(column - 1);
  };
  const std::vector<Offset> offsets = half_plane_offsets(counts.max_lag);
  // One more than the class count, because code 0 has its own row and column.
  const std::size_t side = static_cast<std::size_t>(classes) + 1;
  // The inner maximum keeps the clamp's upper bound at 1 or more even when there are no offsets.
  const std::size_t workers = std::clamp<std::size_t>(
      static_cast<std::size_t>(std::max(threads, 1)), 1, std::max<std::size_t>(offsets.size(), 1));

  // Each worker's own tables, made before any thread starts.
  struct WorkerTables {
    std::vector<std::uint64_t> pairs;   // (code here, code there) of one offset
    std::vector<std::uint64_t> counts;  // laid out as TransitionCounts::pairs
  };
  std::vector<WorkerTables> tables(workers);
  for (WorkerTables& table : tables) {
    table.pairs.assign(side * side, 0);
    table.counts.assign(counts.pairs.size(), 0);
  }

  const auto count_offset = [&](const Offset& offset, WorkerTables& table) {
    // Keeps both cells inside the raster: with 5 columns, an offset of -2 runs over columns 3 to
    // 5, and +2 over 1 to 3.
    const std::int32_t first_column = std::max(1, 1 - offset.columns);
    const std::int32_t last_column = std::min(columns, columns - offset.columns);
    if (first_column > last_column || offset.rows >= rows) return;
    // The table is reused from offset to offset, so old tallies must go first.
    std::fill(table.pairs.begin(), table.pairs.end(), 0);
    for (std::int32_t row = 1; row + offset.rows <= rows; ++row) {
      const std::uint8_t* here = &codes[at(first_column, row)];
      const std::uint8_t* there = &codes[at(first_column + offset.columns, row + offset.rows)];
      const std::size_t length = static_cast<std::size_t>(last_column - first_column) + 1;
      for (std::size_t i = 0; i < length; ++i) ++table.pairs[here[i] * side + there[i]];
    }
    // Both orders of each pair; code 0 (no class) takes no part.
    for (std::int32_t from = 1; from <= classes; ++from) {
      for (std::int32_t to = 1; to <= classes; ++to) {
        const std::uint64_t found =
            table.pairs[static_cast<std::size_t>(from) * side + static_cast<std::size_t>(to)];
        // For equal classes both additions hit the same entry, so a pair within class 1 counts
        // twice, once from each end.
        table.counts[pair_index(classes, from, to, offset.lag)] += found;
        table.counts[pair_index(classes, to, from, offset.lag)] += found;
      }
    }
  };

  // Offsets are handed out in small chunks, so that every worker stays busy
  // however the work per offset varies.
  constexpr std::size_t CHUNK = 64;
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> finished{0};
  const auto work = [&](WorkerTables& table, bool reporting) {
    // Each fetch_add claims a distinct range; 130 offsets go out as 0-63, 64-127 and 128-129.
    for (std::size_t begin = next.fetch_add(CHUNK); begin < offsets.size();
         begin = next.fetch_add(CHUNK)) {
      const std::size_t end = std::min(begin + CHUNK, offsets.size());
      for (std::size_t i = begin; i < end; ++i) count_offset(offsets[i], table);
      // fetch_add returns the value before the addition, so this chunk is added again to get the
      // current total over all workers.
      const std::size_t done = finished.fetch_add(end - begin) + (end - begin);
      if (reporting && progress) {
        progress(static_cast<double>(done) / static_cast<double>(offsets.size()));
      }
    }
  };
  {
    // The jthread destructors join at the end of this block, so the tables are complete before
    // they are merged.
    std::vector<std::jthread> helpers;
    helpers.reserve(workers - 1);
    for (std::size_t w = 1; w < workers; ++w) {
      helpers.emplace_back([&, w] { work(tables[w], false); });
    }
    work(tables[0], true);
  }
  // A helper may finish the last chunk, so the calling thread reports completion itself.
  if (progress) progress(1.0);
  for (const WorkerTables& table : tables) {
    for (std::size_t i = 0; i < counts.pairs.size(); ++i) counts.pairs[i] += table.counts[i];
  }
}

}  // namespace catfield::report
