// Class proportions that drift from their target: the realizations' mean
// share of a class against the share the model (or the user) asks for. A
// map whose class shares are off gives wrong areas, so a run says so.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace catfield {

// A class is said to drift when its mean share over the valid realizations
// differs from its target by more than DRIFT_TOLERANCE, or, for a rare class
// (target below DRIFT_RARE_BELOW), by more than DRIFT_RARE_SHARE of its
// target: a class at 0.05 that comes out at 0.065 has 30 % more area.
inline constexpr double DRIFT_TOLERANCE = 0.02;
inline constexpr double DRIFT_RARE_BELOW = 0.1;
inline constexpr double DRIFT_RARE_SHARE = 0.2;

// The largest difference from `target` that is not yet drift.
double drift_tolerance(double target);

// Whether a realized share drifts from its target: beyond the tolerance
// (with a margin of rounding, as shares are also read back from four
// decimals), and by at least 0.0005, so that a share that shows as its
// target with three decimals is no drift.
bool share_drifts(double target, double realized);

struct ClassDrift {
  std::int32_t class_code;
  double target;
  double realized;
};

// The classes 1..K whose realized share (realized[k - 1]) drifts from
// their target (targets[k - 1]), in class order.
std::vector<ClassDrift> find_proportion_drift(const std::vector<double>& targets,
                                              const std::vector<double>& realized);

// The marginal proportions of the model scaled to sum to 1 (all 0 when they
// sum to nothing positive): the shares a realization follows by default.
std::vector<double> normalised_shares(const std::vector<double>& proportions);

// One line naming every drifting class with its realized and target share,
// and the rule; `remedy` is appended (what the user can do about it).
std::string drift_warning(const std::vector<ClassDrift>& drift, const std::string& remedy);

}  // namespace catfield
