// Indicator kriging of the class probabilities from the known cells alone:
// each class's indicator is estimated at a cell from the nearest known cells
// with the indicator covariance of the fitted chain, so no variogram needs
// fitting. A prediction product beside the realizations: it reads the model
// and the sample and draws no random number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/category_grid.h"
#include "engine/indicator_covariance.h"
#include "engine/known_cell_index.h"
#include "input/run_inputs.h"

namespace catfield {

// Simple kriging takes the marginal proportions as the known means; ordinary
// kriging lets the weights sum to 1 instead, so that the local mean follows
// the neighbours. Both krige each class from its own indicator. Cokriging
// (simple, about the proportions) estimates every class from the indicators
// of all classes but the last at the neighbours (the last adds nothing: the
// indicators of a cell sum to 1), so that a neighbour of a class that often
// borders class k counts for k too; its system is K - 1 times as large.
enum class KrigingKind { simple, ordinary, cokriging };

struct KrigingSettings {
  std::int32_t neighbour_count = 30;
  std::int32_t radius = 0;  // in cells; 0: the nearest at any distance
  KrigingKind kind = KrigingKind::ordinary;
  std::int32_t threads = 1;  // only the speed depends on it
};

// What the estimates needed beyond the plain solution.
struct KrigingTally {
  std::int64_t cells = 0;               // estimates made
  std::int64_t clipped_cells = 0;       // some class came out below 0 or above 1
  std::int64_t without_neighbours = 0;  // no known cell within the radius: the means
  std::int64_t regularised_systems = 0;
  double largest_nugget_share = 0.0;  // of the class's variance, added to regularise
  std::vector<std::int32_t> regularised_classes;

  void add(const KrigingTally& other);
};

// Scratch of one thread's estimates, reused from cell to cell.
struct KrigingScratch;

class IndicatorKriging {
 public:
  IndicatorKriging(const IndicatorCovariance& covariance, const KnownCellIndex& known,
                   const KrigingSettings& settings);
  IndicatorKriging(const IndicatorKriging&) = delete;
  IndicatorKriging& operator=(const IndicatorKriging&) = delete;

  // The probabilities of classes 1..K at (column, row), at probabilities[0..K),
  // from the nearest known cells not in `excluded`: clipped to [0, 1] and scaled to sum to 1. A
  // system whose covariance matrix is not positive definite gets a nugget of up to a tenth of the
  // class's variance on its diagonal; beyond that it throws RunError naming the class and the cell.
  void estimate(std::int32_t column, std::int32_t row, const ExcludedFold& excluded,
                KrigingScratch& scratch, double* probabilities, KrigingTally& tally) const;

  KrigingScratch* new_scratch() const;
  static void delete_scratch(KrigingScratch* scratch);

 private:
  void krige_each_class(std::int32_t column, std::int32_t row, std::ptrdiff_t m,
                        KrigingScratch& scratch, double* probabilities, KrigingTally& tally) const;
  void cokrige(std::int32_t column, std::int32_t row, std::ptrdiff_t m, KrigingScratch& scratch,
               double* probabilities, KrigingTally& tally) const;
  void normalise(double* probabilities, KrigingTally& tally) const;

  const IndicatorCovariance& covariance_;
  const KnownCellIndex& known_;
  KrigingSettings settings_;
};

// The kriged rasters over the grid region (grid_columns x grid_rows): per
// class the probability, the most probable class (the lowest of equal ones)
// and its probability. A known cell has its class with probability 1; a cell
// outside the study area or beyond the sample raster holds NODATA_VALUE and
// probability 0.
struct KrigedMap {
  std::vector<FloatGrid> probabilities;  // class k at k - 1
  CategoryGrid most_probable;
  FloatGrid max_probability;
  KrigingTally tally;
  // Which reading of the transition table the covariance is (see
  // IndicatorCovariance::reading).
  std::string covariance_reading;
  // The offsets of the estimated cells (the unknown cells of the sample
  // raster), in scan order.
  std::vector<std::int32_t> estimated_cells;
};

// Called now and then from a worker with the cells done and the total.
using KrigingProgress = std::function<void(std::int64_t done, std::int64_t total)>;

// Kriges every unknown cell of the sample raster; where the run has soft
// data, the kriged probabilities are updated by it as the simulation's are
// (update_by_soft_data). The rasters are the same for any thread count.
// Throws RunError when a system cannot be solved.
KrigedMap krige_indicator_map(const RunInputs& inputs, const KrigingSettings& settings,
                              const KrigingProgress& progress = {});

// How well a rule predicts the class of cells it was not told: the share of
// cells whose most probable class is the true one, and the Brier score (the
// mean over cells of the squared differences of the class probabilities
// from the indicators of the true class; 0 is perfect).
struct PredictionScore {
  std::int64_t cells = 0;
  double accuracy = 0.0;
  double brier = 0.0;
};

// What a rule predicted for known cells it was not told: per known cell (in
// scan order) its true class and the K class probabilities predicted.
struct FoldPredictions {
  std::int32_t class_count = 0;
  std::vector<std::int32_t> classes;
  std::vector<double> probabilities;  // cell i, class k at i * class_count + k - 1
};

// The score of the predictions; the predicted class of a cell is its most
// probable one, the lowest of equal ones.
PredictionScore score_predictions(const FoldPredictions& predictions);

// The known cells split into `folds` folds as the simulation's check splits
// them (known cell i, in scan order, in fold i mod folds), each cell kriged
// from the cells of the other folds (and updated by its soft data, as the
// map's cells are).
FoldPredictions krige_known_cells_by_folds(const RunInputs& inputs, const KrigingSettings& settings,
                                           std::int32_t folds);

// Their score.
PredictionScore check_kriging_by_folds(const RunInputs& inputs, const KrigingSettings& settings,
                                       std::int32_t folds);

// The soft data's update of a cell's probabilities, the simulation's rule:
// p(k) times (s(k) / prior(k))^W, scaled to sum to 1, with the prior the
// marginal proportions scaled to sum to 1 and W the soft data's weight. A
// cell without soft data, or whose update leaves nothing, keeps its
// probabilities.
void update_by_soft_data(const RunInputs& inputs, std::int32_t column, std::int32_t row,
                         double* probabilities);

// The kriged map is a linear pool of the kriged probabilities and the
// simulation's frequencies, w K + (1 - w) S, with the weight w of kriging,
// in steps of 1 / POOL_STEPS, that gives the lowest Brier score on the
// known cells held out (of the larger weights on a tie): the data decide
// how much of each rule the map takes.
inline constexpr std::int32_t POOL_STEPS = 20;

// The pool of two predictions of the same cells at the kriging weight
// `steps` / POOL_STEPS.
FoldPredictions pool_predictions(const FoldPredictions& kriged, const FoldPredictions& simulated,
                                 std::int32_t steps);

// The line that reports a score: "accuracy 0.812, Brier score 0.274 over 1250
// known cells".
std::string score_text(const PredictionScore& score);

}  // namespace catfield
