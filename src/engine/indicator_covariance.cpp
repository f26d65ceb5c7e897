#include "engine/indicator_covariance.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "core/limits.h"

namespace catfield {
namespace {

bool block_is_given(const TransitionTable& table, std::int32_t class_count, std::int32_t lag) {
  for (std::int32_t i = 1; i <= class_count; ++i) {
    for (std::int32_t j = 1; j <= class_count; ++j) {
      if (table.holds(i, j, lag) && table.at(i, j, lag) != 0.0) return true;
    }
  }
  return false;
}

}  // namespace

IndicatorCovariance::IndicatorCovariance(const SimulationParameters& parameters,
                                         const TransitionTable& table, bool cross_covariances)
    : class_count_(std::max(parameters.class_count, 0)), cross_(cross_covariances) {
  const auto classes = static_cast<std::size_t>(class_count_);
  double total = 0.0;
  for (std::size_t k = 0; k < classes && k < parameters.marginal_proportions.size(); ++k) {
    total += parameters.marginal_proportions[k];
  }
  means_.assign(classes, 0.0);
  for (std::size_t k = 0; k < classes && k < parameters.marginal_proportions.size(); ++k) {
    means_[k] = total > 0.0 ? parameters.marginal_proportions[k] / total : 0.0;
  }
  for (std::int32_t lag = 1; table.class_extent() > 0 && lag <= MAX_LAG; ++lag) {
    if (block_is_given(table, class_count_, lag)) lags_.push_back(lag);
  }
  distances_.push_back(0.0);
  for (const std::int32_t lag : lags_) distances_.push_back(static_cast<double>(lag));

  curves_.resize(classes);
  for (std::int32_t k = 1; k <= class_count_; ++k) {
    ClassCurve& curve = curves_[static_cast<std::size_t>(k - 1)];
    const double p = mean(k);
    curve.values.push_back(p * (1.0 - p));
    for (const std::int32_t lag : lags_) {
      const double stay = table.holds(k, k, lag) ? table.at(k, k, lag) : 0.0;
      curve.values.push_back(p * (stay - p));
    }
    set_decay(curve);
  }
  if (cross_) {
    const auto entry = [&](std::int32_t from, std::int32_t to, std::int32_t lag) {
      return table.holds(from, to, lag) ? table.at(from, to, lag) : 0.0;
    };
    cross_curves_.resize(classes * classes);
    for (std::int32_t j = 1; j <= class_count_; ++j) {
      for (std::int32_t k = 1; k <= class_count_; ++k) {
        ClassCurve& curve = cross_curves_[static_cast<std::size_t>(j - 1) * classes +
                                          static_cast<std::size_t>(k - 1)];
        const double pj = mean(j);
        const double pk = mean(k);
        curve.values.push_back(pj * ((j == k ? 1.0 : 0.0) - pk));
        for (const std::int32_t lag : lags_) {
          curve.values.push_back(0.5 *
                                 (pj * (entry(j, k, lag) - pk) + pk * (entry(k, j, lag) - pj)));
        }
        set_decay(curve);
      }
    }
  }

  const auto squares = static_cast<std::size_t>(square_table_limit) + 1;
  by_square_.assign(classes * squares, 0.0);
  for (std::size_t k = 0; k < classes; ++k) {
    for (std::size_t s = 0; s < squares; ++s) {
      by_square_[k * squares + s] = curve_at(curves_[k], std::sqrt(static_cast<double>(s)));
    }
  }
  cross_by_square_.assign(cross_curves_.size() * squares, 0.0);
  for (std::size_t n = 0; n < cross_curves_.size(); ++n) {
    for (std::size_t s = 0; s < squares; ++s) {
      cross_by_square_[n * squares + s] =
          curve_at(cross_curves_[n], std::sqrt(static_cast<double>(s)));
    }
  }
}

void IndicatorCovariance::set_decay(ClassCurve& curve) const {
  // The decay over the last two lags, as a ratio per unit of distance, when
  // both have the same sign and the last is the smaller.
  if (lags_.size() < 2) return;
  const double last = curve.values.back();
  const double before = curve.values[curve.values.size() - 2];
  const double gap = distances_.back() - distances_[distances_.size() - 2];
  const double ratio = before != 0.0 ? last / before : 0.0;
  if (ratio > 0.0 && ratio < 1.0) curve.decay = std::pow(ratio, 1.0 / gap);
}

double IndicatorCovariance::cross_at_square(std::int32_t j, std::int32_t k,
                                            std::int64_t square) const {
  const auto classes = static_cast<std::size_t>(class_count_);
  const std::size_t pair =
      static_cast<std::size_t>(j - 1) * classes + static_cast<std::size_t>(k - 1);
  if (square <= square_table_limit) {
    const auto squares = static_cast<std::size_t>(square_table_limit) + 1;
    return cross_by_square_[pair * squares + static_cast<std::size_t>(square)];
  }
  return curve_at(cross_curves_[pair], std::sqrt(static_cast<double>(square)));
}

double IndicatorCovariance::curve_at(const ClassCurve& curve, double distance) const {
  if (distance <= 0.0) return curve.values.front();
  const double last_distance = distances_.back();
  if (distance >= last_distance) {
    const double last = curve.values.back();
    if (distances_.size() == 1) return 0.0;
    if (curve.decay > 0.0) return last * std::pow(curve.decay, distance - last_distance);
    // No decay to follow: a straight fall to 0 over one more table length.
    const double beyond = (distance - last_distance) / last_distance;
    return beyond >= 1.0 ? 0.0 : last * (1.0 - beyond);
  }
  const auto upper = static_cast<std::size_t>(
      std::upper_bound(distances_.begin(), distances_.end(), distance) - distances_.begin());
  const double d0 = distances_[upper - 1];
  const double d1 = distances_[upper];
  const double weight = (distance - d0) / (d1 - d0);
  return curve.values[upper - 1] + weight * (curve.values[upper] - curve.values[upper - 1]);
}

double IndicatorCovariance::at(std::int32_t k, double distance) const {
  return curve_at(curves_[static_cast<std::size_t>(k - 1)], distance);
}

double IndicatorCovariance::at_square(std::int32_t k, std::int64_t square) const {
  if (square <= square_table_limit) {
    const auto squares = static_cast<std::size_t>(square_table_limit) + 1;
    return by_square_[static_cast<std::size_t>(k - 1) * squares + static_cast<std::size_t>(square)];
  }
  return at(k, std::sqrt(static_cast<double>(square)));
}

}  // namespace catfield
