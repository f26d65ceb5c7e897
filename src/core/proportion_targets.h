// What a user asks of proportion control: how hard each realization is held
// to its target class shares, by which rule, and those shares.
#pragma once

#include <array>
#include <cstdint>

#include "core/limits.h"

namespace catfield {

// What the pull of a class is worked out from.
// - running_share: its share among the cells informed so far,
//   (target / share)^strength, the same pull all along the path;
// - path: its deficit among the cells informed so far, weighed by how much
//   of the path is left, a pull that tightens as the path runs out, so that
//   each realization ends at its targets.
enum class ControlRule : std::uint8_t { running_share, path };

// Off while strength is 0; the visits then draw exactly as without it. The
// strength is the whole-number power of the rule's ratio in the pull.
struct ProportionControl {
  std::int32_t strength = 0;
  ControlRule rule = ControlRule::running_share;
  // The target share of classes 1..K at indexes 0..K-1, summing to 1.
  std::array<double, MAX_CATEGORIES> targets{};

  bool on() const { return strength > 0; }
};

}  // namespace catfield
