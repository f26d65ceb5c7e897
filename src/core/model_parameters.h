// The values of PARAMETERS.TXT: run settings and the Markov chain model.
#pragma once

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/limits.h"

namespace catfield {

struct SimulationParameters {
  std::int32_t class_count;
  std::int32_t seed;  // as the file gives it; each generator has its own rule for it
  std::int32_t realization_count;
  std::int32_t grid_columns;
  std::int32_t grid_rows;
  std::int32_t lag_count;
  std::int32_t search_radius;
  // p(1)..p(class_count) at indexes 0..class_count-1; the rest stay 0.0.
  std::array<double, MAX_CATEGORIES> marginal_proportions;
};

// T(from class, to class, lag), all indexes from 1, the from class varying
// fastest in storage, for classes 1..class_extent and lags 1..MAX_LAG.
// Entries that no lag block of the file gives stay 0.0.
class TransitionTable {
 public:
  // Ten classes, the classic class capacity, for tables built by hand.
  TransitionTable() : TransitionTable(CLASSIC_CATEGORIES) {}
  explicit TransitionTable(std::int32_t class_extent) { resize(class_extent); }

  // Every entry becomes 0.0.
  void resize(std::int32_t class_extent) {
    class_extent_ = class_extent > 0 ? class_extent : 0;
    const auto extent = static_cast<std::size_t>(class_extent_);
    values.assign(extent * extent * static_cast<std::size_t>(MAX_LAG), 0.0);
  }

  std::int32_t class_extent() const { return class_extent_; }

  // True when (from, to, lag) has an entry; any other factor is 0.0.
  bool holds(std::int32_t from, std::int32_t to, std::int32_t lag) const {
    return from >= 1 && from <= class_extent_ && to >= 1 && to <= class_extent_ && lag >= 1 &&
           lag <= MAX_LAG;
  }

  std::size_t offset(std::int32_t from, std::int32_t to, std::int32_t lag) const {
    assert(holds(from, to, lag) && "transition entry out of range");
    const auto extent = static_cast<std::size_t>(class_extent_);
    return static_cast<std::size_t>(from - 1) +
           extent * (static_cast<std::size_t>(to - 1) + extent * static_cast<std::size_t>(lag - 1));
  }
  double& at(std::int32_t from, std::int32_t to, std::int32_t lag) {
    return values[offset(from, to, lag)];
  }
  double at(std::int32_t from, std::int32_t to, std::int32_t lag) const {
    return values[offset(from, to, lag)];
  }

  std::vector<double> values;

 private:
  std::int32_t class_extent_ = 0;
};

}  // namespace catfield
