#include "estimate/transition_model.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <limits>
#include <unsupported/Eigen/MatrixFunctions>
#include <utility>

namespace catfield::estimate {

namespace {

using Matrix = Eigen::MatrixXd;
using Vector = Eigen::VectorXd;

// Probabilities below this count as this in the log-likelihood, so that a
// round-off zero or negative entry gives a large finite penalty.
constexpr double PROBABILITY_FLOOR = 1e-300;

// The pair counts of the lags that have pairs, and the weight of one pair in
// the mean log-likelihood: 1 / the number of all pairs.
struct FitData {
  std::int32_t class_count = 0;
  Vector proportions;
  Vector root_proportions;
  std::vector<std::int32_t> lags;
  double pair_weight = 0.0;
  std::vector<Matrix> counts;
  std::vector<std::pair<std::int32_t, std::int32_t>> pairs;  // (k, l), k < l, 0-based
};

FitData make_fit_data(const PairCounts& counts, const std::vector<double>& proportions) {
  FitData data;
  const std::int32_t k_count = counts.class_count;
  data.class_count = k_count;
  data.proportions = Vector::Map(proportions.data(), k_count);
  data.root_proportions = data.proportions.array().sqrt();
  std::int64_t total_pairs = 0;
  for (std::int32_t lag = 1; lag <= counts.max_lag; ++lag) {
    const std::int64_t total = counts.lag_total(lag);
    if (total == 0) continue;
    Matrix n(k_count, k_count);
    for (std::int32_t i = 1; i <= k_count; ++i) {
      for (std::int32_t j = 1; j <= k_count; ++j) {
        n(i - 1, j - 1) = static_cast<double>(counts.at(i, j, lag));
      }
    }
    total_pairs += total;
    data.lags.push_back(lag);
    data.counts.push_back(std::move(n));
  }
  data.pair_weight = total_pairs > 0 ? 1.0 / static_cast<double>(total_pairs) : 0.0;
  for (std::int32_t k = 0; k < k_count; ++k) {
    for (std::int32_t l = k + 1; l < k_count; ++l) data.pairs.emplace_back(k, l);
  }
  return data;
}

// Q from the log symmetric flows: s(k, l) = p(k) Q(k, l) = p(l) Q(l, k), so
// the chain is reversible with the proportions as its stationary law.
Matrix rate_matrix_of(const FitData& data, const Vector& theta) {
  const std::int32_t k_count = data.class_count;
  Matrix q = Matrix::Zero(k_count, k_count);
  for (std::size_t n = 0; n < data.pairs.size(); ++n) {
    const auto [k, l] = data.pairs[n];
    const double flow = std::exp(theta(static_cast<Eigen::Index>(n)));
    q(k, l) = flow / data.proportions(k);
    q(l, k) = flow / data.proportions(l);
  }
  for (std::int32_t k = 0; k < k_count; ++k) q(k, k) = -(q.row(k).sum() - q(k, k));
  return q;
}

// The symmetric form A = D^(1/2) Q D^(-1/2) of a reversible rate matrix,
// whose eigenvectors give exp(h Q) at every lag at the cost of two products.
struct Spectrum {
  Vector eigenvalues;
  Matrix left;   // D^(-1/2) V
  Matrix right;  // V^T D^(1/2)
  Matrix vectors;
};

Spectrum spectrum_of(const FitData& data, const Matrix& q) {
  const Matrix a =
      data.root_proportions.asDiagonal() * q * data.root_proportions.cwiseInverse().asDiagonal();
  const Eigen::SelfAdjointEigenSolver<Matrix> solver(0.5 * (a + a.transpose()));
  Spectrum spectrum;
  spectrum.eigenvalues = solver.eigenvalues();
  spectrum.vectors = solver.eigenvectors();
  spectrum.left = data.root_proportions.cwiseInverse().asDiagonal() * spectrum.vectors;
  spectrum.right = spectrum.vectors.transpose() * data.root_proportions.asDiagonal();
  return spectrum;
}

Matrix transition_at(const Spectrum& spectrum, std::int32_t lag) {
  const Vector decay = (static_cast<double>(lag) * spectrum.eigenvalues).array().exp();
  return spectrum.left * decay.asDiagonal() * spectrum.right;
}

// (e^(h x) - e^(h y)) / (x - y), and h e^(h x) where x = y, without
// cancellation: the divided difference of the exponential.
double divided_exponential(double x, double y, double h) {
  const double gap = std::fabs(x - y) * h;
  const double scale = h * std::exp(h * std::max(x, y));
  if (gap < 1e-300) return scale;
  return scale * (-std::expm1(-gap) / gap);
}

// Negative mean log-likelihood per pair of the pair counts, and optionally
// its gradient in theta.
double objective(const FitData& data, const Vector& theta, Vector* gradient) {
  const Matrix q = rate_matrix_of(data, theta);
  const Spectrum spectrum = spectrum_of(data, q);
  const std::int32_t k_count = data.class_count;
  double value = 0.0;
  Matrix sum_in_basis = Matrix::Zero(k_count, k_count);
  for (std::size_t n = 0; n < data.lags.size(); ++n) {
    const Matrix t = transition_at(spectrum, data.lags[n]);
    Matrix g(k_count, k_count);
    for (std::int32_t i = 0; i < k_count; ++i) {
      for (std::int32_t j = 0; j < k_count; ++j) {
        const double count = data.counts[n](i, j);
        const double probability = std::max(t(i, j), PROBABILITY_FLOOR);
        if (count > 0.0) value -= data.pair_weight * count * std::log(probability);
        g(i, j) = -data.pair_weight * count / probability;
      }
    }
    if (gradient == nullptr) continue;
    // d value / dA at this lag, in the eigenbasis: (V^T H V) o Psi with
    // H = D^(-1/2) G D^(1/2).
    const Matrix h =
        data.root_proportions.cwiseInverse().asDiagonal() * g * data.root_proportions.asDiagonal();
    const Matrix in_basis = spectrum.vectors.transpose() * h * spectrum.vectors;
    const double lag = static_cast<double>(data.lags[n]);
    for (std::int32_t a = 0; a < k_count; ++a) {
      for (std::int32_t b = 0; b < k_count; ++b) {
        sum_in_basis(a, b) += in_basis(a, b) * divided_exponential(spectrum.eigenvalues(a),
                                                                   spectrum.eigenvalues(b), lag);
      }
    }
  }
  if (gradient != nullptr) {
    const Matrix d_a = spectrum.vectors * sum_in_basis * spectrum.vectors.transpose();
    gradient->resize(theta.size());
    for (std::size_t n = 0; n < data.pairs.size(); ++n) {
      const auto [k, l] = data.pairs[n];
      const double pk = data.proportions(k);
      const double pl = data.proportions(l);
      // A(k, l) = A(l, k) = s / sqrt(p(k) p(l)); A(k, k) and A(l, l) lose
      // s / p(k) and s / p(l).
      const double d_flow =
          (d_a(k, l) + d_a(l, k)) / std::sqrt(pk * pl) - d_a(k, k) / pk - d_a(l, l) / pl;
      (*gradient)(static_cast<Eigen::Index>(n)) =
          d_flow * std::exp(theta(static_cast<Eigen::Index>(n)));
    }
  }
  return value;
}

// The same objective at the empirical rows: the floor that no model beats.
double empirical_objective(const FitData& data) {
  double value = 0.0;
  for (std::size_t n = 0; n < data.lags.size(); ++n) {
    const Matrix& c = data.counts[n];
    for (Eigen::Index i = 0; i < c.rows(); ++i) {
      const double row = c.row(i).sum();
      for (Eigen::Index j = 0; j < c.cols(); ++j) {
        if (c(i, j) > 0.0) value -= data.pair_weight * c(i, j) * std::log(c(i, j) / row);
      }
    }
  }
  return value;
}

// Start: every class is left at one common rate c towards the proportions,
// T(h) = e^(-c h) I + (1 - e^(-c h)) 1 p^T, with c matched to the share of
// pairs of equal classes at the shortest lag that has pairs.
Vector starting_theta(const FitData& data) {
  const double sum_squares = data.proportions.squaredNorm();
  double rate = 1.0;
  if (!data.lags.empty() && sum_squares < 1.0) {
    const Matrix& c = data.counts.front();
    const double same = c.trace() / c.sum();
    const double persistence = (same - sum_squares) / (1.0 - sum_squares);
    if (persistence > 0.0 && persistence < 1.0) {
      rate = -std::log(persistence) / static_cast<double>(data.lags.front());
    } else if (persistence >= 1.0) {
      rate = 1e-3;
    }
    rate = std::clamp(rate, 1e-4, 10.0);
  }
  Vector theta(static_cast<Eigen::Index>(data.pairs.size()));
  for (std::size_t n = 0; n < data.pairs.size(); ++n) {
    const auto [k, l] = data.pairs[n];
    theta(static_cast<Eigen::Index>(n)) =
        std::log(rate * data.proportions(k) * data.proportions(l));
  }
  return theta;
}

constexpr std::int32_t MAX_ITERATIONS = 1000;
constexpr double GRADIENT_TOLERANCE = 1e-9;
constexpr double MAX_STEP = 3.0;  // largest change of one log flow per step

// Quasi-Newton (BFGS) descent with a backtracking line search.
void minimise(const FitData& data, Vector& theta, MarkovFit& fit) {
  const Eigen::Index n = theta.size();
  Vector gradient;
  double value = objective(data, theta, &gradient);
  Matrix inverse_hessian = Matrix::Identity(n, n);
  bool fresh_hessian = true;
  for (fit.iterations = 0; fit.iterations < MAX_ITERATIONS; ++fit.iterations) {
    if (gradient.cwiseAbs().maxCoeff() < GRADIENT_TOLERANCE) {
      fit.converged = true;
      break;
    }
    Vector direction = -(inverse_hessian * gradient);
    double slope = direction.dot(gradient);
    if (!(slope < 0.0)) {
      inverse_hessian.setIdentity();
      fresh_hessian = true;
      direction = -gradient;
      slope = direction.dot(gradient);
    }
    const double initial_step = std::min(1.0, MAX_STEP / direction.cwiseAbs().maxCoeff());
    double step = initial_step;
    Vector next_theta;
    Vector next_gradient;
    double next_value = std::numeric_limits<double>::infinity();
    bool accepted = false;
    for (int tries = 0; tries < 60; ++tries, step *= 0.5) {
      next_theta = theta + step * direction;
      next_value = objective(data, next_theta, nullptr);
      if (std::isfinite(next_value) && next_value <= value + 1e-4 * step * slope) {
        accepted = true;
        break;
      }
    }
    // Where the objective is flat or curves downwards the quasi-Newton step
    // is far too short: go on doubling it while that still pays.
    if (accepted && step == initial_step) {
      const double largest_step = MAX_STEP / direction.cwiseAbs().maxCoeff();
      while (2.0 * step <= largest_step) {
        const Vector longer_theta = theta + 2.0 * step * direction;
        const double longer_value = objective(data, longer_theta, nullptr);
        if (!(longer_value < next_value)) break;
        step *= 2.0;
        next_theta = longer_theta;
        next_value = longer_value;
      }
    }
    if (!accepted) {
      if (fresh_hessian) {
        // Not even a steepest-descent step lowers the objective: the
        // minimum is reached to the precision of the arithmetic.
        fit.converged = true;
        break;
      }
      inverse_hessian.setIdentity();
      fresh_hessian = true;
      continue;
    }
    objective(data, next_theta, &next_gradient);
    const Vector s = next_theta - theta;
    const Vector y = next_gradient - gradient;
    const double sy = s.dot(y);
    if (sy > 1e-12 * s.norm() * y.norm()) {
      if (fresh_hessian) inverse_hessian *= sy / y.squaredNorm();
      const double rho = 1.0 / sy;
      const Matrix identity = Matrix::Identity(n, n);
      inverse_hessian = (identity - rho * s * y.transpose()) * inverse_hessian *
                            (identity - rho * y * s.transpose()) +
                        rho * s * s.transpose();
      fresh_hessian = false;
    }
    const double previous_value = value;
    theta = next_theta;
    gradient = next_gradient;
    value = next_value;
    if (previous_value - value <= 1e-15 * (1.0 + std::fabs(value)) &&
        gradient.cwiseAbs().maxCoeff() < 1e3 * GRADIENT_TOLERANCE) {
      fit.converged = true;
      ++fit.iterations;
      break;
    }
  }
  fit.divergence = value - empirical_objective(data);
}

}  // namespace

TransitionEstimate empirical_transitions(const PairCounts& counts) {
  TransitionEstimate table;
  const std::int32_t k_count = counts.class_count;
  table.class_count = k_count;
  table.max_lag = counts.max_lag;
  table.values.assign(counts.counts.size(), std::numeric_limits<double>::quiet_NaN());
  for (std::int32_t lag = 1; lag <= counts.max_lag; ++lag) {
    for (std::int32_t i = 1; i <= k_count; ++i) {
      const std::int64_t total = counts.row_total(i, lag);
      if (total == 0) continue;
      for (std::int32_t j = 1; j <= k_count; ++j) {
        table.at(i, j, lag) =
            static_cast<double>(counts.at(i, j, lag)) / static_cast<double>(total);
      }
    }
  }
  return table;
}

std::optional<EmptyRow> find_empty_row(const PairCounts& counts) {
  for (std::int32_t lag = 1; lag <= counts.max_lag; ++lag) {
    for (std::int32_t i = 1; i <= counts.class_count; ++i) {
      if (counts.row_total(i, lag) == 0) return EmptyRow{i, lag};
    }
  }
  return std::nullopt;
}

MarkovFit fit_markov_chain(const PairCounts& counts, const std::vector<double>& proportions) {
  MarkovFit fit;
  const std::int32_t k_count = counts.class_count;
  fit.class_count = k_count;
  const FitData data = make_fit_data(counts, proportions);
  Vector theta = starting_theta(data);
  if (theta.size() > 0 && !data.lags.empty()) {
    minimise(data, theta, fit);
  } else {
    fit.converged = true;
  }
  const Matrix q = rate_matrix_of(data, theta);
  fit.rate_matrix.resize(static_cast<std::size_t>(k_count) * static_cast<std::size_t>(k_count));
  Eigen::Map<Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>>(
      fit.rate_matrix.data(), k_count, k_count) = q;
  return fit;
}

TransitionEstimate markov_transitions(const MarkovFit& fit, std::int32_t max_lag) {
  const std::int32_t k_count = fit.class_count;
  const Matrix q =
      Eigen::Map<const Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>>(
          fit.rate_matrix.data(), k_count, k_count);
  TransitionEstimate table;
  table.class_count = k_count;
  table.max_lag = max_lag;
  table.values.resize(static_cast<std::size_t>(k_count) * static_cast<std::size_t>(k_count) *
                      static_cast<std::size_t>(max_lag));
  for (std::int32_t lag = 1; lag <= max_lag; ++lag) {
    const Matrix scaled = static_cast<double>(lag) * q;
    const Matrix t = scaled.exp();
    for (std::int32_t i = 1; i <= k_count; ++i) {
      double total = 0.0;
      for (std::int32_t j = 1; j <= k_count; ++j) total += std::max(t(i - 1, j - 1), 0.0);
      for (std::int32_t j = 1; j <= k_count; ++j) {
        table.at(i, j, lag) = std::max(t(i - 1, j - 1), 0.0) / total;
      }
    }
  }
  return table;
}

std::vector<double> mean_lengths(const MarkovFit& fit) {
  std::vector<double> lengths;
  for (std::int32_t k = 1; k <= fit.class_count; ++k) {
    const double leave_rate = -fit.rate(k, k);
    lengths.push_back(leave_rate > 0.0 ? 1.0 / leave_rate
                                       : std::numeric_limits<double>::infinity());
  }
  return lengths;
}

}  // namespace catfield::estimate
