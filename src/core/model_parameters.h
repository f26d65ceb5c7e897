// The values of PARAMETERS.TXT: run settings and the Markov chain model.
#pragma once

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>

#include "core/limits.h"

namespace catfield {

struct SimulationParameters {
  std::int32_t class_count;
  std::int32_t seed;
  std::int32_t realization_count;
  std::int32_t grid_columns;
  std::int32_t grid_rows;
  std::int32_t lag_count;
  std::int32_t search_radius;
  // p(1)..p(class_count) at indexes 0..class_count-1; the rest stay 0.0.
  std::array<double, MAX_CATEGORIES> marginal_proportions;
};

// T(from class, to class, lag), all indexes from 1, the from class varying
// fastest in storage. Entries that no lag block of the file gives stay 0.0.
struct TransitionTable {
  static constexpr std::size_t SIZE = static_cast<std::size_t>(MAX_CATEGORIES) *
                                      static_cast<std::size_t>(MAX_CATEGORIES) *
                                      static_cast<std::size_t>(MAX_LAG);
  std::array<double, SIZE> values;

  static constexpr std::size_t offset(std::int32_t from, std::int32_t to, std::int32_t lag) {
    assert(from >= 1 && from <= MAX_CATEGORIES && "transition from-class out of range");
    assert(to >= 1 && to <= MAX_CATEGORIES && "transition to-class out of range");
    assert(lag >= 1 && lag <= MAX_LAG && "transition lag out of range");
    return static_cast<std::size_t>(from - 1) +
           static_cast<std::size_t>(MAX_CATEGORIES) *
               (static_cast<std::size_t>(to - 1) +
                static_cast<std::size_t>(MAX_CATEGORIES) * static_cast<std::size_t>(lag - 1));
  }
  double& at(std::int32_t from, std::int32_t to, std::int32_t lag) {
    return values[offset(from, to, lag)];
  }
  double at(std::int32_t from, std::int32_t to, std::int32_t lag) const {
    return values[offset(from, to, lag)];
  }
};

}  // namespace catfield
