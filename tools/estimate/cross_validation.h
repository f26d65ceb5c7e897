// Cross-validation of the models of a table: each is estimated on part of
// the known cells and scored on the rest, so that the user sees the quality
// to expect before simulating and the tool can choose among them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "estimate/model_estimate.h"
#include "estimate/pair_counts.h"
#include "estimate/training_raster.h"

namespace catfield::estimate {

// The known cells are dealt at random into this many folds; each fold in
// turn is held out while the model is estimated on the others.
inline constexpr std::int32_t CROSS_VALIDATION_FOLDS = 4;

// The most classes for which --model auto fits the two chains: the fit's
// cost grows far faster than the class count, and beyond this count the
// default writes the empirical table instead, and says so.
inline constexpr std::int32_t AUTO_CHAIN_MAX_CLASSES = 20;
// Held-out cells predicted per fold, at most (the first of the fold in its
// random order): enough for an accuracy to within about 0.015.
inline constexpr std::int64_t MAX_PREDICTED_CELLS = 1000;

struct ModelScore {
  ModelKind model = ModelKind::markov;
  // Mean log T(i, j, h) over the held-out pairs: the pairs of known cells
  // of which at least one cell was held out.
  double pair_log_likelihood = 0.0;
  std::int64_t held_out_pairs = 0;
  // Share of held-out cells whose class is the most probable one under the
  // simulator's conditional distribution from their four-sector neighbours
  // among the cells kept.
  double accuracy = 0.0;
  std::int64_t predicted_cells = 0;
  // Held-out cells whose neighbours rule out every class: a draw there fails.
  std::int64_t failed_predictions = 0;
  // Largest difference of a class's mean probability over the predicted
  // cells from its proportion: how far the conditional distribution pulls
  // the class shares of a simulation away from the data.
  double proportion_shift = 0.0;
  std::int32_t fallback_folds = 0;  // folds whose table was a fallback
  // The table of the whole data (the one a run writes) was a fallback: only
  // then do fallback folds count against the model, since a fold's fit
  // sees three quarters of the pairs and may fail where the whole fit holds.
  bool full_fallback = false;
};

struct CrossValidation {
  std::vector<ModelScore> scores;
  ModelKind chosen = ModelKind::markov;
  std::string reason;
};

// Scores every candidate model, and chooses one: the simplest (markov, then
// nugget, then empirical) whose accuracy is within one standard error of
// the best, the best being the most accurate and, between equally accurate
// ones, the one of the higher held-out pair log-likelihood. A model whose
// table was a fallback in some fold and on the whole data is chosen only
// when every model's was. Each model is estimated with shrink_rare as the
// run's own (estimate_model).
CrossValidation cross_validate(const TrainingRaster& raster, std::int32_t radius,
                               PairDirection direction, const std::vector<double>& proportions,
                               const std::vector<ModelKind>& candidates, bool shrink_rare = false);

// The choice of cross_validate among result.scores, into result.chosen and
// result.reason.
void choose_model(CrossValidation& result);

// The known cells of a raster listed by row and by column, in order, for
// the sector search of the held-out prediction.
struct KnownCells {
  explicit KnownCells(const TrainingRaster& training);
  const TrainingRaster* raster;
  std::vector<std::vector<std::int32_t>> columns_of_row;
  std::vector<std::vector<std::int32_t>> rows_of_column;
};

// The class the simulator's conditional distribution makes most probable for
// cell (column, row) from the four-sector neighbours among the known cells
// (within `radius`), the lowest class on a tie; 0 when every class
// has weight 0, so that a draw there fails. With `distribution`, also the
// probability of each class (all 0 when every weight is 0).
std::int32_t most_probable_class(const KnownCells& known, const TransitionEstimate& table,
                                 const std::vector<double>& proportions, std::int32_t radius,
                                 std::int32_t column, std::int32_t row,
                                 std::vector<double>* distribution = nullptr);

}  // namespace catfield::estimate
