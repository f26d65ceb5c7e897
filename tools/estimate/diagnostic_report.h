// The diagnostic report of an estimate: the data, the model and why, the
// cross-validation scores, the pair counts per lag, the empirical and written
// transition probabilities side by side, the fitted mean lengths and
// warnings about classes with too little data.
#pragma once

#include <string>
#include <vector>

#include "estimate/cross_validation.h"
#include "estimate/estimate_options.h"
#include "estimate/model_estimate.h"
#include "estimate/training_raster.h"
#include "estimate/transition_model.h"

namespace catfield::estimate {

// A class with fewer known cells than this gets a warning.
inline constexpr std::int64_t FEW_CELLS = 30;
// A class with fewer pairs than this from it at the shortest lags (1 to
// SHORT_LAGS) gets a warning.
inline constexpr std::int64_t FEW_PAIRS = 30;
inline constexpr std::int32_t SHORT_LAGS = 5;

// One message per class whose data are too sparse to trust.
std::vector<std::string> sparse_class_warnings(const TrainingRaster& raster,
                                               const PairCounts& counts);

struct ReportInputs {
  const EstimateOptions& options;
  const TrainingRaster& raster;
  const PairCounts& counts;
  const TransitionEstimate& empirical;  // the raw pair frequencies
  const ModelEstimate& model;           // the table written and how it was made
  const CrossValidation* validation;    // none when no model was scored
  const std::vector<std::string>& warnings;
};

// The lags shown side by side: 1, 2, 5, 10 and the radius, those within it.
std::vector<std::int32_t> report_lags(std::int32_t radius);

std::string format_report(const ReportInputs& inputs);

}  // namespace catfield::estimate
