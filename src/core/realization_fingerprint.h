// A fingerprint of one realization as its raster file shows it: FNV-1a with
// 64 bits over the codes of the grid region, row by row from the top and
// column by column from the left, each code as its four bytes of two's
// complement, least significant first. The simulator takes it from its
// working grid, a reader from the file, and two realizations with the same
// fingerprint are the same map.
#pragma once

#include <cstdint>

#include "core/category_grid.h"

namespace catfield {

class RealizationFingerprint {
 public:
  void add(std::int32_t code) {
    auto bits = static_cast<std::uint32_t>(code);
    for (int byte = 0; byte < 4; ++byte) {
      value_ ^= bits & 0xFFU;
      value_ *= PRIME;
      bits >>= 8U;
    }
  }
  std::uint64_t value() const { return value_; }

 private:
  static constexpr std::uint64_t PRIME = 1099511628211U;
  std::uint64_t value_ = 14695981039346656037U;
};

// The fingerprint of columns 1..columns and rows 1..rows of `grid`.
inline std::uint64_t realization_fingerprint(const CategoryGrid& grid, std::int32_t columns,
                                             std::int32_t rows) {
  RealizationFingerprint fingerprint;
  for (std::int32_t r = 1; r <= rows; ++r) {
    for (std::int32_t c = 1; c <= columns; ++c) fingerprint.add(grid.at(c, r));
  }
  return fingerprint.value();
}

}  // namespace catfield
