// What a user asks of proportion control: how hard each realization is held
// to its target class shares, and those shares.
#pragma once

#include <array>
#include <cstdint>

#include "core/limits.h"

namespace catfield {

// Off while strength is 0; the visits then draw exactly as without it. The
// strength is the whole-number power of target / share in the pull.
struct ProportionControl {
  std::int32_t strength = 0;
  // The target share of classes 1..K at indexes 0..K-1, summing to 1.
  std::array<double, MAX_CATEGORIES> targets{};

  bool on() const { return strength > 0; }
};

}  // namespace catfield
