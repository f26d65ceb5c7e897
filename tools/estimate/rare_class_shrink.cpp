#include "estimate/rare_class_shrink.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace catfield::estimate {

RareClassShrink shrink_rare_classes(MarkovFit& fit, const PairCounts& counts) {
  RareClassShrink result;
  const std::int32_t k_count = fit.class_count;
  const auto k_size = static_cast<std::size_t>(k_count);
  if (k_count < 2 || counts.class_count != k_count) return result;
  std::vector<double> leave(k_size, 0.0);
  std::vector<std::int64_t> pairs(k_size, 0);
  double weighted_log = 0.0;
  double weight_total = 0.0;
  for (std::int32_t k = 1; k <= k_count; ++k) {
    const auto i = static_cast<std::size_t>(k - 1);
    leave[i] = -fit.rate(k, k);
    for (std::int32_t lag = 1; lag <= std::min(SHRINK_LAGS, counts.max_lag); ++lag) {
      pairs[i] += counts.row_total(k, lag);
    }
    if (fit.proportions[i] > 0.0 && leave[i] > 0.0 && std::isfinite(leave[i]) && pairs[i] > 0) {
      weighted_log += static_cast<double>(pairs[i]) * std::log(leave[i]);
      weight_total += static_cast<double>(pairs[i]);
    }
  }
  if (weight_total == 0.0) return result;
  const double pooled = std::exp(weighted_log / weight_total);
  result.pooled_length = 1.0 / pooled;

  std::vector<double> target = leave;
  for (std::int32_t k = 1; k <= k_count; ++k) {
    const auto i = static_cast<std::size_t>(k - 1);
    // A class without any pair has the proportions as its rows anyway.
    if (!(fit.proportions[i] > 0.0 && leave[i] > 0.0 && std::isfinite(leave[i])) || pairs[i] == 0 ||
        pairs[i] >= SHRINK_PAIRS) {
      continue;
    }
    const double share = 1.0 - static_cast<double>(pairs[i]) / static_cast<double>(SHRINK_PAIRS);
    const double weight = share * share;
    target[i] = std::exp((1.0 - weight) * std::log(leave[i]) + weight * std::log(pooled));
    result.classes.push_back({k, pairs[i], weight, 1.0 / leave[i], 1.0 / target[i]});
  }
  if (result.classes.empty()) return result;

  // The flows p(i) Q(i, j) are symmetric; scaling each by g(i) g(j), with
  // g = 1 for every class not drawn, keeps them so. A drawn class's g brings
  // its leave rate to the target; the classes it trades with then enter it
  // more or less often, and their own leave rates move by those flows only.
  // Flows between two drawn classes couple their g, hence a few steps.
  std::vector<double> flows(k_size * k_size, 0.0);
  for (std::size_t i = 0; i < k_size; ++i) {
    for (std::size_t j = 0; j < k_size; ++j) {
      if (i != j) flows[i * k_size + j] = fit.proportions[i] * fit.rate_matrix[i * k_size + j];
    }
  }
  std::vector<double> scale(k_size, 1.0);
  for (int step = 0; step < 100; ++step) {
    double worst = 0.0;
    for (const ShrunkClass& shrunk : result.classes) {
      const auto i = static_cast<std::size_t>(shrunk.class_code - 1);
      double rate = 0.0;
      for (std::size_t j = 0; j < k_size; ++j) {
        if (j != i) rate += flows[i * k_size + j] * scale[i] * scale[j];
      }
      rate /= fit.proportions[i];
      if (!(rate > 0.0)) continue;
      worst = std::max(worst, std::fabs(rate / target[i] - 1.0));
      scale[i] *= target[i] / rate;
    }
    if (worst < 1e-15) break;
  }
  for (std::size_t i = 0; i < k_size; ++i) {
    if (!(fit.proportions[i] > 0.0)) continue;
    double diagonal = 0.0;
    for (std::size_t j = 0; j < k_size; ++j) {
      if (j == i) continue;
      const double rate = flows[i * k_size + j] * scale[i] * scale[j] / fit.proportions[i];
      fit.rate_matrix[i * k_size + j] = rate;
      diagonal -= rate;
    }
    fit.rate_matrix[i * k_size + i] = diagonal;
  }
  for (ShrunkClass& shrunk : result.classes) {
    shrunk.shrunk_length = -1.0 / fit.rate(shrunk.class_code, shrunk.class_code);
  }
  return result;
}

}  // namespace catfield::estimate
