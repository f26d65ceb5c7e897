#include "estimate/transition_model.h"

#include <Eigen/Dense>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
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

// The free parameters of a fit: one log flow per class pair and, for the
// nugget model, one logit of g(k) per class. A bounded fit keeps each log
// flow between lo and hi through a logistic map of its free parameter.
struct Parametrization {
  bool nugget = false;
  bool bounded = false;
  Vector low;
  Vector high;
};

double logistic(double x) {
  return 1.0 / (1.0 + std::exp(-x));
}

// Log flows of the free parameters, and d flow / d parameter.
Vector log_flows(const FitData& data, const Parametrization& form, const Vector& x, Vector* slope) {
  const auto pair_count = static_cast<Eigen::Index>(data.pairs.size());
  Vector theta = x.head(pair_count);
  if (slope != nullptr) *slope = Vector::Ones(pair_count);
  if (!form.bounded) return theta;
  for (Eigen::Index n = 0; n < pair_count; ++n) {
    const double share = logistic(x(n));
    const double width = form.high(n) - form.low(n);
    theta(n) = form.low(n) + width * share;
    if (slope != nullptr) (*slope)(n) = width * share * (1.0 - share);
  }
  return theta;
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

// The nugget form of a chain's transitions M at one lag: the departure of
// each row from the proportions is scaled by g(from) g(to), and the diagonal
// takes up what the row then lacks, T = 1 p^T + B - diag(B 1) with
// B = G (M - 1 p^T) G. With every g = 1 it is M itself; with g(k) < 1 class
// k loses part of its persistence at once, from the first lag on, while T
// still tends to the proportions, keeps them stationary and stays
// reversible.
Matrix nugget_transitions(const Matrix& m, const Vector& proportions, const Vector& g) {
  const Eigen::Index k_count = m.rows();
  Matrix t(k_count, k_count);
  for (Eigen::Index i = 0; i < k_count; ++i) {
    double departure = 0.0;
    for (Eigen::Index j = 0; j < k_count; ++j) {
      const double b = g(i) * g(j) * (m(i, j) - proportions(j));
      t(i, j) = proportions(j) + b;
      departure += b;
    }
    t(i, i) -= departure;
  }
  return t;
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
// its gradient in the free parameters x.
double objective(const FitData& data, const Parametrization& form, const Vector& x,
                 Vector* gradient) {
  Vector flow_slope;
  const Vector theta = log_flows(data, form, x, gradient != nullptr ? &flow_slope : nullptr);
  const Matrix q = rate_matrix_of(data, theta);
  const Spectrum spectrum = spectrum_of(data, q);
  const std::int32_t k_count = data.class_count;
  const auto pair_count = static_cast<Eigen::Index>(data.pairs.size());
  Vector g = Vector::Ones(k_count);
  if (form.nugget) {
    for (std::int32_t k = 0; k < k_count; ++k) g(k) = logistic(x(pair_count + k));
  }
  Vector g_gradient = Vector::Zero(k_count);
  double value = 0.0;
  Matrix sum_in_basis = Matrix::Zero(k_count, k_count);
  for (std::size_t n = 0; n < data.lags.size(); ++n) {
    const Matrix m = transition_at(spectrum, data.lags[n]);
    const Matrix t = form.nugget ? nugget_transitions(m, data.proportions, g) : m;
    Matrix d_t(k_count, k_count);
    for (std::int32_t i = 0; i < k_count; ++i) {
      for (std::int32_t j = 0; j < k_count; ++j) {
        const double count = data.counts[n](i, j);
        const double probability = std::max(t(i, j), PROBABILITY_FLOOR);
        if (count > 0.0) value -= data.pair_weight * count * std::log(probability);
        d_t(i, j) = -data.pair_weight * count / probability;
      }
    }
    if (gradient == nullptr) continue;
    Matrix d_m = d_t;
    if (form.nugget) {
      // d value / dB(i, j) = dT(i, j) - dT(i, i); B(i, j) = g(i) g(j) X(i, j).
      for (std::int32_t i = 0; i < k_count; ++i) {
        for (std::int32_t j = 0; j < k_count; ++j) {
          const double d_b = d_t(i, j) - d_t(i, i);
          const double x_ij = m(i, j) - data.proportions(j);
          g_gradient(i) += d_b * g(j) * x_ij;
          g_gradient(j) += d_b * g(i) * x_ij;
          d_m(i, j) = d_b * g(i) * g(j);
        }
      }
    }
    // d value / dA at this lag, in the eigenbasis: (V^T H V) o Psi with
    // H = D^(-1/2) dM D^(1/2).
    const Matrix h = data.root_proportions.cwiseInverse().asDiagonal() * d_m *
                     data.root_proportions.asDiagonal();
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
    gradient->resize(x.size());
    for (std::size_t n = 0; n < data.pairs.size(); ++n) {
      const auto [k, l] = data.pairs[n];
      const double pk = data.proportions(k);
      const double pl = data.proportions(l);
      // A(k, l) = A(l, k) = s / sqrt(p(k) p(l)); A(k, k) and A(l, l) lose
      // s / p(k) and s / p(l).
      const double d_flow =
          (d_a(k, l) + d_a(l, k)) / std::sqrt(pk * pl) - d_a(k, k) / pk - d_a(l, l) / pl;
      const auto index = static_cast<Eigen::Index>(n);
      (*gradient)(index) = d_flow * std::exp(theta(index)) * flow_slope(index);
    }
    if (form.nugget) {
      for (std::int32_t k = 0; k < k_count; ++k) {
        (*gradient)(pair_count + k) = g_gradient(k) * g(k) * (1.0 - g(k));
      }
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

constexpr std::int32_t MAX_ITERATIONS = MAX_FIT_ITERATIONS;

// The receiver of the fits' progress, if any, and its interval
// (FitProgressReport).
struct ProgressReceiver {
  std::function<void(const FitProgress&)> report;
  double interval = FIT_PROGRESS_SECONDS;
};

ProgressReceiver& progress_receiver() {
  static ProgressReceiver receiver;
  return receiver;
}

// Tells the receiver how a fit goes, once its interval has passed since the
// fit's start or its last report.
class ProgressClock {
 public:
  ProgressClock(const FitData& data, const Parametrization& form, Eigen::Index parameters)
      : start_(std::chrono::steady_clock::now()), next_(progress_receiver().interval) {
    progress_.nugget = form.nugget;
    progress_.class_count = data.class_count;
    progress_.parameter_count = parameters;
  }

  void tick(std::int32_t iteration) {
    const ProgressReceiver& receiver = progress_receiver();
    if (!receiver.report) return;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    if (seconds < next_) return;
    progress_.iteration = iteration;
    progress_.seconds = seconds;
    receiver.report(progress_);
    next_ = seconds + receiver.interval;
  }

 private:
  std::chrono::steady_clock::time_point start_;
  double next_;
  FitProgress progress_;
};
constexpr double GRADIENT_TOLERANCE = 1e-9;
constexpr double MAX_STEP = 3.0;  // largest change of one free parameter per step

struct Minimum {
  std::int32_t iterations = 0;
  bool converged = false;
  double value = 0.0;
};

// True when a leave rate of the chain of x is above RUNAWAY_LEAVE_RATE.
bool ran_away(const FitData& data, const Parametrization& form, const Vector& x) {
  const Matrix q = rate_matrix_of(data, log_flows(data, form, x, nullptr));
  return -q.diagonal().minCoeff() > RUNAWAY_LEAVE_RATE;
}

// Quasi-Newton (BFGS) descent with a backtracking line search.
Minimum minimise(const FitData& data, const Parametrization& form, Vector& x) {
  const Eigen::Index n = x.size();
  Minimum result;
  Vector gradient;
  double value = objective(data, form, x, &gradient);
  Matrix inverse_hessian = Matrix::Identity(n, n);
  bool fresh_hessian = true;
  ProgressClock clock(data, form, n);
  for (result.iterations = 0; result.iterations < MAX_ITERATIONS; ++result.iterations) {
    clock.tick(result.iterations);
    if (!form.bounded && ran_away(data, form, x)) break;
    if (!gradient.allFinite() || !std::isfinite(value)) break;
    if (gradient.cwiseAbs().maxCoeff() < GRADIENT_TOLERANCE) {
      result.converged = true;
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
    Vector next_x;
    Vector next_gradient;
    double next_value = std::numeric_limits<double>::infinity();
    bool accepted = false;
    for (int tries = 0; tries < 60; ++tries, step *= 0.5) {
      next_x = x + step * direction;
      next_value = objective(data, form, next_x, nullptr);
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
        const Vector longer_x = x + 2.0 * step * direction;
        const double longer_value = objective(data, form, longer_x, nullptr);
        if (!(longer_value < next_value)) break;
        step *= 2.0;
        next_x = longer_x;
        next_value = longer_value;
      }
    }
    if (!accepted) {
      if (fresh_hessian) {
        // Not even a steepest-descent step lowers the objective: the
        // minimum is reached to the precision of the arithmetic.
        result.converged = true;
        break;
      }
      inverse_hessian.setIdentity();
      fresh_hessian = true;
      continue;
    }
    objective(data, form, next_x, &next_gradient);
    const Vector s = next_x - x;
    const Vector y = next_gradient - gradient;
    const double sy = s.dot(y);
    if (sy > 1e-12 * s.norm() * y.norm()) {
      if (fresh_hessian) inverse_hessian *= sy / y.squaredNorm();
      const double rho = 1.0 / sy;
      // (I - rho s y^T) H (I - rho y s^T) + rho s s^T, expanded with
      // v = H y so that it costs n^2 rather than n^3: with many classes
      // there are thousands of parameters.
      const Vector v = inverse_hessian * y;
      const double c = rho * rho * y.dot(v) + rho;
      // Element by element in place, in the order of operations of the
      // matrix expressions it replaces, whose outer products were each made
      // whole first: n^2 doubles apiece, some 180 MB at the largest class
      // count, every iteration.
      for (Eigen::Index j = 0; j < n; ++j) {
        for (Eigen::Index i = 0; i < n; ++i) {
          double& h = inverse_hessian(i, j);
          h -= rho * (s(i) * v(j) + v(i) * s(j));
          h += s(j) * (c * s(i));
        }
      }
      fresh_hessian = false;
    }
    const double previous_value = value;
    x = next_x;
    gradient = next_gradient;
    value = next_value;
    if (previous_value - value <= 1e-15 * (1.0 + std::fabs(value)) &&
        gradient.cwiseAbs().maxCoeff() < 1e3 * GRADIENT_TOLERANCE) {
      result.converged = true;
      ++result.iterations;
      break;
    }
  }
  result.value = value;
  return result;
}

// Bounds of a bounded fit: every rate Q(k, l) = p(l) c with c between these.
constexpr double LOWEST_RELATIVE_RATE = 1e-6;
constexpr double HIGHEST_RELATIVE_RATE = 20.0;

Parametrization bounded_form(const FitData& data) {
  Parametrization form;
  form.bounded = true;
  const auto pair_count = static_cast<Eigen::Index>(data.pairs.size());
  form.low.resize(pair_count);
  form.high.resize(pair_count);
  for (std::size_t n = 0; n < data.pairs.size(); ++n) {
    const auto [k, l] = data.pairs[n];
    const double scale = std::log(data.proportions(k) * data.proportions(l));
    form.low(static_cast<Eigen::Index>(n)) = scale + std::log(LOWEST_RELATIVE_RATE);
    form.high(static_cast<Eigen::Index>(n)) = scale + std::log(HIGHEST_RELATIVE_RATE);
  }
  return form;
}

// The free parameter of a bounded fit that gives the log flow theta.
Vector bounded_parameters(const Parametrization& form, const Vector& theta) {
  Vector x(theta.size());
  for (Eigen::Index n = 0; n < theta.size(); ++n) {
    const double share =
        std::clamp((theta(n) - form.low(n)) / (form.high(n) - form.low(n)), 1e-6, 1.0 - 1e-6);
    x(n) = std::log(share / (1.0 - share));
  }
  return x;
}

Vector log_flows_of(const MarkovFit& fit, const FitData& data) {
  Vector theta(static_cast<Eigen::Index>(data.pairs.size()));
  for (std::size_t n = 0; n < data.pairs.size(); ++n) {
    const auto [k, l] = data.pairs[n];
    const double rate = fit.rate(k + 1, l + 1);
    theta(static_cast<Eigen::Index>(n)) =
        std::log(std::max(data.proportions(k) * rate, std::numeric_limits<double>::min()));
  }
  return theta;
}

void store_rate_matrix(const FitData& data, const Vector& theta, MarkovFit& fit) {
  const std::int32_t k_count = data.class_count;
  const Matrix q = rate_matrix_of(data, theta);
  fit.rate_matrix.resize(static_cast<std::size_t>(k_count) * static_cast<std::size_t>(k_count));
  Eigen::Map<Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>>(
      fit.rate_matrix.data(), k_count, k_count) = q;
}

}  // namespace

FitProgressReport::FitProgressReport(std::function<void(const FitProgress&)> report,
                                     double interval) {
  progress_receiver() = {std::move(report), interval};
}

FitProgressReport::~FitProgressReport() {
  progress_receiver() = {};
}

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

SmoothedEmpirical smoothed_empirical_transitions(const PairCounts& counts,
                                                 const std::vector<double>& proportions) {
  SmoothedEmpirical result;
  const std::int32_t k_count = counts.class_count;
  const std::int32_t radius = counts.max_lag;
  TransitionEstimate& table = result.table;
  table.class_count = k_count;
  table.max_lag = radius;
  table.values.assign(counts.counts.size(), 0.0);
  double proportion_total = 0.0;
  for (const double p : proportions) proportion_total += p;
  for (std::int32_t i = 1; i <= k_count; ++i) {
    const double own = proportions[static_cast<std::size_t>(i - 1)];
    std::int64_t all_pairs = 0;
    for (std::int32_t lag = 1; lag <= radius; ++lag) all_pairs += counts.row_total(i, lag);
    if (own > 0.0 && all_pairs == 0) result.unestimated_classes.push_back(i);
    for (std::int32_t lag = 1; lag <= radius; ++lag) {
      std::int32_t first = lag;
      std::int32_t last = lag;
      std::int64_t pairs = counts.row_total(i, lag);
      while (pairs < MIN_ROW_PAIRS && (first > 1 || last < radius)) {
        if (first > 1) pairs += counts.row_total(i, --first);
        if (last < radius) pairs += counts.row_total(i, ++last);
      }
      if (own > 0.0 && all_pairs > 0 && (first != lag || last != lag)) {
        result.pooled.push_back({i, lag, first, last, pairs});
      }
      for (std::int32_t j = 1; j <= k_count; ++j) {
        const double prior = proportions[static_cast<std::size_t>(j - 1)] / proportion_total;
        std::int64_t n = 0;
        for (std::int32_t h = first; h <= last; ++h) n += counts.at(i, j, h);
        table.at(i, j, lag) = (static_cast<double>(n) + PRIOR_PAIRS * prior) /
                              (static_cast<double>(pairs) + PRIOR_PAIRS);
      }
    }
  }
  return result;
}

std::optional<EmptyRow> find_empty_row(const PairCounts& counts) {
  for (std::int32_t lag = 1; lag <= counts.max_lag; ++lag) {
    for (std::int32_t i = 1; i <= counts.class_count; ++i) {
      if (counts.row_total(i, lag) == 0) return EmptyRow{i, lag};
    }
  }
  return std::nullopt;
}

namespace {

// The classes with a positive proportion, 1-based: a chain is fitted on
// them alone, since a class without cells has no rate to leave or enter.
std::vector<std::int32_t> present_classes(const std::vector<double>& proportions) {
  std::vector<std::int32_t> present;
  for (std::size_t k = 0; k < proportions.size(); ++k) {
    if (proportions[k] > 0.0) present.push_back(static_cast<std::int32_t>(k + 1));
  }
  return present;
}

PairCounts counts_of_classes(const PairCounts& counts, const std::vector<std::int32_t>& classes) {
  PairCounts reduced = make_empty_counts(static_cast<std::int32_t>(classes.size()), counts.max_lag);
  for (std::int32_t lag = 1; lag <= counts.max_lag; ++lag) {
    for (std::size_t i = 0; i < classes.size(); ++i) {
      for (std::size_t j = 0; j < classes.size(); ++j) {
        reduced.at(static_cast<std::int32_t>(i + 1), static_cast<std::int32_t>(j + 1), lag) =
            counts.at(classes[i], classes[j], lag);
      }
    }
  }
  return reduced;
}

// Runs one fit on the present classes and writes its rates back into the
// K x K matrix, with zero rows and columns for the absent classes.
template <typename Fit>
MarkovFit fit_present_classes(const PairCounts& counts, const std::vector<double>& proportions,
                              Fit&& fit_reduced) {
  const std::vector<std::int32_t> present = present_classes(proportions);
  std::vector<double> reduced_proportions;
  reduced_proportions.reserve(present.size());
  for (const std::int32_t k : present) {
    reduced_proportions.push_back(proportions[static_cast<std::size_t>(k - 1)]);
  }
  const FitData data = make_fit_data(counts_of_classes(counts, present), reduced_proportions);
  MarkovFit reduced = fit_reduced(data);
  const std::int32_t k_count = counts.class_count;
  MarkovFit fit = reduced;
  fit.class_count = k_count;
  fit.proportions = proportions;
  fit.rate_matrix.assign(static_cast<std::size_t>(k_count) * static_cast<std::size_t>(k_count),
                         0.0);
  if (!reduced.nugget_shares.empty())
    fit.nugget_shares.assign(static_cast<std::size_t>(k_count), 0.0);
  for (std::size_t i = 0; i < present.size(); ++i) {
    for (std::size_t j = 0; j < present.size(); ++j) {
      fit.rate_matrix[static_cast<std::size_t>(present[i] - 1) * static_cast<std::size_t>(k_count) +
                      static_cast<std::size_t>(present[j] - 1)] =
          reduced.rate_matrix[i * present.size() + j];
    }
    if (!reduced.nugget_shares.empty()) {
      fit.nugget_shares[static_cast<std::size_t>(present[i] - 1)] = reduced.nugget_shares[i];
    }
  }
  return fit;
}

void finish_fit(const FitData& data, const Parametrization& form, const Vector& x,
                const Minimum& minimum, MarkovFit& fit) {
  fit.class_count = data.class_count;
  fit.iterations = minimum.iterations;
  fit.converged = minimum.converged;
  fit.bounded = form.bounded;
  fit.divergence = minimum.value - empirical_objective(data);
  store_rate_matrix(data, log_flows(data, form, x, nullptr), fit);
  if (form.nugget) {
    const auto pair_count = static_cast<Eigen::Index>(data.pairs.size());
    for (std::int32_t k = 0; k < data.class_count; ++k) {
      const double g = logistic(x(pair_count + k));
      fit.nugget_shares.push_back(1.0 - g * g);
    }
  }
}

}  // namespace

MarkovFit fit_markov_chain(const PairCounts& counts, const std::vector<double>& proportions,
                           const FitSettings& settings) {
  return fit_present_classes(counts, proportions, [&](const FitData& data) {
    MarkovFit fit;
    Parametrization form;
    if (settings.bounded) form = bounded_form(data);
    Vector theta = starting_theta(data);
    theta.array() += std::log(settings.start_scale);
    Vector x = settings.bounded ? bounded_parameters(form, theta) : theta;
    Minimum minimum;
    if (x.size() > 0 && !data.lags.empty()) {
      minimum = minimise(data, form, x);
    } else {
      minimum.converged = true;
      minimum.value = objective(data, form, x, nullptr);
    }
    finish_fit(data, form, x, minimum, fit);
    return fit;
  });
}

MarkovFit fit_nugget_chain(const PairCounts& counts, const std::vector<double>& proportions,
                           const MarkovFit& start) {
  return fit_present_classes(counts, proportions, [&](const FitData& data) {
    const std::vector<std::int32_t> present = present_classes(proportions);
    // The chain's rates on the present classes, then g(k) = 0.95 for all.
    MarkovFit start_reduced;
    start_reduced.class_count = data.class_count;
    for (const std::int32_t i : present) {
      for (const std::int32_t j : present) start_reduced.rate_matrix.push_back(start.rate(i, j));
    }
    const Vector theta = log_flows_of(start_reduced, data);
    Parametrization form;
    form.nugget = true;
    Vector x(theta.size() + data.class_count);
    x.head(theta.size()) = theta;
    x.tail(data.class_count).setConstant(std::log(0.95 / 0.05));
    Minimum minimum;
    if (!data.lags.empty()) {
      minimum = minimise(data, form, x);
    } else {
      minimum.converged = true;
      minimum.value = objective(data, form, x, nullptr);
    }
    MarkovFit fit;
    finish_fit(data, form, x, minimum, fit);
    return fit;
  });
}

bool fit_is_usable(const MarkovFit& fit) {
  if (!fit.converged) return false;
  for (const double rate : fit.rate_matrix) {
    if (!std::isfinite(rate)) return false;
  }
  for (std::int32_t k = 1; k <= fit.class_count; ++k) {
    if (-fit.rate(k, k) > MAX_LEAVE_RATE) return false;
  }
  for (const double share : fit.nugget_shares) {
    if (!(share >= 0.0 && share <= 1.0)) return false;
  }
  return true;
}

TransitionEstimate markov_transitions(const MarkovFit& fit, std::int32_t max_lag) {
  const std::int32_t k_count = fit.class_count;
  const Matrix q =
      Eigen::Map<const Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>>(
          fit.rate_matrix.data(), k_count, k_count);
  std::vector<double> proportions = fit.proportions;
  if (proportions.empty()) proportions.assign(static_cast<std::size_t>(k_count), 1.0);
  const Vector p = Vector::Map(proportions.data(), k_count);
  Vector g = Vector::Ones(k_count);
  for (std::size_t k = 0; k < fit.nugget_shares.size(); ++k) {
    g(static_cast<Eigen::Index>(k)) = std::sqrt(1.0 - fit.nugget_shares[k]);
  }
  TransitionEstimate table;
  table.class_count = k_count;
  table.max_lag = max_lag;
  table.values.resize(static_cast<std::size_t>(k_count) * static_cast<std::size_t>(k_count) *
                      static_cast<std::size_t>(max_lag));
  const double p_total = p.sum();
  for (std::int32_t lag = 1; lag <= max_lag; ++lag) {
    const Matrix scaled = static_cast<double>(lag) * q;
    Matrix t = scaled.exp();
    if (!fit.nugget_shares.empty()) t = nugget_transitions(t, p, g);
    for (std::int32_t i = 1; i <= k_count; ++i) {
      // A class without cells is never a neighbour; its row is the
      // proportions, so that it is still a distribution.
      const bool absent = p(i - 1) <= 0.0;
      double total = 0.0;
      for (std::int32_t j = 1; j <= k_count; ++j) {
        total += absent ? p(j - 1) : std::max(t(i - 1, j - 1), 0.0);
      }
      for (std::int32_t j = 1; j <= k_count; ++j) {
        table.at(i, j, lag) = absent ? p(j - 1) / p_total : std::max(t(i - 1, j - 1), 0.0) / total;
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
