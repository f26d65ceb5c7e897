#include "estimate/cross_validation.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <random>

namespace catfield::estimate {

namespace {

struct Neighbour {
  std::int32_t code;
  std::int32_t lag;
};

struct Step {
  std::int32_t column;
  std::int32_t row;
};

// The sectors in the simulator's search order, east, north, west, south:
// the axis step, then the side step (the next sector's axis).
constexpr std::array<std::array<Step, 2>, 4> SECTORS{{
    {{{1, 0}, {0, -1}}},
    {{{0, -1}, {-1, 0}}},
    {{{-1, 0}, {0, 1}}},
    {{{0, 1}, {1, 0}}},
}};

bool inside(const TrainingRaster& raster, std::int32_t column, std::int32_t row) {
  return column >= 1 && column <= raster.columns && row >= 1 && row <= raster.rows;
}

// The simulator's search of one sector, ring by ring: for ring D the cell D
// along the axis, then for k = 1..D the cell D along and k to the side and
// its mirror k along and D to the side; the first known cell on the axis or
// strictly nearer than the radius.
bool search_sector(const TrainingRaster& raster, std::int32_t radius, std::int32_t column,
                   std::int32_t row, const std::array<Step, 2>& sector, Neighbour& found) {
  const Step axis = sector[0];
  const Step side = sector[1];
  const std::int64_t radius_squared = std::int64_t{radius} * radius;
  const auto take = [&](std::int32_t along, std::int32_t aside) {
    const std::int32_t c = column + along * axis.column + aside * side.column;
    const std::int32_t r = row + along * axis.row + aside * side.row;
    if (!inside(raster, c, r) || raster.at(c, r) == 0) return false;
    if (aside != 0 && std::int64_t{along} * along + std::int64_t{aside} * aside >= radius_squared) {
      return false;
    }
    found = {raster.at(c, r), lag_of_offset(c - column, r - row)};
    return true;
  };
  for (std::int32_t ring = 1; ring <= radius; ++ring) {
    const bool axis_out = !inside(raster, column + ring * axis.column, row + ring * axis.row);
    const bool side_out = !inside(raster, column + ring * side.column, row + ring * side.row);
    if (axis_out && side_out) return false;  // this ring and every later one lie outside
    if (take(ring, 0)) return true;
    for (std::int32_t k = 1; k <= ring; ++k) {
      if (take(ring, k) || take(k, ring)) return true;
    }
  }
  return false;
}

// Deals the known cells, in scan order, into the folds at random: a fixed
// generator and a plain Fisher-Yates shuffle give the same folds everywhere.
std::vector<std::vector<std::size_t>> deal_folds(const TrainingRaster& raster) {
  std::vector<std::size_t> known;
  for (std::size_t n = 0; n < raster.classes.size(); ++n) {
    if (raster.classes[n] != 0) known.push_back(n);
  }
  std::mt19937 generator(20261221);
  for (std::size_t n = known.size(); n > 1; --n) {
    const std::size_t other = static_cast<std::size_t>(generator()) % n;
    std::swap(known[n - 1], known[other]);
  }
  std::vector<std::vector<std::size_t>> folds(CROSS_VALIDATION_FOLDS);
  for (std::size_t n = 0; n < known.size(); ++n) {
    folds[n % folds.size()].push_back(known[n]);
  }
  return folds;
}

std::string score_text(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.4f", value);
  return text;
}

}  // namespace

std::int32_t most_probable_class(const TrainingRaster& raster, const TransitionEstimate& table,
                                 const std::vector<double>& proportions, std::int32_t radius,
                                 std::int32_t column, std::int32_t row,
                                 std::vector<double>* distribution) {
  std::array<Neighbour, 4> found{};
  std::size_t count = 0;
  for (const auto& sector : SECTORS) {
    if (search_sector(raster, radius, column, row, sector, found[count])) ++count;
  }
  const std::int32_t k_count = table.class_count;
  // The weights of the simulator's conditional distribution, the factors
  // multiplied in its order: the first found sector is the from neighbour.
  const auto weight = [&](std::int32_t k) {
    const Neighbour& from = found[0];
    switch (count) {
      case 0:
        return proportions[static_cast<std::size_t>(k - 1)];
      case 1:
        return table.at(from.code, k, from.lag);
      case 2:
        return table.at(k, found[1].code, found[1].lag) * table.at(from.code, k, from.lag);
      case 3:
        return table.at(k, found[2].code, found[2].lag) * table.at(k, found[1].code, found[1].lag) *
               table.at(from.code, k, from.lag);
      default:
        return table.at(from.code, k, from.lag) * table.at(k, found[3].code, found[3].lag) *
               table.at(k, found[1].code, found[1].lag) * table.at(k, found[2].code, found[2].lag);
    }
  };
  std::int32_t best = 0;
  double best_weight = 0.0;
  double total = 0.0;
  if (distribution != nullptr) distribution->assign(static_cast<std::size_t>(k_count), 0.0);
  for (std::int32_t k = 1; k <= k_count; ++k) {
    const double w = weight(k);
    total += w;
    if (distribution != nullptr) (*distribution)[static_cast<std::size_t>(k - 1)] = w;
    if (w > best_weight) {
      best = k;
      best_weight = w;
    }
  }
  if (distribution != nullptr && total > 0.0) {
    for (double& w : *distribution) w /= total;
  }
  return best;
}

CrossValidation cross_validate(const TrainingRaster& raster, std::int32_t radius,
                               PairDirection direction, const std::vector<double>& proportions,
                               const std::vector<ModelKind>& candidates) {
  CrossValidation result;
  for (const ModelKind kind : candidates) result.scores.push_back({.model = kind});
  const PairCounts all_pairs = count_pairs(raster, radius, direction);
  const std::vector<std::vector<std::size_t>> folds = deal_folds(raster);
  std::vector<std::int64_t> correct(candidates.size(), 0);
  std::vector<std::vector<double>> mean_probability(
      candidates.size(), std::vector<double>(static_cast<std::size_t>(raster.class_count), 0.0));
  std::vector<double> distribution;
  std::vector<double> log_likelihood(candidates.size(), 0.0);
  for (const std::vector<std::size_t>& fold : folds) {
    if (fold.empty()) continue;
    TrainingRaster kept = raster;
    for (const std::size_t n : fold) kept.classes[n] = 0;
    const PairCounts kept_pairs = count_pairs(kept, radius, direction);
    for (std::size_t m = 0; m < candidates.size(); ++m) {
      ModelScore& score = result.scores[m];
      const ModelEstimate estimate = estimate_model(candidates[m], kept_pairs, proportions);
      if (estimate.fallback) ++score.fallback_folds;
      const TransitionEstimate& table = estimate.table;
      for (std::int32_t lag = 1; lag <= radius; ++lag) {
        for (std::int32_t i = 1; i <= raster.class_count; ++i) {
          for (std::int32_t j = 1; j <= raster.class_count; ++j) {
            const std::int64_t held_out = all_pairs.at(i, j, lag) - kept_pairs.at(i, j, lag);
            if (held_out == 0) continue;
            log_likelihood[m] +=
                static_cast<double>(held_out) * std::log(std::max(table.at(i, j, lag), 1e-300));
            score.held_out_pairs += held_out;
          }
        }
      }
      const std::size_t predicted =
          std::min(fold.size(), static_cast<std::size_t>(MAX_PREDICTED_CELLS));
      for (std::size_t n = 0; n < predicted; ++n) {
        const auto column =
            static_cast<std::int32_t>(fold[n] % static_cast<std::size_t>(raster.columns)) + 1;
        const auto row =
            static_cast<std::int32_t>(fold[n] / static_cast<std::size_t>(raster.columns)) + 1;
        const std::int32_t predicted_class =
            most_probable_class(kept, table, proportions, radius, column, row, &distribution);
        for (std::size_t k = 0; k < distribution.size(); ++k) {
          mean_probability[m][k] += distribution[k];
        }
        if (predicted_class == 0) ++score.failed_predictions;
        if (predicted_class == raster.classes[fold[n]]) ++correct[m];
        ++score.predicted_cells;
      }
    }
  }
  for (std::size_t m = 0; m < candidates.size(); ++m) {
    ModelScore& score = result.scores[m];
    if (score.held_out_pairs > 0) {
      score.pair_log_likelihood = log_likelihood[m] / static_cast<double>(score.held_out_pairs);
    }
    if (score.predicted_cells > 0) {
      const auto cells = static_cast<double>(score.predicted_cells);
      score.accuracy = static_cast<double>(correct[m]) / cells;
      for (std::size_t k = 0; k < proportions.size(); ++k) {
        score.proportion_shift = std::max(
            score.proportion_shift, std::fabs(mean_probability[m][k] / cells - proportions[k]));
      }
    }
  }

  // A model that fell back in some fold is chosen only when every model did.
  std::vector<std::size_t> eligible;
  for (std::size_t m = 0; m < result.scores.size(); ++m) {
    if (result.scores[m].fallback_folds == 0) eligible.push_back(m);
  }
  if (eligible.empty()) {
    for (std::size_t m = 0; m < result.scores.size(); ++m) eligible.push_back(m);
  }
  // The best accuracy, then the tolerance of one standard error of it.
  std::size_t best = eligible.front();
  for (const std::size_t m : eligible) {
    if (result.scores[m].accuracy > result.scores[best].accuracy) best = m;
  }
  const ModelScore& top = result.scores[best];
  const double standard_error = top.predicted_cells > 0
                                    ? std::sqrt(top.accuracy * (1.0 - top.accuracy) /
                                                static_cast<double>(top.predicted_cells))
                                    : 0.0;
  // The one-standard-error rule: the simplest model (markov, then nugget,
  // then empirical) that predicts about as well as the best. The extra
  // freedom of a richer model must show in the held-out cells to be used.
  std::size_t chosen = best;
  for (const std::size_t m : eligible) {
    const ModelScore& score = result.scores[m];
    if (score.accuracy >= top.accuracy - standard_error &&
        static_cast<int>(score.model) < static_cast<int>(result.scores[chosen].model)) {
      chosen = m;
    }
  }
  result.chosen = result.scores[chosen].model;
  if (result.scores.size() == 1) {
    result.reason = "the only model scored";
  } else {
    result.reason = std::string(
                        "the simplest model (markov, nugget, empirical in that order) "
                        "whose held-out cell accuracy (") +
                    score_text(result.scores[chosen].accuracy) +
                    ") is within one standard error (" + score_text(standard_error) +
                    ") of the best (" + score_text(top.accuracy) + ", " + model_name(top.model) +
                    ")";
    if (eligible.size() < result.scores.size()) {
      result.reason += ", leaving out the models whose table was a fallback in some fold";
    }
  }
  return result;
}

}  // namespace catfield::estimate
