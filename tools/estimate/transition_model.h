// Transition probabilities by lag learned from pair counts: the empirical
// table, and a continuous-lag Markov chain T(h) = exp(h Q) fitted to it.
#pragma once

#include <cstdint>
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

// A rate matrix Q, K x K row by row: non-negative off the diagonal, rows
// summing to 0, with the class proportions as its stationary distribution.
struct MarkovFit {
  std::int32_t class_count = 0;
  std::vector<double> rate_matrix;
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

// Fits a reversible continuous-lag Markov chain with the given stationary
// proportions (all positive, summing to 1) to the pair counts by maximising
// their log-likelihood, every pair of every lag weighing the same.
MarkovFit fit_markov_chain(const PairCounts& counts, const std::vector<double>& proportions);

// T(h) = exp(h Q) for lags 1..max_lag, rows clipped at 0 and scaled to sum 1.
TransitionEstimate markov_transitions(const MarkovFit& fit, std::int32_t max_lag);

// Mean length in cells of a run of each class, -1 / Q(k, k); infinite for a
// class the chain never leaves.
std::vector<double> mean_lengths(const MarkovFit& fit);

}  // namespace catfield::estimate
