#include "class_drift.h"

#include <cmath>
#include <numeric>

namespace catfield::report {

std::vector<ClassDrift> class_drift(const std::vector<double>& means,
                                    const std::vector<double>& marginals) {
  const double sum = std::accumulate(marginals.begin(), marginals.end(), 0.0);
  const bool normalise = std::isfinite(sum) && sum > 0.0;
  // The means are read with four decimals: a difference that equals the
  // limit on paper must not count as beyond it through rounding.
  constexpr double SLACK = 1e-9;
  std::vector<ClassDrift> drift;
  for (std::size_t k = 0; k < marginals.size(); ++k) {
    ClassDrift entry;
    entry.target = normalise ? marginals[k] / sum : marginals[k];
    if (k < means.size()) entry.difference = means[k] - entry.target;
    const double limit =
        entry.target < RARE_TARGET ? DRIFT_RELATIVE * entry.target : DRIFT_ABSOLUTE;
    entry.drifts = k < means.size() && std::isfinite(entry.difference) &&
                   std::abs(entry.difference) > limit + SLACK;
    drift.push_back(entry);
  }
  return drift;
}

std::string drift_rule_text() {
  return "A class is marked as drifting when its mean share over the valid realizations "
         "differs from its target (its marginal proportion in PARAMETERS.TXT as a share of "
         "the sum of all marginals) by more than 0.02; for a rare class, whose target is "
         "below 0.1, by more than 20 % of its target.";
}

}  // namespace catfield::report
