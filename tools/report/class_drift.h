// Whether the realizations keep the class proportions the run asked for: the
// mean share of each class over the valid realizations against its marginal
// proportion in PARAMETERS.TXT, taken as shares of their sum.
#pragma once

#include <string>
#include <vector>

namespace catfield::report {

// A class drifts by the rule that catfield warns by (share_drifts).

struct ClassDrift {
  double target = 0.0;      // the marginal proportion as a share of all marginals
  double difference = 0.0;  // mean share minus target
  bool drifts = false;
};

// One entry per class of `marginals`; a class without a mean (a short list)
// or with a mean or target that is no finite number never drifts.
std::vector<ClassDrift> class_drift(const std::vector<double>& means,
                                    const std::vector<double>& marginals);

// The rule above in words, for the page.
std::string drift_rule_text();

}  // namespace catfield::report
