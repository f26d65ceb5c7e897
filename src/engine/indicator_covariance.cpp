#include "engine/indicator_covariance.h"

#include <Eigen/Core>
#include <Eigen/Eigenvalues>
#include <Eigen/LU>
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdio>
#include <limits>
#include <utility>

#include "core/limits.h"

namespace catfield {
namespace {

// The most decimals the reading below looks for in an entry: more, and the
// table was written in full.
constexpr std::int32_t MOST_PRINTED_DECIMALS = 12;

// What rounding alone cannot explain, however finely the table is written:
// the round-off of the logarithm and of the powers of a well-conditioned
// chain is far below it; a chain whose eigenvectors lose more than that is
// read between its lags.
constexpr double ROUND_OFF_ALLOWANCE = 1e-9;

std::string number_text(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3g", value);
  return text;
}

// Half a unit of the last decimal the table was written with: each entry is
// the value of its decimals, the most of any entry counting, so that a table
// of 4 decimals can be 0.00005 off the chain it was written from; 0 when an
// entry needs more than MOST_PRINTED_DECIMALS (a table written in full).
double printed_half_unit(const TransitionTable& table, const std::vector<std::int32_t>& classes,
                         const std::vector<std::int32_t>& lags) {
  std::int32_t decimals = 0;
  for (const std::int32_t lag : lags) {
    for (const std::int32_t i : classes) {
      for (const std::int32_t j : classes) {
        const double value = table.holds(i, j, lag) ? table.at(i, j, lag) : 0.0;
        std::int32_t needed = 0;
        double scale = 1.0;  // 10^needed, exact
        while (needed <= MOST_PRINTED_DECIMALS && std::round(value * scale) / scale != value) {
          ++needed;
          scale *= 10.0;
        }
        if (needed > MOST_PRINTED_DECIMALS) return 0.0;
        decimals = std::max(decimals, needed);
      }
    }
  }
  return 0.5 * std::pow(10.0, -static_cast<double>(decimals));
}

// exp(r_i distance) of every mode, real and imaginary parts at 2 i, 2 i + 1,
// written out in real arithmetic so that every compiler gives the same bits.
void mode_factors(const std::vector<double>& rates, double distance, std::vector<double>& factors) {
  factors.resize(rates.size());
  for (std::size_t i = 0; 2 * i < rates.size(); ++i) {
    const double size = std::exp(rates[2 * i] * distance);
    const double turn = rates[2 * i + 1] * distance;
    factors[2 * i] = turn == 0.0 ? size : size * std::cos(turn);
    factors[2 * i + 1] = turn == 0.0 ? 0.0 : size * std::sin(turn);
  }
}

// T_jk = sum over the modes i of Re(w_jki exp(r_i distance)), from the
// factors of the distance.
double modes_sum(const std::vector<double>& weights, const std::vector<double>& factors,
                 std::int32_t class_count, std::int32_t j, std::int32_t k) {
  const auto classes = static_cast<std::size_t>(class_count);
  const std::size_t modes = factors.size() / 2;
  const std::size_t first =
      2 * ((static_cast<std::size_t>(j - 1) * classes + static_cast<std::size_t>(k - 1)) * modes);
  double sum = 0.0;
  for (std::size_t i = 0; i < modes; ++i) {
    sum +=
        weights[first + 2 * i] * factors[2 * i] - weights[first + 2 * i + 1] * factors[2 * i + 1];
  }
  return sum;
}

// The chain a table is the lags of, as its modes (see mode_rates_), or why
// the table is not one. R is the real logarithm of the first block, T(n0) =
// exp(R n0), by its eigenvectors: T(n0) = V M V^-1 gives R = V log(M) V^-1 /
// n0 and exp(R h) = V M^(h / n0) V^-1. The check of every block against
// the powers also checks the eigenvectors: ill-conditioned ones would not
// give back the first block. The chain is that of the classes with cells
// (a proportion above 0): nothing moves into a class without cells, and its
// covariances are 0 whatever its row, so its transitions stay 0.
struct ChainModes {
  bool found = false;
  std::string reason;  // when not found
  std::vector<double> rates;
  std::vector<double> weights;
};

ChainModes read_chain(const TransitionTable& table, const std::vector<double>& means,
                      const std::vector<std::int32_t>& lags) {
  ChainModes modes;
  const auto class_count = static_cast<std::int32_t>(means.size());
  std::vector<std::int32_t> present;
  for (std::int32_t k = 1; k <= class_count; ++k) {
    if (means[static_cast<std::size_t>(k - 1)] > 0.0) present.push_back(k);
  }
  if (present.empty()) return modes;
  if (lags.size() < 2) {
    modes.reason = "it gives fewer than two lags, too few to show a chain";
    return modes;
  }
  const auto size = static_cast<Eigen::Index>(present.size());
  const auto classes = static_cast<std::size_t>(class_count);
  const std::size_t mode_count = present.size();
  const std::int32_t base = lags.front();
  const std::string base_text = "lag-" + std::to_string(base) + " block";
  Eigen::MatrixXd first(size, size);
  for (Eigen::Index i = 0; i < size; ++i) {
    for (Eigen::Index j = 0; j < size; ++j) {
      const std::int32_t from = present[static_cast<std::size_t>(i)];
      const std::int32_t to = present[static_cast<std::size_t>(j)];
      first(i, j) = table.holds(from, to, base) ? table.at(from, to, base) : 0.0;
    }
  }
  const Eigen::EigenSolver<Eigen::MatrixXd> solver(first);
  if (solver.info() != Eigen::Success) {
    modes.reason = "the eigenvalues of its " + base_text + " were not found";
    return modes;
  }
  const Eigen::VectorXcd& values = solver.eigenvalues();
  double smallest = std::numeric_limits<double>::infinity();
  for (Eigen::Index i = 0; i < size; ++i) {
    const std::complex<double> value = values(i);
    if (std::abs(value) == 0.0 || (value.imag() == 0.0 && value.real() < 0.0)) {
      modes.reason = "its " + base_text + " has no real logarithm (it has the eigenvalue " +
                     number_text(value.real()) + ")";
      return modes;
    }
    smallest = std::min(smallest, std::abs(value));
  }
  const Eigen::MatrixXcd vectors = solver.eigenvectors();
  const Eigen::MatrixXcd inverse = vectors.partialPivLu().inverse();
  Eigen::VectorXcd logarithms(size);
  for (Eigen::Index i = 0; i < size; ++i) {
    logarithms(i) = std::log(values(i)) / static_cast<double>(base);
  }
  const Eigen::MatrixXcd rate = vectors * logarithms.asDiagonal() * inverse;

  // The rounding of the first block moves its logarithm by about the
  // rounding over the block's smallest eigenvalue.
  const double half_unit = printed_half_unit(table, present, lags);
  const double rate_allowance =
      (static_cast<double>(mode_count) * half_unit / smallest + ROUND_OFF_ALLOWANCE) /
      static_cast<double>(base);
  const std::string not_rates = "the logarithm of its " + base_text + " is not a rate matrix: ";
  for (Eigen::Index i = 0; i < size; ++i) {
    const std::string from = std::to_string(present[static_cast<std::size_t>(i)]);
    double row_sum = 0.0;
    for (Eigen::Index j = 0; j < size; ++j) {
      const std::complex<double> entry = rate(i, j);
      if (!(std::abs(entry.imag()) <= rate_allowance)) {
        modes.reason = "its " + base_text + " has no real logarithm";
        return modes;
      }
      row_sum += entry.real();
      if (i != j && !(entry.real() >= -rate_allowance)) {
        modes.reason = not_rates;
        modes.reason += "the rate from class " + from + " to class " +
                        std::to_string(present[static_cast<std::size_t>(j)]) + " is " +
                        number_text(entry.real());
        return modes;
      }
    }
    if (!(std::abs(row_sum) <= rate_allowance)) {
      modes.reason = not_rates;
      modes.reason +=
          "the rates from class " + from + " sum to " + number_text(row_sum) + ", not 0";
      return modes;
    }
  }

  modes.rates.resize(2 * mode_count);
  for (std::size_t i = 0; i < mode_count; ++i) {
    modes.rates[2 * i] = logarithms(static_cast<Eigen::Index>(i)).real();
    modes.rates[2 * i + 1] = logarithms(static_cast<Eigen::Index>(i)).imag();
  }
  modes.weights.assign(2 * classes * classes * mode_count, 0.0);
  for (std::size_t j = 0; j < mode_count; ++j) {
    for (std::size_t k = 0; k < mode_count; ++k) {
      const auto from = static_cast<std::size_t>(present[j] - 1);
      const auto to = static_cast<std::size_t>(present[k] - 1);
      for (std::size_t i = 0; i < mode_count; ++i) {
        const std::complex<double> weight =
            vectors(static_cast<Eigen::Index>(j), static_cast<Eigen::Index>(i)) *
            inverse(static_cast<Eigen::Index>(i), static_cast<Eigen::Index>(k));
        const std::size_t at = 2 * ((from * classes + to) * mode_count + i);
        modes.weights[at] = weight.real();
        modes.weights[at + 1] = weight.imag();
      }
    }
  }
  std::vector<double> factors;
  // Each block against the chain: the rounding of the first block grows by
  // at most its row sum, one half unit a class, with each power of it.
  for (const std::int32_t lag : lags) {
    const double powers = static_cast<double>(lag) / static_cast<double>(base);
    const double allowance =
        (static_cast<double>(mode_count) * powers + 1.0) * half_unit + ROUND_OFF_ALLOWANCE;
    mode_factors(modes.rates, static_cast<double>(lag), factors);
    double worst = 0.0;
    for (const std::int32_t i : present) {
      for (const std::int32_t j : present) {
        const double given = table.holds(i, j, lag) ? table.at(i, j, lag) : 0.0;
        const double miss = std::abs(modes_sum(modes.weights, factors, class_count, i, j) - given);
        if (!(miss <= worst)) worst = miss;  // a NaN stays
      }
    }
    if (!(worst <= allowance)) {
      modes.reason = "its lag-" + std::to_string(lag) + " block differs from the chain of its " +
                     base_text + " by up to " + number_text(worst) + ", more than " +
                     (half_unit > 0.0 ? "its printed precision allows" : "round-off");
      return modes;
    }
  }
  modes.found = true;
  return modes;
}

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

  ChainModes chain = read_chain(table, means_, lags_);
  from_chain_ = chain.found;
  if (from_chain_) {
    mode_rates_ = std::move(chain.rates);
    mode_weights_ = std::move(chain.weights);
    reading_ =
        "the indicator covariance is the continuous-lag chain's at the exact distance, "
        "T(h) = exp(R h) with R the logarithm of the table's lag-" +
        std::to_string(lags_.front()) + " block, which every lag of the table agrees with";
  } else {
    reading_ = "the indicator covariance is interpolated between the lags of the transition table" +
               (chain.reason.empty() ? std::string()
                                     : ", which is not a continuous-lag chain: " + chain.reason);
  }

  const auto squares = static_cast<std::size_t>(square_table_limit) + 1;
  by_square_.assign(classes * squares, 0.0);
  cross_by_square_.assign(cross_curves_.size() * squares, 0.0);
  std::vector<double> factors;
  std::vector<double> transitions(classes * classes);
  for (std::size_t s = 0; s < squares; ++s) {
    const double distance = std::sqrt(static_cast<double>(s));
    if (from_chain_ && s > 0) {
      // Each mode's factor once for every class and pair at this distance.
      mode_factors(mode_rates_, distance, factors);
      for (std::int32_t j = 1; j <= class_count_; ++j) {
        for (std::int32_t k = 1; k <= class_count_; ++k) {
          if (j != k && !cross_) continue;
          transitions[static_cast<std::size_t>(j - 1) * classes + static_cast<std::size_t>(k - 1)] =
              modes_sum(mode_weights_, factors, class_count_, j, k);
        }
      }
    }
    for (std::size_t k = 0; k < classes; ++k) {
      const double stay = transitions[k * classes + k];
      by_square_[k * squares + s] =
          from_chain_ && s > 0 ? chain_covariance(static_cast<std::int32_t>(k) + 1,
                                                  static_cast<std::int32_t>(k) + 1, stay, stay)
                               : curve_at(curves_[k], distance);
    }
    for (std::size_t n = 0; n < cross_curves_.size(); ++n) {
      const auto j = static_cast<std::int32_t>(n / classes) + 1;
      const auto k = static_cast<std::int32_t>(n % classes) + 1;
      cross_by_square_[n * squares + s] =
          from_chain_ && s > 0
              ? chain_covariance(j, k, transitions[n],
                                 transitions[(n % classes) * classes + n / classes])
              : curve_at(cross_curves_[n], distance);
    }
  }
}

double IndicatorCovariance::chain_covariance(std::int32_t j, std::int32_t k, double forth,
                                             double back) const {
  const double pj = mean(j);
  if (j == k) return pj * (forth - pj);
  const double pk = mean(k);
  return 0.5 * (pj * (forth - pk) + pk * (back - pj));
}

double IndicatorCovariance::chain_at(std::int32_t j, std::int32_t k, double distance) const {
  // Beyond the tabulated distances, so rare enough; one scratch per thread.
  thread_local std::vector<double> factors;
  mode_factors(mode_rates_, distance, factors);
  return chain_covariance(j, k, modes_sum(mode_weights_, factors, class_count_, j, k),
                          modes_sum(mode_weights_, factors, class_count_, k, j));
}

double IndicatorCovariance::class_at(std::int32_t k, double distance) const {
  if (!from_chain_ || distance <= 0.0) {
    return curve_at(curves_[static_cast<std::size_t>(k - 1)], distance);
  }
  return chain_at(k, k, distance);
}

double IndicatorCovariance::cross_at(std::int32_t j, std::int32_t k, double distance) const {
  const auto classes = static_cast<std::size_t>(class_count_);
  if (!from_chain_ || distance <= 0.0) {
    return curve_at(
        cross_curves_[static_cast<std::size_t>(j - 1) * classes + static_cast<std::size_t>(k - 1)],
        distance);
  }
  return chain_at(j, k, distance);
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
  return cross_at(j, k, std::sqrt(static_cast<double>(square)));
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
  return class_at(k, distance);
}

double IndicatorCovariance::at_square(std::int32_t k, std::int64_t square) const {
  if (square <= square_table_limit) {
    const auto squares = static_cast<std::size_t>(square_table_limit) + 1;
    return by_square_[static_cast<std::size_t>(k - 1) * squares + static_cast<std::size_t>(square)];
  }
  return at(k, std::sqrt(static_cast<double>(square)));
}

}  // namespace catfield
