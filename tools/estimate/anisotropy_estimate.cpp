/*
 * Measures how much faster classes change across a map's grain than along it, by stretching the
 * distances fed to an already fitted Markov chain. Pair counts by direction and lag are set
 * against the chain's transition probabilities, which come from a spectrum computed once so that
 * many trial models stay cheap. The climb runs first with the scale alone, then with azimuth,
 * ratio and scale together, and the gain in log-likelihood between the two decides whether the
 * grain is significant. The report, the same-class shares and the command-line option are derived
 * from that estimate, so the estimate has to be made first.
 */
#include "estimate/anisotropy_estimate.h"

#include <Eigen/Dense>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>

namespace catfield::estimate {

namespace {

using Matrix = Eigen::MatrixXd;
using Vector = Eigen::VectorXd;

// Stands in for a transition probability that is zero, or slightly negative from rounding, so that
// its logarithm stays finite: about -690.8 for each such pair.
constexpr double PROBABILITY_FLOOR = 1e-300;
// Lower bound of the ratio in the climb. The ratio is a divisor in stretched_length, so it must
// stay above zero; at 0.05 a distance across the grain counts 20 times.
constexpr double SMALLEST_RATIO = 0.05;

// An offset's length in cells, its azimuth in radians and its weight.
struct OffsetShape {
  double length;
  double azimuth;
  double weight;
};

// The counts of one direction and lag among the classes present, and the
// offsets that join them.
struct LagCounts {
  std::vector<OffsetShape> shapes;
  // Rows and columns follow the positions in ChainSpectrum::classes, not the class codes, so they
  // line up with the matrix from transitions_at.
  Matrix counts;
};

// The offsets of each sector and lag, at [direction * max_lag + lag - 1].
std::vector<std::vector<OffsetShape>> shapes_of(const std::vector<DirectionalOffset>& offsets,
                                                std::int32_t max_lag) {
  std::vector<std::vector<OffsetShape>> shapes(static_cast<std::size_t>(ANISOTROPY_DIRECTIONS) *
                                               static_cast<std::size_t>(max_lag));
  for (const DirectionalOffset& offset : offsets) {
    const auto east = static_cast<double>(offset.column_offset);
    // A negative row offset points north. With atan2(east, north) the angle then runs clockwise
    // from north: column offset 1 and row offset 0 give 90 degrees, column offset 0 and row offset
    // -1 give 0.
    const double north = -static_cast<double>(offset.row_offset);
    // Directions count from 0 but lags from 1, hence the lag - 1. A lag above max_lag would land
    // in the next direction's slots or past the end.
    shapes[static_cast<std::size_t>(offset.direction) * static_cast<std::size_t>(max_lag) +
           static_cast<std::size_t>(offset.lag - 1)]
        .push_back(
            {std::sqrt(east * east + north * north), std::atan2(east, north), offset.coverage});
  }
  return shapes;
}

// The mean length of the offsets in the frame of the grain.
double stretched_length(const std::vector<OffsetShape>& shapes, double azimuth_degrees,
                        double ratio) {
  const double axis = azimuth_degrees * (std::numbers::pi / 180.0);
  double total = 0.0;
  double weights = 0.0;
  for (const OffsetShape& shape : shapes) {
    // The offset is split into a part along the major axis, kept as it is, and a part across it,
    // divided by the ratio. With the axis at 0 degrees and ratio 0.5, an offset of 3 cells north
    // stays 3 and one of 3 cells east counts as 6. Turning an offset by 180 degrees changes
    // nothing, as both parts are squared.
    const double along = std::cos(shape.azimuth - axis);
    const double across = std::sin(shape.azimuth - axis) / ratio;
    total += shape.weight * shape.length * std::sqrt(along * along + across * across);
    weights += shape.weight;
  }
  // No offsets, or only zero weights, give length 0 instead of a division by zero.
  return weights > 0.0 ? total / weights : 0.0;
}

// The chain among the classes present, as a spectrum: exp(t Q) =
// left * diag(exp(t eigenvalues)) * right.
struct ChainSpectrum {
  std::vector<std::int32_t> classes;  // 1-based classes with a proportion
  Vector eigenvalues;
  Matrix left;
  Matrix right;
};

// Decomposes the rate matrix through a symmetric matrix similar to it, so that the eigenvalues are
// real and the eigenvectors orthogonal. At t = 0 left * right is the identity, as a chain that has
// not moved requires.
ChainSpectrum spectrum_of(const MarkovFit& fit) {
  ChainSpectrum spectrum;
  for (std::int32_t k = 1; k <= fit.class_count; ++k) {
    // Classes without a proportion are left out because the square roots are inverted below.
    // Proportions 0.6, 0 and 0.4 give classes {1, 3} and 2 x 2 matrices in which index 1 stands
    // for class 3.
    if (fit.proportions[static_cast<std::size_t>(k - 1)] > 0.0) spectrum.classes.push_back(k);
  }
  const auto n = static_cast<Eigen::Index>(spectrum.classes.size());
  Matrix q(n, n);
  Vector root(n);
  for (Eigen::Index i = 0; i < n; ++i) {
    const std::int32_t from = spectrum.classes[static_cast<std::size_t>(i)];
    root(i) = std::sqrt(fit.proportions[static_cast<std::size_t>(from - 1)]);
    for (Eigen::Index j = 0; j < n; ++j) {
      q(i, j) = fit.rate(from, spectrum.classes[static_cast<std::size_t>(j)]);
    }
  }
  // Scaling by the square roots of the proportions makes the matrix symmetric when the chain is
  // reversible, that is when p_i q_ij = p_j q_ji. For other chains the averaging with the
  // transpose below puts a reversible chain in its place, which the self-adjoint solver needs.
  const Matrix a = root.asDiagonal() * q * root.cwiseInverse().asDiagonal();
  const Eigen::SelfAdjointEigenSolver<Matrix> solver(0.5 * (a + a.transpose()));
  spectrum.eigenvalues = solver.eigenvalues();
  spectrum.left = root.cwiseInverse().asDiagonal() * solver.eigenvectors();
  spectrum.right = solver.eigenvectors().transpose() * root.asDiagonal();
  return spectrum;
}

// Only the exponentials depend on t, so a new distance costs two matrix products and no new
// decomposition.
Matrix transitions_at(const ChainSpectrum& spectrum, double t) {
  const Vector decay = (t * spectrum.eigenvalues).array().exp();
  return spectrum.left * decay.asDiagonal() * spectrum.right;
}

// The directions share out a half turn, since a pair and its reverse lie on one axis; four of them
// would stand at 0, 45, 90 and 135 degrees.
double direction_azimuth(std::int32_t direction) {
  return 180.0 * static_cast<double>(direction) / static_cast<double>(ANISOTROPY_DIRECTIONS);
}

// Azimuth of the major axis in degrees, the minor range over the major one (1 is no grain), and
// the logarithm of the factor on the rates. The logarithm lets the climb add and subtract steps
// while the factor stays positive; 0 leaves the rates as fitted.
struct Model {
  double azimuth;
  double ratio;
  double log_scale;
};

// Holds a reference to the spectrum, which must outlive it, but owns the counts.
class Likelihood {
 public:
  Likelihood(const ChainSpectrum& spectrum, std::vector<LagCounts> counts)
      : spectrum_(spectrum), counts_(std::move(counts)) {}

  // Sums count times log probability over the class pairs of each lag. Terms that do not depend on
  // the model are left out, so only differences between two values mean anything.
  double operator()(const Model& model) const {
    const double scale = std::exp(model.log_scale);
    double total = 0.0;
    for (const LagCounts& lag : counts_) {
      const Matrix t = transitions_at(
          spectrum_, scale * stretched_length(lag.shapes, model.azimuth, model.ratio));
      for (Eigen::Index i = 0; i < t.rows(); ++i) {
        for (Eigen::Index j = 0; j < t.cols(); ++j) {
          const double n = lag.counts(i, j);
          if (n > 0.0) total += n * std::log(std::max(t(i, j), PROBABILITY_FLOOR));
        }
      }
    }
    return total;
  }

 private:
  const ChainSpectrum& spectrum_;
  std::vector<LagCounts> counts_;
};

// fmod keeps the sign of its argument, so negative results are lifted by a half turn: -7.5 becomes
// 172.5, and 180 becomes 0.
double wrapped_azimuth(double azimuth) {
  double wrapped = std::fmod(azimuth, 180.0);
  if (wrapped < 0.0) wrapped += 180.0;
  return wrapped;
}

// Climbs from `start` by steps along each parameter, halving them when no
// step gains; `free` says which parameters move.
Model refine(const Likelihood& likelihood, Model start, double& best,
             const std::array<bool, 3>& free) {
  // First steps: 7.5 degrees, 0.05 of ratio, and 0.25 in the log scale, a factor of about 1.28.
  std::array<double, 3> steps{7.5, 0.05, 0.25};
  best = likelihood(start);
  for (int round = 0; round < 40; ++round) {
    bool gained = false;
    for (std::size_t p = 0; p < steps.size(); ++p) {
      if (!free[p]) continue;
      for (const double sign : {1.0, -1.0}) {
        Model trial = start;
        if (p == 0) trial.azimuth = wrapped_azimuth(trial.azimuth + sign * steps[p]);
        if (p == 1) trial.ratio = std::clamp(trial.ratio + sign * steps[p], SMALLEST_RATIO, 1.0);
        if (p == 2) trial.log_scale += sign * steps[p];
        const double value = likelihood(trial);
        // Only a strict gain moves the point, so `best` never falls below the value at the start.
        // After a gain the opposite sign is skipped, as it would mostly step back.
        if (value > best) {
          best = value;
          start = trial;
          gained = true;
          break;
        }
      }
    }
    if (!gained) {
      for (double& step : steps) step *= 0.5;
      // All steps halve together, so the ratio step serves as the stopping test even when the
      // ratio is held: nine halvings take 0.05 below 0.0001. The 40 rounds bound the climb
      // otherwise.
      if (steps[1] < 1e-4) break;
    }
  }
  return start;
}

}  // namespace

// The early returns leave `fitted` unset but keep the directional counts, the offsets and the
// number of known cells already gathered.
AnisotropyEstimate estimate_anisotropy(const TrainingRaster& raster, std::int32_t max_lag,
                                       const MarkovFit& fit) {
  AnisotropyEstimate estimate;
  estimate.directional = count_directional_pairs(raster, max_lag, ANISOTROPY_DIRECTIONS);
  estimate.offsets = directional_offsets(raster, max_lag, ANISOTROPY_DIRECTIONS);
  const std::vector<std::vector<OffsetShape>> shapes = shapes_of(estimate.offsets, max_lag);
  for (std::int32_t row = 1; row <= raster.rows; ++row) {
    for (std::int32_t column = 1; column <= raster.columns; ++column) {
      const std::int32_t code = raster.at(column, row);
      if (code >= 1 && code <= raster.class_count) ++estimate.known_cells;
    }
  }
  if (!fit_is_usable(fit) || fit.class_count != raster.class_count) return estimate;
  const ChainSpectrum spectrum = spectrum_of(fit);
  if (spectrum.classes.size() < 2) return estimate;

  std::vector<LagCounts> counts;
  const auto n = static_cast<Eigen::Index>(spectrum.classes.size());
  for (std::int32_t d = 0; d < ANISOTROPY_DIRECTIONS; ++d) {
    const PairCounts& table = estimate.directional[static_cast<std::size_t>(d)];
    for (std::int32_t lag = 1; lag <= table.max_lag; ++lag) {
      const std::int64_t total = table.lag_total(lag);
      if (total == 0) continue;
      estimate.pairs += total;
      Matrix m(n, n);
      for (Eigen::Index i = 0; i < n; ++i) {
        for (Eigen::Index j = 0; j < n; ++j) {
          m(i, j) =
              static_cast<double>(table.at(spectrum.classes[static_cast<std::size_t>(i)],
                                           spectrum.classes[static_cast<std::size_t>(j)], lag));
        }
      }
      counts.push_back({shapes[static_cast<std::size_t>(d) * static_cast<std::size_t>(max_lag) +
                               static_cast<std::size_t>(lag - 1)],
                        std::move(m)});
    }
  }
  if (estimate.pairs == 0) return estimate;
  const Likelihood likelihood(spectrum, std::move(counts));

  // Every direction alike: only the scale moves.
  double alike = 0.0;
  // With ratio 1 the stretched length is the plain length, so the azimuth has no effect and can
  // stay at 0.
  const Model isotropic = refine(likelihood, {0.0, 1.0, 0.0}, alike, {false, false, true});

  // A coarse search over the grain, then a climb from its best point.
  Model best_start = isotropic;
  double best_start_value = alike;
  // Tries 12 azimuths, 5 ratios and 4 scales, 240 models, since a climb from a single point could
  // stop at a lesser peak. The shifts lean downwards because a ratio below 1 lengthens distances
  // across the grain, which a smaller scale offsets. If none gains, the climb starts from the
  // isotropic model.
  for (double azimuth = 0.0; azimuth < 180.0; azimuth += 15.0) {
    for (const double ratio : {0.2, 0.35, 0.5, 0.7, 0.85}) {
      for (const double shift : {-0.5, -0.25, 0.0, 0.25}) {
        const Model trial{azimuth, ratio, isotropic.log_scale + shift};
        const double value = likelihood(trial);
        if (value > best_start_value) {
          best_start_value = value;
          best_start = trial;
        }
      }
    }
  }
  double grained = 0.0;
  const Model model = refine(likelihood, best_start, grained, {true, true, true});

  estimate.fitted = true;
  estimate.azimuth_degrees = model.azimuth;
  estimate.ratio = model.ratio;
  estimate.scale = std::exp(model.log_scale);
  estimate.isotropic_scale = std::exp(isotropic.log_scale);
  estimate.log_likelihood_gain = std::max(0.0, grained - alike);
  // One cell takes part in many pairs, which are therefore not independent, so the gain is scaled
  // down from pairs to known cells. A gain of 50 over 20000 pairs from 1000 cells gives 2 * 50 *
  // 1000 / 20000 = 5.
  estimate.statistic = 2.0 * estimate.log_likelihood_gain *
                       static_cast<double>(estimate.known_cells) /
                       static_cast<double>(estimate.pairs);
  // The upper tail of a chi-square with two degrees of freedom, for the added azimuth and ratio,
  // is exactly exp(-x / 2): a statistic of 5 gives p = 0.082.
  estimate.p_value = std::exp(-0.5 * estimate.statistic);
  estimate.significant = estimate.p_value < ANISOTROPY_LEVEL;
  return estimate;
}

// Share of pairs whose two ends have the same class, counted or as the model predicts; NaN when
// the direction and lag have no pairs. The model branch needs a usable fit, and drops to ratio 1
// and the isotropic scale when the grain is not significant.
double same_class_share(const AnisotropyEstimate& estimate, const MarkovFit& fit,
                        std::int32_t direction, std::int32_t lag, bool model) {
  const PairCounts& table = estimate.directional[static_cast<std::size_t>(direction)];
  const std::int64_t total = table.lag_total(lag);
  if (total == 0) return std::numeric_limits<double>::quiet_NaN();
  double same = 0.0;
  if (!model) {
    for (std::int32_t k = 1; k <= table.class_count; ++k) {
      same += static_cast<double>(table.at(k, k, lag));
    }
    return same / static_cast<double>(total);
  }
  const ChainSpectrum spectrum = spectrum_of(fit);
  const double ratio = estimate.significant ? estimate.ratio : 1.0;
  const double scale = estimate.significant ? estimate.scale : estimate.isotropic_scale;
  const std::vector<std::vector<OffsetShape>> shapes = shapes_of(estimate.offsets, table.max_lag);
  const Matrix t = transitions_at(
      spectrum,
      scale *
          stretched_length(
              shapes[static_cast<std::size_t>(direction) * static_cast<std::size_t>(table.max_lag) +
                     static_cast<std::size_t>(lag - 1)],
              estimate.azimuth_degrees, ratio));
  for (std::size_t i = 0; i < spectrum.classes.size(); ++i) {
    const auto index = static_cast<Eigen::Index>(i);
    // Weights each class's probability of staying by its counted row total, so data and model are
    // compared on the same mix of classes. Row totals 60 and 40 with probabilities 0.9 and 0.8
    // give (54 + 32) / 100 = 0.86.
    same += static_cast<double>(table.row_total(spectrum.classes[i], lag)) * t(index, index);
  }
  return same / static_cast<double>(total);
}

// Along the major axis lengths are not stretched, so multiplying every rate by the scale is all
// that is needed. One common factor leaves the chain's stationary proportions as they were.
MarkovFit major_axis_chain(const AnisotropyEstimate& estimate, const MarkovFit& fit) {
  MarkovFit chain = fit;
  for (double& rate : chain.rate_matrix) rate *= estimate.scale;
  return chain;
}

std::string format_anisotropy_section(const AnisotropyEstimate& estimate, const MarkovFit& fit,
                                      const std::vector<std::int32_t>& lags) {
  char line[256];
  std::string text = "\nanisotropy (pairs in " + std::to_string(ANISOTROPY_DIRECTIONS) +
                     " directions, azimuth clockwise from north)\n";
  // Returning here also keeps same_class_share from building a spectrum out of an unusable fit.
  if (!estimate.fitted) {
    return text + "  not fitted: no usable Markov chain fit to stretch\n";
  }
  std::snprintf(line, sizeof line,
                "  major axis %.1f degrees, ratio %.3f (minor / major range), rates x %.4f along "
                "it (x %.4f alike in every direction)\n",
                estimate.azimuth_degrees, estimate.ratio, estimate.scale, estimate.isotropic_scale);
  text += line;
  // The gain per known cells printed here is half the chi-square statistic that follows it.
  std::snprintf(line, sizeof line,
                "  log-likelihood gain %.3f over %lld pairs; for %lld known cells %.3f, "
                "chi-square (2 df) %.3f, p = %.4g: %s\n",
                estimate.log_likelihood_gain, static_cast<long long>(estimate.pairs),
                static_cast<long long>(estimate.known_cells),
                estimate.log_likelihood_gain * static_cast<double>(estimate.known_cells) /
                    static_cast<double>(estimate.pairs),
                estimate.statistic, estimate.p_value,
                estimate.significant ? "significant at 5 %" : "not significant at 5 %");
  text += line;
  text += estimate.significant
              ? "  the table is the Markov chain along the major axis; simulate with catfield " +
                    anisotropy_option(estimate) + "\n"
              : "  simulate without --anisotropy: every direction alike\n";
  text += "\ndirectional transiogram: share of pairs in one class, counts / model\n";
  text += "  direction";
  for (const std::int32_t lag : lags) {
    std::snprintf(line, sizeof line, "  %13s", ("lag " + std::to_string(lag)).c_str());
    text += line;
  }
  text += "\n";
  for (std::int32_t d = 0; d < ANISOTROPY_DIRECTIONS; ++d) {
    std::snprintf(line, sizeof line, "  %9.1f", direction_azimuth(d));
    text += line;
    for (const std::int32_t lag : lags) {
      const double data = same_class_share(estimate, fit, d, lag, false);
      const double model = same_class_share(estimate, fit, d, lag, true);
      // Testing the counted share is enough: both calls return NaN under the same condition, a lag
      // total of zero.
      if (std::isnan(data)) {
        text += "              -";
      } else {
        // Two blanks, six characters, a slash and six more make 15, the width of the lag headings
        // above.
        std::snprintf(line, sizeof line, "  %6.3f/%6.3f", data, model);
        text += line;
      }
    }
    text += "\n";
  }
  return text;
}

std::string anisotropy_option(const AnisotropyEstimate& estimate) {
  char text[64];
  // Rounds to the printed decimal before wrapping: 179.97 becomes 180.0 and then 0.0, where
  // wrapping first would let "180.0" through.
  double azimuth = std::round(estimate.azimuth_degrees * 10.0) / 10.0;
  if (azimuth >= 180.0) azimuth -= 180.0;
  std::snprintf(text, sizeof text, "--anisotropy %.1f,%.3f", azimuth, estimate.ratio);
  return text;
}

}  // namespace catfield::estimate
