// The covariance of each class's indicator at any distance, read from the
// transition table: C_k(h) = p_k (T_kk(h) - p_k), the chance that two cells h
// apart both hold class k less the chance of that without any dependence.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/model_parameters.h"

namespace catfield {

class IndicatorCovariance {
 public:
  // The covariances of classes 1..class_count. The means are the marginal
  // proportions scaled to sum to 1 (the table's proportions need not). Lags
  // whose block is all zero (no block in the file) are passed over.
  //
  // A table of a continuous-lag chain, T(h) = exp(R h), gives T at any
  // distance: when the table has two lags or more, the real logarithm of its
  // first block is a rate matrix (no negative rate, rows summing to 0, to
  // within the table's printed precision) and every block agrees with the
  // chain it gives to within that precision, the covariance is that chain's
  // at the exact distance. Otherwise, between the lags, and between lag 0
  // (where T_kk is 1) and the first, the covariance is interpolated linearly
  // in the distance. Beyond the last lag it decays towards 0, the covariance
  // of the marginal, as it decays over the last two lags (geometrically, at
  // their ratio per unit of distance); when it does not decay there, or the
  // table has one lag, it falls linearly to 0 over one more table length.
  //
  // With cross_covariances the covariances of every pair of classes are kept
  // too: C_jk(h) = p_j (T_jk(h) - p_k), averaged with C_kj(h) so that the
  // covariance of two cells does not depend on which of them comes first.
  IndicatorCovariance(const SimulationParameters& parameters, const TransitionTable& table,
                      bool cross_covariances = false);

  std::int32_t class_count() const { return class_count_; }

  // True when the covariance is the chain's at the exact distance; false
  // when it is interpolated between the table's lags.
  bool from_chain() const { return from_chain_; }

  // A sentence that says which of the two readings the covariance is, and
  // why, for the run's notes.
  const std::string& reading() const { return reading_; }

  // The mean of class k's indicator: its scaled marginal proportion.
  double mean(std::int32_t k) const { return means_[static_cast<std::size_t>(k - 1)]; }

  // C_k(distance) for a distance of 0 or more cells.
  double at(std::int32_t k, double distance) const;

  // C_k at the distance sqrt(square) of two cells, from a table for the
  // squared distances up to square_table_limit, computed beyond.
  double at_square(std::int32_t k, std::int64_t square) const;

  // C_jk the same way; only with cross_covariances.
  double cross_at_square(std::int32_t j, std::int32_t k, std::int64_t square) const;

  // The lags the table gives (blocks with a non-zero entry), ascending.
  const std::vector<std::int32_t>& lags() const { return lags_; }

  static constexpr std::int64_t square_table_limit = 1 << 14;

 private:
  struct ClassCurve {
    std::vector<double> values;  // C_k at 0 and at each lag of lags_
    double decay = 0.0;          // per unit of distance beyond the last lag, 0: linear fall
  };

  void set_decay(ClassCurve& curve) const;

  double curve_at(const ClassCurve& curve, double distance) const;

  // C_jk of the chain (C_k when j == k) from T_jk and T_kj at a distance.
  double chain_covariance(std::int32_t j, std::int32_t k, double forth, double back) const;

  // C_jk of the chain at a distance above 0.
  double chain_at(std::int32_t j, std::int32_t k, double distance) const;

  // C_k and C_jk at a distance, by the reading in use.
  double class_at(std::int32_t k, double distance) const;
  double cross_at(std::int32_t j, std::int32_t k, double distance) const;

  std::int32_t class_count_ = 0;
  std::vector<double> means_;
  std::vector<double> distances_;  // 0, then lags_
  std::vector<std::int32_t> lags_;
  std::vector<ClassCurve> curves_;  // class k at k - 1
  std::vector<double> by_square_;   // class k's C at square s at (k - 1) * (limit + 1) + s
  bool cross_ = false;
  std::vector<ClassCurve> cross_curves_;  // classes (j, k) at (j - 1) * K + k - 1
  std::vector<double> cross_by_square_;   // pair n's C at square s at n * (limit + 1) + s
  bool from_chain_ = false;
  std::string reading_;
  // The chain's modes: T_jk(h) = sum over i of Re(w_jki exp(r_i h)), r_i the
  // eigenvalues of R and w_jki = V_ji (V^-1)_ik from its eigenvectors V.
  std::vector<double> mode_rates_;    // Re r_i, Im r_i at 2 i, 2 i + 1
  std::vector<double> mode_weights_;  // Re w_jki, Im w_jki at 2 (((j-1) K + k-1) K + i) (+ 1)
};

}  // namespace catfield
