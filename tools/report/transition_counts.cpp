#include "transition_counts.h"

#include <cstddef>
#include <limits>

#include "engine/conditional_distribution.h"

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
      if (rows == 0 && columns <= 0) continue;
      const std::int32_t lag = integer_lag(1 + columns, 1 + rows, 1, 1);
      if (lag >= 1 && lag <= max_lag) offsets.push_back({columns, rows, lag});
    }
  }
  return offsets;
}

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
  const std::uint64_t total = from_total(from, lag);
  if (total == 0) return std::numeric_limits<double>::quiet_NaN();
  return static_cast<double>(count(from, to, lag)) / static_cast<double>(total);
}

void add_transition_pairs(const tools::IntegerRaster& realization, TransitionCounts& counts) {
  const std::int32_t columns = realization.header.columns;
  const std::int32_t rows = realization.header.rows;
  const auto class_of = [&](std::int32_t column, std::int32_t row) -> std::int32_t {
    const auto code = realization.at(column, row);
    if (!code || *code < 1 || *code > counts.class_count) return 0;
    return *code;
  };
  const std::vector<Offset> offsets = half_plane_offsets(counts.max_lag);
  for (std::int32_t row = 1; row <= rows; ++row) {
    for (std::int32_t column = 1; column <= columns; ++column) {
      const std::int32_t from = class_of(column, row);
      if (from == 0) continue;
      for (const Offset& offset : offsets) {
        const std::int32_t other_column = column + offset.columns;
        const std::int32_t other_row = row + offset.rows;
        if (other_column < 1 || other_column > columns || other_row > rows) continue;
        const std::int32_t to = class_of(other_column, other_row);
        if (to == 0) continue;
        ++counts.count(from, to, offset.lag);
        ++counts.count(to, from, offset.lag);
      }
    }
  }
}

}  // namespace catfield::report
