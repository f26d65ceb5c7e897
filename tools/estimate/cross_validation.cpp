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

// The first k in k_first..k_last at which start + direction * k is in the
// sorted list, or -1.
std::int32_t first_listed(const std::vector<std::int32_t>& list, std::int32_t start,
                          std::int32_t direction, std::int32_t k_first, std::int32_t k_last) {
  if (k_first > k_last) return -1;
  if (direction > 0) {
    const auto found = std::lower_bound(list.begin(), list.end(), start + k_first);
    return found != list.end() && *found <= start + k_last ? *found - start : -1;
  }
  const auto after = std::upper_bound(list.begin(), list.end(), start - k_first);
  if (after == list.begin()) return -1;
  const std::int32_t value = *(after - 1);
  return value >= start - k_last ? start - value : -1;
}

// A straight run of cells (column, row) + k * step for k = k_first..k_last:
// its first known cell's k, or -1.
std::int32_t first_known(const KnownCells& known, std::int32_t column, std::int32_t row, Step step,
                         std::int32_t k_first, std::int32_t k_last) {
  const TrainingRaster& raster = *known.raster;
  const bool horizontal = step.row == 0;
  const std::int32_t fixed = horizontal ? row : column;
  const std::int32_t fixed_limit = horizontal ? raster.rows : raster.columns;
  if (fixed < 1 || fixed > fixed_limit) return -1;
  const std::int32_t start = horizontal ? column : row;
  const std::int32_t direction = horizontal ? step.column : step.row;
  const std::int32_t limit = horizontal ? raster.columns : raster.rows;
  // Keep start + direction * k within 1..limit.
  if (direction > 0) {
    k_first = std::max(k_first, 1 - start);
    k_last = std::min(k_last, limit - start);
  } else {
    k_first = std::max(k_first, start - limit);
    k_last = std::min(k_last, start - 1);
  }
  const std::vector<std::int32_t>& list =
      horizontal ? known.columns_of_row[static_cast<std::size_t>(fixed - 1)]
                 : known.rows_of_column[static_cast<std::size_t>(fixed - 1)];
  return first_listed(list, start, direction, k_first, k_last);
}

// The largest k >= 0 with ring^2 + k^2 < radius^2 (0 when there is none).
std::int32_t side_reach(std::int32_t ring, std::int32_t radius) {
  const std::int64_t room = std::int64_t{radius} * radius - std::int64_t{ring} * ring;
  if (room <= 1) return 0;
  auto k = static_cast<std::int64_t>(std::sqrt(static_cast<double>(room - 1)));
  while (k * k > room - 1) --k;
  while ((k + 1) * (k + 1) <= room - 1) ++k;
  return static_cast<std::int32_t>(k);
}

// The simulator's search of one sector, ring by ring: for ring D the cell D
// along the axis, then for k = 1..D the cell D along and k to the side and
// its mirror k along and D to the side; the first known cell on the axis or
// strictly nearer than the radius. Each ring's two edges are straight runs,
// searched in the sorted lists of known cells.
bool search_sector(const KnownCells& known, std::int32_t radius, std::int32_t column,
                   std::int32_t row, const std::array<Step, 2>& sector, Neighbour& found) {
  const TrainingRaster& raster = *known.raster;
  const Step axis = sector[0];
  const Step side = sector[1];
  for (std::int32_t ring = 1; ring <= radius; ++ring) {
    const std::int32_t axis_column = column + ring * axis.column;
    const std::int32_t axis_row = row + ring * axis.row;
    const std::int32_t side_column = column + ring * side.column;
    const std::int32_t side_row = row + ring * side.row;
    const bool axis_out =
        axis_column < 1 || axis_column > raster.columns || axis_row < 1 || axis_row > raster.rows;
    const bool side_out =
        side_column < 1 || side_column > raster.columns || side_row < 1 || side_row > raster.rows;
    // The edges of this ring and of every later one lie beyond the raster.
    if (axis_out && side_out) return false;
    const std::int32_t reach = std::min(ring, side_reach(ring, radius));
    // Edge A: D along the axis, k = 0..reach to the side; edge B: k = 1..reach
    // along the axis, D to the side. A wins a tie of k: it comes first.
    const std::int32_t k_a = first_known(known, axis_column, axis_row, side, 0, reach);
    const std::int32_t k_b = first_known(known, side_column, side_row, axis, 1, reach);
    if (k_a < 0 && k_b < 0) continue;
    std::int32_t c = 0;
    std::int32_t r = 0;
    if (k_a >= 0 && (k_b < 0 || k_a <= k_b)) {
      c = axis_column + k_a * side.column;
      r = axis_row + k_a * side.row;
    } else {
      c = side_column + k_b * axis.column;
      r = side_row + k_b * axis.row;
    }
    found = {raster.at(c, r), lag_of_offset(c - column, r - row)};
    return true;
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

KnownCells::KnownCells(const TrainingRaster& training) : raster(&training) {
  columns_of_row.resize(static_cast<std::size_t>(training.rows));
  rows_of_column.resize(static_cast<std::size_t>(training.columns));
  for (std::int32_t r = 1; r <= training.rows; ++r) {
    for (std::int32_t c = 1; c <= training.columns; ++c) {
      if (training.at(c, r) == 0) continue;
      columns_of_row[static_cast<std::size_t>(r - 1)].push_back(c);
      rows_of_column[static_cast<std::size_t>(c - 1)].push_back(r);
    }
  }
}

std::int32_t most_probable_class(const KnownCells& known, const TransitionEstimate& table,
                                 const std::vector<double>& proportions, std::int32_t radius,
                                 std::int32_t column, std::int32_t row,
                                 std::vector<double>* distribution) {
  std::array<Neighbour, 4> found{};
  std::size_t count = 0;
  for (const auto& sector : SECTORS) {
    if (search_sector(known, radius, column, row, sector, found[count])) ++count;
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
                               const std::vector<ModelKind>& candidates, bool shrink_rare) {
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
    const KnownCells kept_cells(kept);
    for (std::size_t m = 0; m < candidates.size(); ++m) {
      ModelScore& score = result.scores[m];
      const ModelEstimate estimate =
          estimate_model(candidates[m], kept_pairs, proportions, shrink_rare);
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
            most_probable_class(kept_cells, table, proportions, radius, column, row, &distribution);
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

  for (ModelScore& score : result.scores) {
    if (score.fallback_folds > 0) {
      score.full_fallback =
          estimate_model(score.model, all_pairs, proportions, shrink_rare).fallback;
    }
  }
  choose_model(result);
  return result;
}

void choose_model(CrossValidation& result) {
  // A model that fell back in some fold and on the whole data is chosen
  // only when every model did.
  std::vector<std::size_t> eligible;
  for (std::size_t m = 0; m < result.scores.size(); ++m) {
    const ModelScore& score = result.scores[m];
    if (score.fallback_folds == 0 || !score.full_fallback) eligible.push_back(m);
  }
  if (eligible.empty()) {
    for (std::size_t m = 0; m < result.scores.size(); ++m) eligible.push_back(m);
  }
  // The best accuracy, then the tolerance of one standard error of it.
  std::size_t best = eligible.front();
  for (const std::size_t m : eligible) {
    const ModelScore& score = result.scores[m];
    const ModelScore& leader = result.scores[best];
    if (score.accuracy > leader.accuracy ||
        (score.accuracy == leader.accuracy &&
         score.pair_log_likelihood > leader.pair_log_likelihood)) {
      best = m;
    }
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
      result.reason +=
          ", leaving out the models whose table was a fallback in some fold and on the whole "
          "data";
    }
  }
}

}  // namespace catfield::estimate
