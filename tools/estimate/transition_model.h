// Transition probabilities by lag learned from pair counts: the empirical
// table (raw, and pooled over lags and smoothed so that it can be drawn
// from), and a continuous-lag Markov chain T(h) = exp(h Q) fitted to it,
// optionally with a per-class nugget.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "estimate/pair_counts.h"

namespace catfield::estimate {

// T(i, j, h) for classes 1..class_count and lags 1..max_lag.
struct TransitionEstimate {
  std::int32_t class_count = 0;
  std::int32_t max_lag = 0;
  std::vector<double> values;  // [(h - 1) * K * K + (i - 1) * K + (j - 1)]

  double at(std::int32_t from, std::int32_t to, std::int32_t lag) const {
    return values[index(from, to, lag)];
  }
  double& at(std::int32_t from, std::int32_t to, std::int32_t lag) {
    return values[index(from, to, lag)];
  }

 private:
  std::size_t index(std::int32_t from, std::int32_t to, std::int32_t lag) const {
    const auto k = static_cast<std::size_t>(class_count);
    return (static_cast<std::size_t>(lag - 1) * k + static_cast<std::size_t>(from - 1)) * k +
           static_cast<std::size_t>(to - 1);
  }
};

// A class and lag whose row has no pair to estimate it from.
struct EmptyRow {
  std::int32_t from_class;
  std::int32_t lag;
};

// T(i, j, h) = pairs (i, j) at lag h / pairs at lag h starting in class i.
// A row without any pair is left as NaN.
TransitionEstimate empirical_transitions(const PairCounts& counts);

// The first row (by lag, then class) that has no pair, if any.
std::optional<EmptyRow> find_empty_row(const PairCounts& counts);

// A row of the smoothed empirical table estimated from fewer than
// MIN_ROW_PAIRS pairs at its own lag borrows the pairs of the lags around
// it, first_lag to last_lag, until it has that many or takes every lag.
inline constexpr std::int64_t MIN_ROW_PAIRS = 30;
// Every row is then drawn towards the class proportions as if PRIOR_PAIRS
// more pairs had been seen, shared out by the proportions.
inline constexpr double PRIOR_PAIRS = 5.0;

struct PooledRow {
  std::int32_t from_class;
  std::int32_t lag;
  std::int32_t first_lag;
  std::int32_t last_lag;
  std::int64_t pairs;  // the pairs of the pooled lags
};

struct SmoothedEmpirical {
  TransitionEstimate table;
  std::vector<PooledRow> pooled;
  // Classes with cells but no pair at any lag: their rows are the
  // proportions.
  std::vector<std::int32_t> unestimated_classes;
};

// T(i, j, h) = (n(i, j) + PRIOR_PAIRS p(j)) / (n(i) + PRIOR_PAIRS), the
// counts n summed over the pooled lags of the row. Every entry towards a
// class with a positive proportion is positive, so no draw can fail; a
// class of proportion 0 gets the column 0 and the proportions as its row.
SmoothedEmpirical smoothed_empirical_transitions(const PairCounts& counts,
                                                 const std::vector<double>& proportions);

// A rate matrix Q, K x K row by row: non-negative off the diagonal, rows
// summing to 0, with the class proportions as its stationary distribution.
struct MarkovFit {
  std::int32_t class_count = 0;
  std::vector<double> rate_matrix;
  std::vector<double> proportions;  // the stationary law; 0 for an absent class
  // The nugget model's share nu(k) = 1 - g(k)^2 of each class's persistence
  // lost at once at the first lag; empty for the plain chain.
  std::vector<double> nugget_shares;
  bool bounded = false;  // the rates were kept within bounds
  std::int32_t iterations = 0;
  bool converged = false;
  // Mean over all pairs of the log-likelihood lost against the empirical
  // rows; 0 for a perfect fit.
  double divergence = 0.0;

  double rate(std::int32_t from, std::int32_t to) const {
    return rate_matrix[static_cast<std::size_t>(from - 1) * static_cast<std::size_t>(class_count) +
                       static_cast<std::size_t>(to - 1)];
  }
};

// Where a fit starts (every rate scaled by start_scale from the default
// start) and whether its rates are kept within bounds: every off-diagonal
// Q(k, l) between 1e-6 p(l) and 20 p(l).
struct FitSettings {
  double start_scale = 1.0;
  bool bounded = false;
};

// Fits a reversible continuous-lag Markov chain with the given stationary
// proportions (summing to 1) to the pair counts by maximising their
// log-likelihood, every pair of every lag weighing the same. A class of
// proportion 0 is left out of the fit and gets zero rates.
MarkovFit fit_markov_chain(const PairCounts& counts, const std::vector<double>& proportions,
                           const FitSettings& settings = {});

// The chain with a nugget: T(h) = 1 p^T + B(h) - diag(B(h) 1), where
// B(h) = G (exp(h Q) - 1 p^T) G and G = diag(g), 0 < g(k) < 1, fitted by the
// same likelihood from the rates of `start`. It follows a sharp drop of
// persistence between lag 0 and lag 1 that a single chain cannot.
MarkovFit fit_nugget_chain(const PairCounts& counts, const std::vector<double>& proportions,
                           const MarkovFit& start);

// What a long fit tells while it runs.
struct FitProgress {
  bool nugget = false;               // the chain with a nugget, else the plain chain
  std::int32_t class_count = 0;      // the classes fitted (those with cells)
  std::int64_t parameter_count = 0;  // the free parameters
  std::int32_t iteration = 0;        // of at most MAX_FIT_ITERATIONS
  double seconds = 0.0;              // since this fit began
};

// The most iterations of one fit.
inline constexpr std::int32_t MAX_FIT_ITERATIONS = 1000;
// A fit reports its progress once it has run this long, and again every
// time as long again has passed.
inline constexpr double FIT_PROGRESS_SECONDS = 5.0;

// While it lives, every fit reports its progress to `report` once it has
// run `interval` seconds and again after every further `interval`, so that
// a fit of many classes, which can take minutes, is not silent.
class FitProgressReport {
 public:
  explicit FitProgressReport(std::function<void(const FitProgress&)> report,
                             double interval = FIT_PROGRESS_SECONDS);
  ~FitProgressReport();
  FitProgressReport(const FitProgressReport&) = delete;
  FitProgressReport& operator=(const FitProgressReport&) = delete;
};

// A leave rate above this (a mean length below 0.05 cells, a persistence
// above the proportions of less than e^-20 at lag 1) is taken for a fit
// that ran away rather than for data. A bounded fit stays below it.
inline constexpr double MAX_LEAVE_RATE = 20.0;

// A fit of free rates is stopped, unconverged, once a leave rate passes
// this: such a class keeps no persistence at any lag (e^-1000000 is 0), the
// likelihood is flat in its rates, and the fit, which would run on for its
// every iteration (minutes with many classes), never comes back below
// MAX_LEAVE_RATE.
inline constexpr double RUNAWAY_LEAVE_RATE = 1e6;

// Converged, finite, and no leave rate above MAX_LEAVE_RATE.
bool fit_is_usable(const MarkovFit& fit);

// The table of a fit for lags 1..max_lag, rows clipped at 0 and scaled to
// sum 1; an absent class has the column 0 and the proportions as its row.
TransitionEstimate markov_transitions(const MarkovFit& fit, std::int32_t max_lag);

// Mean length in cells of a run of each class, -1 / Q(k, k); infinite for a
// class the chain never leaves.
std::vector<double> mean_lengths(const MarkovFit& fit);

}  // namespace catfield::estimate
