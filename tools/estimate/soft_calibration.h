// How far soft data (per-cell class probabilities from a secondary source)
// can be trusted, learnt from the known cells where both are present: its
// accuracy and Brier score on the known classes, a reliability table, and
// the weight W of catfield --soft-weight that predicts the known classes
// best when combined with the simulator's own distribution from the other
// known cells, (s / p)^W times that distribution, or s^W with the
// probabilities read as likelihoods (catfield --soft-likelihood), whichever
// reading predicts them better.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "estimate/training_raster.h"
#include "estimate/transition_model.h"
#include "input/soft_data.h"

namespace catfield::estimate {

struct SoftReliabilityBin {
  double low = 0.0;
  double high = 0.0;
  std::int64_t count = 0;  // (cell, class) pairs whose soft probability lies in the bin
  double mean_probability = 0.0;
  double observed_share = 0.0;  // of those, the share where the class is the known one
};

struct SoftCalibration {
  std::int64_t cells = 0;  // known cells with soft data
  double accuracy = 0.0;   // the soft data's most probable class is the known one
  double brier = 0.0;      // mean over those cells of the sum of squared errors
  std::vector<SoftReliabilityBin> reliability;
  // The weights tried (0 to 4 in quarters) with the mean log-likelihood of
  // the known classes at each, under (s / p)^W and under s^W; the fitted
  // weight is the best one of the reading that predicts best, the one
  // nearest 1 on a tie, and the probabilities are read as posteriors unless
  // the likelihoods' reading does better by more than a tie.
  std::vector<double> weights;
  std::vector<double> log_likelihoods;
  std::vector<double> likelihood_log_likelihoods;
  bool likelihoods = false;
  double weight = 1.0;
  // The weight to simulate with: twice the fitted one (at most 4). A known
  // cell's neighbours among the other known cells are few and far; those
  // of a simulated cell are many and near, partly drawn under the soft data
  // themselves, and the simulation needs the stronger pull (measured on
  // the validation maps).
  double simulation_weight = 2.0;
  std::int64_t scored_cells = 0;  // cells whose distribution from the others was usable
};

// At most this many known cells score the weights, taken evenly in scan order.
inline constexpr std::int64_t MAX_SOFT_SCORED_CELLS = 2000;

SoftCalibration calibrate_soft_data(const TrainingRaster& raster, const SoftData& soft,
                                    const TransitionEstimate& table,
                                    const std::vector<double>& proportions, std::int32_t radius);

// The report's section on the soft data, with the options to pass to catfield.
std::string soft_calibration_section(const SoftCalibration& calibration, const std::string& prefix);

}  // namespace catfield::estimate
