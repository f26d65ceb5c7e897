// The covariance of each class's indicator at any distance, read from the
// transition table: C_k(h) = p_k (T_kk(h) - p_k), the chance that two cells h
// apart both hold class k less the chance of that without any dependence.
#pragma once

#include <cstdint>
#include <vector>

#include "core/model_parameters.h"

namespace catfield {

class IndicatorCovariance {
 public:
  // The covariances of classes 1..class_count. The means are the marginal
  // proportions scaled to sum to 1 (the table's proportions need not). Lags
  // whose block is all zero (no block in the file) are passed over; between
  // the lags that remain, and between lag 0 (where T_kk is 1) and the first,
  // the covariance is interpolated linearly in the distance. Beyond the last
  // lag it decays towards 0, the covariance of the marginal, as it decays
  // over the last two lags (geometrically, at their ratio per unit of
  // distance); when it does not decay there, or the table has one lag, it
  // falls linearly to 0 over one more table length.
  //
  // With cross_covariances the covariances of every pair of classes are kept
  // too: C_jk(h) = p_j (T_jk(h) - p_k), averaged with C_kj(h) so that the
  // covariance of two cells does not depend on which of them comes first.
  IndicatorCovariance(const SimulationParameters& parameters, const TransitionTable& table,
                      bool cross_covariances = false);

  std::int32_t class_count() const { return class_count_; }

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

  std::int32_t class_count_ = 0;
  std::vector<double> means_;
  std::vector<double> distances_;  // 0, then lags_
  std::vector<std::int32_t> lags_;
  std::vector<ClassCurve> curves_;  // class k at k - 1
  std::vector<double> by_square_;   // class k's C at square s at (k - 1) * (limit + 1) + s
  bool cross_ = false;
  std::vector<ClassCurve> cross_curves_;  // classes (j, k) at (j - 1) * K + k - 1
  std::vector<double> cross_by_square_;   // pair n's C at square s at n * (limit + 1) + s
};

}  // namespace catfield
