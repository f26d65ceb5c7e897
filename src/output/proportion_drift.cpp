// The drift of class proportions from their targets.
#include "output/proportion_drift.h"

#include <cmath>
#include <cstddef>
#include <cstdio>

namespace catfield {
namespace {

std::string share_text(double share) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", share);
  return text;
}

}  // namespace

double drift_tolerance(double target) {
  return target < DRIFT_RARE_BELOW ? DRIFT_RARE_SHARE * target : DRIFT_TOLERANCE;
}

bool share_drifts(double target, double realized) {
  constexpr double ROUNDING = 1e-9;
  // For a target of 0.001 the tolerance is 0.0002, so a difference of 0.0004 passes the first
  // limit and is stopped by the 0.0005 floor. A NaN or infinite share is not reported as drift.
  const double difference = std::abs(realized - target);
  return std::isfinite(difference) && difference > drift_tolerance(target) + ROUNDING &&
         difference >= 0.0005;
}

std::vector<ClassDrift> find_proportion_drift(const std::vector<double>& targets,
                                              const std::vector<double>& realized) {
  std::vector<ClassDrift> drift;
  // When the lengths differ, classes beyond the shorter vector are not compared.
  for (std::size_t k = 0; k < targets.size() && k < realized.size(); ++k) {
    if (share_drifts(targets[k], realized[k])) {
      drift.push_back({static_cast<std::int32_t>(k) + 1, targets[k], realized[k]});
    }
  }
  return drift;
}

std::vector<double> normalised_shares(const std::vector<double>& proportions) {
  double total = 0.0;
  for (const double p : proportions) total += p;
  std::vector<double> shares(proportions.size(), 0.0);
  // Written as a negation so that a NaN total also returns zeros instead of being divided by.
  if (!(total > 0.0)) return shares;
  for (std::size_t k = 0; k < proportions.size(); ++k) shares[k] = proportions[k] / total;
  return shares;
}

// An empty `drift` still gives the opening words and the rule, so callers test for that first if
// they want no warning.
std::string drift_warning(const std::vector<ClassDrift>& drift, const std::string& remedy) {
  std::string text = "class proportions drift from their targets:";
  for (std::size_t i = 0; i < drift.size(); ++i) {
    text += (i == 0 ? " class " : ", class ") + std::to_string(drift[i].class_code) + " " +
            share_text(drift[i].realized) + " against " + share_text(drift[i].target);
  }
  // The limits are printed from the constants, so the text follows a change to them; lround keeps
  // a product just under 20 from showing as 19.
  text += " (mean over the valid realizations against the target; drift is a difference above " +
          share_text(DRIFT_TOLERANCE) + ", or above " +
          std::to_string(std::lround(DRIFT_RARE_SHARE * 100.0)) + " % of a target below " +
          share_text(DRIFT_RARE_BELOW) + ")";
  if (!remedy.empty()) text += "; " + remedy;
  return text;
}

}  // namespace catfield
