// Geometric anisotropy learned from the pair counts of several directions:
// the chain fitted to all directions at once, with its lags stretched across
// a major axis, T(h) = exp(scale * h * s(direction) * Q) where s is 1 along
// the axis and 1 / ratio across it. The azimuth, ratio and scale maximise the
// likelihood of the directional counts; a likelihood-ratio test against the
// same chain with every direction alike says whether the grain is real for
// the number of known cells.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "estimate/pair_counts.h"
#include "estimate/training_raster.h"
#include "estimate/transition_model.h"

namespace catfield::estimate {

// Direction sectors of the pair counts: every 22.5 degrees, the diagonals
// among them.
inline constexpr std::int32_t ANISOTROPY_DIRECTIONS = 8;
// The test's level.
inline constexpr double ANISOTROPY_LEVEL = 0.05;

struct AnisotropyEstimate {
  bool fitted = false;  // false without a usable chain to stretch
  double azimuth_degrees = 0.0;
  double ratio = 1.0;
  double scale = 1.0;                // the chain's rates along the major axis, times Q
  double isotropic_scale = 1.0;      // the same with every direction alike
  double log_likelihood_gain = 0.0;  // over all pairs, the anisotropic against the alike
  // The gain counted for the known cells rather than for the pairs: each
  // cell takes part in many pairs, which are far from independent, so the
  // pairs' log-likelihood is weighed by known cells / pairs.
  double statistic = 0.0;
  double p_value = 1.0;  // chi-square with 2 degrees of freedom
  bool significant = false;
  std::int64_t known_cells = 0;
  std::int64_t pairs = 0;
  std::vector<PairCounts> directional;  // the counts of each sector
  // The offsets behind the counts: the model takes each sector and lag at
  // the mean stretched length of its offsets, not at the rounded lag, since
  // a diagonal lag 1 is 1.41 cells and a sector spans 22.5 degrees.
  std::vector<DirectionalOffset> offsets;
};

// Counts the directional pairs up to max_lag and fits the anisotropy of the
// chain `fit` (its rate matrix and proportions) to them.
AnisotropyEstimate estimate_anisotropy(const TrainingRaster& raster, std::int32_t max_lag,
                                       const MarkovFit& fit);

// The share of a direction's pairs at `lag` whose two cells are of one
// class, in the counts and in the stretched chain (model true); NaN without
// pairs.
double same_class_share(const AnisotropyEstimate& estimate, const MarkovFit& fit,
                        std::int32_t direction, std::int32_t lag, bool model);

// The chain along the major axis: the fit's rates times the scale.
MarkovFit major_axis_chain(const AnisotropyEstimate& estimate, const MarkovFit& fit);

// The report's section: the fit, the test, and the directional
// transiogram, the same-class share of each direction at the lags given,
// the counts' against the model's.
std::string format_anisotropy_section(const AnisotropyEstimate& estimate, const MarkovFit& fit,
                                      const std::vector<std::int32_t>& lags);

// "--anisotropy A,R" with the azimuth to a tenth of a degree and the ratio to
// three decimals, the option that makes catfield simulate it.
std::string anisotropy_option(const AnisotropyEstimate& estimate);

}  // namespace catfield::estimate
