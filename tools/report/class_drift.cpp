/*
 * Measures how far each class's mean share lies from its target and leaves the verdict to
 * share_drifts. The rule's wording for the page is filled from the DRIFT_ constants, so a changed
 * tolerance shows up in the text as well.
 */
#include "class_drift.h"

#include <cmath>
#include <cstdio>
#include <numeric>

#include "output/proportion_drift.h"

namespace catfield::report {

std::vector<ClassDrift> class_drift(const std::vector<double>& means,
                                    const std::vector<double>& marginals) {
  const double sum = std::accumulate(marginals.begin(), marginals.end(), 0.0);
  // Marginals of 2, 1 and 1 sum to 4 and give targets 0.5, 0.25 and 0.25. A sum that is zero,
  // negative or not finite would spoil every quotient, so the marginals then stand undivided.
  const bool normalise = std::isfinite(sum) && sum > 0.0;
  std::vector<ClassDrift> drift;
  for (std::size_t k = 0; k < marginals.size(); ++k) {
    ClassDrift entry;
    entry.target = normalise ? marginals[k] / sum : marginals[k];
    if (k < means.size()) entry.difference = means[k] - entry.target;
    // The length test comes first because it guards the read of means[k].
    entry.drifts =
        k < means.size() && std::isfinite(entry.target) && share_drifts(entry.target, means[k]);
    drift.push_back(entry);
  }
  return drift;
}

std::string drift_rule_text() {
  char rule[320];
  std::snprintf(rule, sizeof rule,
                "A class is marked as drifting when its mean share over the valid realizations "
                "differs from its target (its marginal proportion in PARAMETERS.TXT as a share "
                "of the sum of all marginals) by more than %.2f; for a rare class, whose target "
                "is below %.1f, by more than %.0f %% of its target.",
                DRIFT_TOLERANCE, DRIFT_RARE_BELOW, DRIFT_RARE_SHARE * 100.0);
  return rule;
}

}  // namespace catfield::report
