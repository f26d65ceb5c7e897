// The table a run of catfield-estimate writes for one model, with the
// fallbacks that keep it usable: a chain fit that does not converge is tried
// again from other starts and then with bounded rates, and the smoothed
// empirical table stands in when no chain fit is usable.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "estimate/pair_counts.h"
#include "estimate/rare_class_shrink.h"
#include "estimate/transition_model.h"

namespace catfield::estimate {

// The models of a table; automatic chooses one of the other three by
// cross-validation.
enum class ModelKind { automatic, markov, nugget, empirical };

// "auto", "markov", "nugget" or "empirical".
const char* model_name(ModelKind kind);

struct ModelEstimate {
  ModelKind requested = ModelKind::markov;
  ModelKind written = ModelKind::markov;  // the model of the table, after any fallback
  TransitionEstimate table;
  // The chain behind the table (markov, nugget), or else the plain chain
  // fit, shown in the report.
  MarkovFit fit;
  bool fit_usable = false;
  // False when no chain was fitted at all: an empirical table of more than
  // AUTO_CHAIN_MAX_CLASSES classes, whose chain would take long to fit only
  // to be shown.
  bool fitted = true;
  SmoothedEmpirical empirical;
  // One line per fit attempt that was not used, for the report.
  std::vector<std::string> attempts;
  // Said on standard error: the table is not what was asked for, or a row
  // could not be estimated.
  std::vector<std::string> warnings;
  bool fallback = false;
  // The rare classes whose chain rates were drawn toward the pooled
  // persistence (none for the empirical table).
  RareClassShrink shrink;
};

// Estimates the table of `kind` (markov, nugget or empirical) for lags 1 to
// counts.max_lag from the pair counts and the class proportions; with
// shrink_rare, a chain's rare classes are drawn toward the pooled
// persistence (shrink_rare_classes).
ModelEstimate estimate_model(ModelKind kind, const PairCounts& counts,
                             const std::vector<double>& proportions, bool shrink_rare = false);

}  // namespace catfield::estimate
