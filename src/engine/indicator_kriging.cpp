/*
 * Estimates the probability of each class at a grid cell from the nearest known cells, weighted by
 * solving linear systems of indicator covariances, and scores such estimates at cells whose class
 * is known. A map run or a fold check builds the covariance, the index of known cells and the
 * kriging object once and shares them between worker threads, which each hold their own scratch
 * and tally. For each cell the neighbours are found, one joint system or one system per class is
 * solved, the raw estimates are clipped and scaled to sum to 1, and soft data is applied last. A
 * system that no nugget can mend raises an error that stops the workers and is rethrown on the
 * calling thread.
 */
#include "engine/indicator_kriging.h"

#include <Eigen/Cholesky>
#include <Eigen/Core>
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "core/limits.h"
#include "core/run_error.h"
#include "engine/soft_pull.h"

namespace catfield {

// Buffers that estimate() refills for each cell, kept between cells so that their memory is
// reused. Nothing in them carries a result from one cell to the next, but two threads must not
// share one.
struct KrigingScratch {
  std::vector<NearCell> found;
  // Squared distances as whole numbers, row by row: entry (i, j) is at i * m + j. They are worked
  // out once per cell and read again for each class's matrix.
  std::vector<std::int64_t> squares;  // between the neighbours, m x m
  Eigen::MatrixXd matrix;
  Eigen::VectorXd right;
  Eigen::VectorXd weights;
  Eigen::VectorXd ones;
  Eigen::VectorXd unit_weights;
  // The diagonal before any nugget, from which each nugget is measured.
  Eigen::VectorXd variance;
  Eigen::LLT<Eigen::MatrixXd> factor;
};

namespace {

// Nuggets tried, as shares of the class's variance, on a system that is not
// positive definite as it stands; the last is the most the map accepts
// before it refuses the table.
constexpr double NUGGET_SHARES[] = {1e-9, 1e-6, 1e-4, 1e-2, 1e-1};

// Two significant digits, so a share of 0.1 reads "10 %" and one of 1e-9 reads "1e-07 %".
std::string percent_text(double share) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2g %%", share * 100.0);
  return text;
}

// Builds the error without throwing it; the callers throw once factor_with_nugget has returned a
// negative share. The share it quotes is the last of NUGGET_SHARES, so the list must stay in
// ascending order for the message to hold.
RunError refusal(const std::string& what, Eigen::Index neighbours, std::int32_t column,
                 std::int32_t row) {
  return RunError(
      "the indicator covariance of " + what +
      " from the transition table is not positive definite for the " + std::to_string(neighbours) +
      " known cells nearest cell (" + std::to_string(column) + ", " + std::to_string(row) +
      "), not even with a nugget of " + percent_text(NUGGET_SHARES[std::size(NUGGET_SHARES) - 1]) +
      " of its variance: the table cannot be kriged with (smooth it, or fit a "
      "continuous-lag model with catfield-estimate --model markov); no kriged map "
      "was written");
}

// Factors `matrix`, adding nuggets of growing share of `variance` (the
// diagonal as it stands) until it is positive definite; the share used, 0
// for none, or a negative number when even the largest fails.
double factor_with_nugget(Eigen::MatrixXd& matrix, const Eigen::VectorXd& variance,
                          Eigen::LLT<Eigen::MatrixXd>& factor) {
  // The factor keeps its own copy, so `matrix` still holds the covariances and a retry has to
  // rewrite just the diagonal.
  factor.compute(matrix);
  if (factor.info() == Eigen::Success) return 0.0;
  for (const double share : NUGGET_SHARES) {
    for (Eigen::Index i = 0; i < matrix.rows(); ++i) {
      // Set from the untouched variance rather than added to the entry, so that shares replace one
      // another instead of piling up: a variance of 0.21 with share 1e-2 gives 0.2121, whatever
      // was tried before.
      matrix(i, i) = variance(i) + share * variance(i);
    }
    factor.compute(matrix);
    if (factor.info() == Eigen::Success) return share;
  }
  return -1.0;
}

// Counts systems, not cells: kriging class by class can add several for one cell, cokriging at
// most one. Cokriging passes class 0, as its system belongs to no single class.
void note_regularised(KrigingTally& tally, double share, std::int32_t k) {
  ++tally.regularised_systems;
  tally.largest_nugget_share = std::max(tally.largest_nugget_share, share);
  if (std::find(tally.regularised_classes.begin(), tally.regularised_classes.end(), k) ==
      tally.regularised_classes.end()) {
    tally.regularised_classes.push_back(k);
  }
}

}  // namespace

// Sums, a maximum and a sorted union without duplicates, so the merged tally does not depend on
// which worker kriged which cells or on the order of merging.
void KrigingTally::add(const KrigingTally& other) {
  cells += other.cells;
  clipped_cells += other.clipped_cells;
  without_neighbours += other.without_neighbours;
  regularised_systems += other.regularised_systems;
  largest_nugget_share = std::max(largest_nugget_share, other.largest_nugget_share);
  for (const std::int32_t k : other.regularised_classes) {
    if (std::find(regularised_classes.begin(), regularised_classes.end(), k) ==
        regularised_classes.end()) {
      regularised_classes.push_back(k);
    }
  }
  std::sort(regularised_classes.begin(), regularised_classes.end());
}

IndicatorKriging::IndicatorKriging(const IndicatorCovariance& covariance,
                                   const KnownCellIndex& known, const KrigingSettings& settings)
    : covariance_(covariance), known_(known), settings_(settings) {}

// The struct is complete only in this source file, so creating and deleting it both have to happen
// here; the caller owns the result and hands it back to delete_scratch.
KrigingScratch* IndicatorKriging::new_scratch() const {
  return new KrigingScratch();
}

void IndicatorKriging::delete_scratch(KrigingScratch* scratch) {
  delete scratch;
}

// Writes one probability per class, class k at k - 1, and overwrites whatever the array held. It
// changes nothing but its scratch, the array and the tally, which is what lets several threads
// call it on one object.
void IndicatorKriging::estimate(std::int32_t column, std::int32_t row, const ExcludedFold& excluded,
                                KrigingScratch& scratch, double* probabilities,
                                KrigingTally& tally) const {
  const std::int32_t class_count = covariance_.class_count();
  ++tally.cells;
  known_.find_nearest(column, row, settings_.neighbour_count, settings_.radius, excluded,
                      scratch.found);
  const auto m = static_cast<Eigen::Index>(scratch.found.size());
  // With no neighbour in reach there is no system to solve, and the marginal means are the
  // estimate. They already sum to 1, so normalise() is not needed.
  if (m == 0) {
    ++tally.without_neighbours;
    for (std::int32_t k = 1; k <= class_count; ++k) {
      probabilities[k - 1] = covariance_.mean(k);
    }
    return;
  }
  const std::vector<KnownCell>& cells = known_.cells();
  const auto size = static_cast<std::size_t>(m);
  scratch.squares.resize(size * size);
  for (std::size_t i = 0; i < size; ++i) {
    const KnownCell& a = cells[static_cast<std::size_t>(scratch.found[i].index)];
    for (std::size_t j = 0; j < size; ++j) {
      const KnownCell& b = cells[static_cast<std::size_t>(scratch.found[j].index)];
      const std::int64_t dc = a.column - b.column;
      const std::int64_t dr = a.row - b.row;
      // Left as a whole number because the covariance looks squares up in a table: cells 3 columns
      // and 4 rows apart give 25, the entry for distance 5. Squares up to 16384, or 128 cells, are
      // in the table.
      scratch.squares[i * size + j] = dc * dc + dr * dr;
    }
  }
  // A single class would leave cokriging with K - 1 = 0 data classes and an empty system, so it
  // takes the other path.
  if (settings_.kind == KrigingKind::cokriging && class_count > 1) {
    cokrige(column, row, m, scratch, probabilities, tally);
  } else {
    krige_each_class(column, row, m, scratch, probabilities, tally);
  }
  normalise(probabilities, tally);
}

// Simple cokriging: every class is estimated from the indicators of all the data classes at all
// neighbours, through one system that is factored once and solved for K right-hand sides. It needs
// a covariance built with cross_covariances.
void IndicatorKriging::cokrige(std::int32_t column, std::int32_t row, Eigen::Index m,
                               KrigingScratch& scratch, double* probabilities,
                               KrigingTally& tally) const {
  const std::int32_t class_count = covariance_.class_count();
  const std::vector<KnownCell>& cells = known_.cells();
  const auto size = static_cast<std::size_t>(m);
  // The data: the indicators of classes 1..K-1 less their means at each
  // neighbour; entry (neighbour i, class j) at i * (K - 1) + j - 1.
  const Eigen::Index data_classes = class_count - 1;
  // The last class is left out because a neighbour's K indicators sum to 1: with all of them the
  // rows would depend on each other and the matrix would be singular. Twelve neighbours and four
  // classes give 36 unknowns, and class 3 at neighbour 2 (counted from 0) is entry 2 * 3 + 2 = 8.
  const Eigen::Index n = m * data_classes;
  scratch.matrix.resize(n, n);
  scratch.variance.resize(n);
  for (Eigen::Index i = 0; i < m; ++i) {
    for (Eigen::Index i2 = 0; i2 < m; ++i2) {
      const std::int64_t square =
          scratch.squares[static_cast<std::size_t>(i) * size + static_cast<std::size_t>(i2)];
      for (Eigen::Index j = 0; j < data_classes; ++j) {
        for (Eigen::Index j2 = 0; j2 < data_classes; ++j2) {
          scratch.matrix(i * data_classes + j, i2 * data_classes + j2) =
              covariance_.cross_at_square(static_cast<std::int32_t>(j) + 1,
                                          static_cast<std::int32_t>(j2) + 1, square);
        }
      }
    }
  }
  // Copied before factoring, since a nugget overwrites the diagonal. The entries differ from class
  // to class, so each gets a nugget in proportion to its own variance.
  for (Eigen::Index d = 0; d < n; ++d) scratch.variance(d) = scratch.matrix(d, d);
  const double share = factor_with_nugget(scratch.matrix, scratch.variance, scratch.factor);
  if (share < 0.0) throw refusal("the classes", m, column, row);
  if (share > 0.0) note_regularised(tally, share, 0);
  scratch.right.resize(n);
  // Runs to K, not K - 1: the last class is no data class, but it is estimated from the others
  // through its cross covariances with them. Only the right-hand side changes with k.
  for (std::int32_t k = 1; k <= class_count; ++k) {
    for (Eigen::Index i = 0; i < m; ++i) {
      const std::int64_t square = scratch.found[static_cast<std::size_t>(i)].square;
      for (Eigen::Index j = 0; j < data_classes; ++j) {
        scratch.right(i * data_classes + j) =
            covariance_.cross_at_square(static_cast<std::int32_t>(j) + 1, k, square);
      }
    }
    scratch.weights = scratch.factor.solve(scratch.right);
    // Starts from the mean and adds weighted departures from the means, so neighbours with weights
    // near 0 leave the estimate near the marginal proportion.
    double sum = covariance_.mean(k);
    for (Eigen::Index i = 0; i < m; ++i) {
      const std::int32_t code =
          cells[static_cast<std::size_t>(scratch.found[static_cast<std::size_t>(i)].index)]
              .class_code;
      for (Eigen::Index j = 0; j < data_classes; ++j) {
        const auto data_class = static_cast<std::int32_t>(j) + 1;
        const double indicator = code == data_class ? 1.0 : 0.0;
        sum += scratch.weights(i * data_classes + j) * (indicator - covariance_.mean(data_class));
      }
    }
    probabilities[k - 1] = sum;
  }
}

// Treats each class as present or absent and solves a separate system for it, m unknowns each. The
// estimates know nothing of each other, so their sum need not be 1 until normalise() has run.
void IndicatorKriging::krige_each_class(std::int32_t column, std::int32_t row, Eigen::Index m,
                                        KrigingScratch& scratch, double* probabilities,
                                        KrigingTally& tally) const {
  const std::int32_t class_count = covariance_.class_count();
  const std::vector<KnownCell>& cells = known_.cells();
  const auto size = static_cast<std::size_t>(m);
  scratch.matrix.resize(m, m);
  scratch.right.resize(m);
  // Set once per cell, as m is the same for all classes; simple kriging has no use for it.
  if (settings_.kind == KrigingKind::ordinary) scratch.ones.setOnes(m);

  for (std::int32_t k = 1; k <= class_count; ++k) {
    const double p = covariance_.mean(k);
    const double variance = covariance_.at_square(k, 0);
    double& estimate = probabilities[k - 1];
    // The variance p (1 - p) is 0 for p = 0 or p = 1. A nugget is a share of the variance, so it
    // could not mend such a matrix of zeros. The negated test also catches a variance that is not
    // a number.
    if (!(variance > 0.0)) {
      // A class that is never or always present has nothing to krige.
      estimate = p;
      continue;
    }
    for (Eigen::Index i = 0; i < m; ++i) {
      const auto ui = static_cast<std::size_t>(i);
      for (Eigen::Index j = 0; j < m; ++j) {
        scratch.matrix(i, j) =
            covariance_.at_square(k, scratch.squares[ui * size + static_cast<std::size_t>(j)]);
      }
      scratch.right(i) = covariance_.at_square(k, scratch.found[ui].square);
    }
    // Each neighbour is at distance 0 from itself, so the whole diagonal holds the same value.
    scratch.variance.setConstant(m, variance);
    const double share = factor_with_nugget(scratch.matrix, scratch.variance, scratch.factor);
    if (share < 0.0) throw refusal("class " + std::to_string(k), m, column, row);
    if (share > 0.0) note_regularised(tally, share, k);
    scratch.weights = scratch.factor.solve(scratch.right);
    if (settings_.kind == KrigingKind::simple) {
      double sum = p;
      for (Eigen::Index i = 0; i < m; ++i) {
        const KnownCell& cell =
            cells[static_cast<std::size_t>(scratch.found[static_cast<std::size_t>(i)].index)];
        const double indicator = cell.class_code == k ? 1.0 : 0.0;
        // With p = 0.3, weights 0.5 and 0.2, and only the first neighbour of class k, the estimate
        // is 0.3 + 0.5 * 0.7 - 0.2 * 0.3 = 0.59.
        sum += scratch.weights(i) * (indicator - p);
      }
      estimate = sum;
    } else {
      // The weights that sum to 1 nearest the simple ones: the simple
      // solution plus the share of C^-1 1 that closes the gap.
      scratch.unit_weights = scratch.factor.solve(scratch.ones);
      double weight_sum = 0.0;
      double unit_sum = 0.0;
      for (Eigen::Index i = 0; i < m; ++i) {
        weight_sum += scratch.weights(i);
        unit_sum += scratch.unit_weights(i);
      }
      // The divisor is the sum of the entries of C^-1, above 0 because the factored matrix is
      // positive definite. Weights 0.5 and 0.2 with unit weights 1.2 and 0.8 give a shift of 0.3 /
      // 2 = 0.15 and final weights 0.68 and 0.32, which sum to 1.
      const double shift = (1.0 - weight_sum) / unit_sum;
      double sum = 0.0;
      for (Eigen::Index i = 0; i < m; ++i) {
        const KnownCell& cell =
            cells[static_cast<std::size_t>(scratch.found[static_cast<std::size_t>(i)].index)];
        // As the weights sum to 1 the mean drops out, and the estimate is the total weight of the
        // neighbours that hold class k.
        if (cell.class_code == k) sum += scratch.weights(i) + shift * scratch.unit_weights(i);
      }
      estimate = sum;
    }
  }
}

// Raw estimates of -0.1, 0.5 and 0.7 become 0, 0.5 and 0.7, then 0, 0.417 and 0.583 after division
// by 1.2. Such a cell counts once as clipped; one that is merely rescaled, such as 0.6 and 0.6,
// does not count.
void IndicatorKriging::normalise(double* probabilities, KrigingTally& tally) const {
  const std::int32_t class_count = covariance_.class_count();
  // Order relations: each probability within [0, 1] and their sum 1.
  bool clipped = false;
  double total = 0.0;
  for (std::int32_t k = 0; k < class_count; ++k) {
    if (probabilities[k] < 0.0 || probabilities[k] > 1.0) clipped = true;
    probabilities[k] = std::clamp(probabilities[k], 0.0, 1.0);
    total += probabilities[k];
  }
  if (clipped) ++tally.clipped_cells;
  for (std::int32_t k = 0; k < class_count; ++k) {
    // When clipping leaves nothing above 0 there is no total to divide by, and the marginal means
    // stand in.
    probabilities[k] = total > 0.0 ? probabilities[k] / total : covariance_.mean(k + 1);
  }
}

namespace {

// Runs estimate_one(item, scratch, tally) for items 0..count-1 in chunks
// taken in order by `threads` threads. Each item writes only its own results,
// so the results do not depend on the thread count. When items fail, the
// error of the lowest one is thrown: every chunk before a failing one was
// taken before it and is finished, so that error is the same for any count.
template <typename EstimateOne>
KrigingTally run_in_chunks(const IndicatorKriging& kriging, std::int64_t count,
                           std::int32_t threads, const KrigingProgress& progress,
                           EstimateOne estimate_one) {
  constexpr std::int64_t CHUNK = 256;
  // Rounded up so that a short last chunk is not lost: 600 items make three chunks, the last of
  // 88. No items make no chunks, yet one worker still runs and stops at its first take.
  const std::int64_t chunks = (count + CHUNK - 1) / CHUNK;
  const auto workers = static_cast<std::size_t>(
      std::clamp<std::int64_t>(threads, 1, std::max<std::int64_t>(chunks, 1)));
  std::atomic<std::int64_t> next_chunk{0};
  std::atomic<std::int64_t> done{0};
  std::atomic<bool> stop{false};
  std::mutex mutex;
  std::vector<KrigingTally> tallies(workers);
  std::optional<std::int64_t> failed_item;
  std::exception_ptr failure;
  const auto start = std::chrono::steady_clock::now();
  auto next_report = start + std::chrono::seconds(3);

  const auto work = [&](std::size_t worker) {
    // One scratch per worker for all its chunks, released through the class's own deleter on each
    // way out, including the early return after a failure.
    std::unique_ptr<KrigingScratch, void (*)(KrigingScratch*)> scratch(
        kriging.new_scratch(), &IndicatorKriging::delete_scratch);
    // Looked at between chunks only: a worker that has begun a chunk goes on with it after another
    // has failed, since it may hold a lower failing item.
    while (!stop.load()) {
      const std::int64_t chunk = next_chunk.fetch_add(1);
      if (chunk >= chunks) break;
      const std::int64_t end = std::min(count, (chunk + 1) * CHUNK);
      for (std::int64_t item = chunk * CHUNK; item < end; ++item) {
        try {
          estimate_one(item, *scratch, tallies[worker]);
        } catch (...) {
          const std::lock_guard lock(mutex);
          // Failures may arrive in any order, so a later one replaces the stored one if its item
          // is lower. A worker's first failure is the lowest of its chunk, as it takes items in
          // ascending order.
          if (!failed_item || item < *failed_item) {
            failed_item = item;
            failure = std::current_exception();
          }
          stop.store(true);
          return;
        }
      }
      // fetch_add returns the count before the addition, so this chunk's items are added again to
      // get the count after it.
      const std::int64_t finished = done.fetch_add(end - chunk * CHUNK) + (end - chunk * CHUNK);
      if (progress && std::chrono::steady_clock::now() >= next_report) {
        const std::unique_lock lock(mutex, std::try_to_lock);
        if (lock.owns_lock() && std::chrono::steady_clock::now() >= next_report) {
          next_report = std::chrono::steady_clock::now() + std::chrono::seconds(10);
          progress(finished, count);
        }
      }
    }
  };
  std::vector<std::thread> pool;
  // The calling thread is worker 0, so four workers start three threads and a single worker starts
  // none.
  for (std::size_t w = 1; w < workers; ++w) pool.emplace_back(work, w);
  work(0);
  for (std::thread& thread : pool) thread.join();
  // Only after every join: the threads refer to this function's locals, and destroying a thread
  // that is still joinable ends the program.
  if (failure) std::rethrow_exception(failure);
  KrigingTally total;
  for (const KrigingTally& tally : tallies) total.add(tally);
  return total;
}

}  // namespace

// Cells with a known class keep it with probability 1, cells marked unknown are kriged, and the
// rest become NODATA. Just the kriged cells go to the worker threads.
KrigedMap krige_indicator_map(const RunInputs& inputs, const KrigingSettings& settings,
                              const KrigingProgress& progress) {
  const SimulationParameters& parameters = inputs.parameters;
  // A negative count would turn into a huge size in the casts below.
  const std::int32_t class_count = std::max(parameters.class_count, 0);
  const std::int32_t columns = parameters.grid_columns;
  const std::int32_t rows = parameters.grid_rows;
  const IndicatorCovariance covariance(parameters, inputs.transition_table,
                                       settings.kind == KrigingKind::cokriging);
  const KnownCellIndex known(inputs.sample_grid, inputs.sample_columns, inputs.sample_rows,
                             class_count);
  const IndicatorKriging kriging(covariance, known, settings);

  KrigedMap map;
  map.covariance_reading = covariance.reading();
  map.probabilities.assign(static_cast<std::size_t>(class_count), FloatGrid(columns, rows));
  map.most_probable.resize(columns, rows);
  map.max_probability.resize(columns, rows);

  // The cells to krige, in scan order; every other cell is set at once.
  std::vector<std::int32_t> targets;
  for (std::int32_t r = 1; r <= rows; ++r) {
    for (std::int32_t c = 1; c <= columns; ++c) {
      // The map may be larger than the sample grid; cells beyond it count as NODATA and are not
      // kriged.
      const bool sampled = c <= inputs.sample_columns && r <= inputs.sample_rows;
      const std::int32_t code = sampled ? inputs.sample_grid.at(c, r) : NODATA_VALUE;
      if (code == UNKNOWN_VALUE) {
        targets.push_back(static_cast<std::int32_t>(map.most_probable.offset(c, r)));
      } else if (code >= 1 && code <= class_count) {
        map.most_probable.at(c, r) = code;
        map.max_probability.at(c, r) = 1.0f;
        map.probabilities[static_cast<std::size_t>(code - 1)].at(c, r) = 1.0f;
      } else {
        map.most_probable.at(c, r) = NODATA_VALUE;
      }
    }
  }

  const auto width = static_cast<std::size_t>(std::max(columns, 1));
  // A copy, because the workers still read `targets` while the map is being filled.
  map.estimated_cells = targets;
  map.tally = run_in_chunks(
      kriging, static_cast<std::int64_t>(targets.size()), settings.threads, progress,
      [&](std::int64_t item, KrigingScratch& scratch, KrigingTally& tally) {
        // The lambda is shared by all workers, so each thread needs a buffer of its own. Old
        // values in it do no harm, as estimate() writes an entry for each class.
        thread_local std::vector<double> estimate;
        estimate.resize(static_cast<std::size_t>(class_count));
        const auto offset = static_cast<std::size_t>(targets[static_cast<std::size_t>(item)]);
        // Undoes the offset stored above, which counts along rows: in a grid 50 wide, offset 120
        // gives column 120 % 50 + 1 = 21 and row 120 / 50 + 1 = 3.
        const auto c = static_cast<std::int32_t>(offset % width) + 1;
        const auto r = static_cast<std::int32_t>(offset / width) + 1;
        kriging.estimate(c, r, ExcludedFold{}, scratch, estimate.data(), tally);
        update_by_soft_data(inputs, c, r, estimate.data());
        std::int32_t best = 1;
        for (std::int32_t k = 1; k <= class_count; ++k) {
          const double value = estimate[static_cast<std::size_t>(k - 1)];
          // Written without a lock: each target is a different cell, so no two items touch the
          // same entry.
          map.probabilities[static_cast<std::size_t>(k - 1)].cells[offset] =
              static_cast<float>(value);
          // A strict comparison, so the lower class wins a tie. It is made on the doubles, before
          // rounding to float could create further ties.
          if (value > estimate[static_cast<std::size_t>(best - 1)]) best = k;
        }
        map.most_probable.cells[offset] = best;
        map.max_probability.cells[offset] =
            static_cast<float>(estimate[static_cast<std::size_t>(best - 1)]);
      });
  return map;
}

// Predicts each known cell with its own fold passed to the neighbour search as excluded. Results
// stand in the order of the index's cells, with cell i's class k at i * K + k - 1; the tally of
// the run is dropped.
FoldPredictions krige_known_cells_by_folds(const RunInputs& inputs, const KrigingSettings& settings,
                                           std::int32_t folds) {
  const SimulationParameters& parameters = inputs.parameters;
  const std::int32_t class_count = std::max(parameters.class_count, 0);
  const IndicatorCovariance covariance(parameters, inputs.transition_table,
                                       settings.kind == KrigingKind::cokriging);
  const KnownCellIndex known(inputs.sample_grid, inputs.sample_columns, inputs.sample_rows,
                             class_count);
  const IndicatorKriging kriging(covariance, known, settings);
  const std::vector<KnownCell>& cells = known.cells();
  const auto classes = static_cast<std::size_t>(class_count);
  FoldPredictions predictions;
  predictions.class_count = class_count;
  predictions.classes.resize(cells.size());
  predictions.probabilities.assign(cells.size() * classes, 0.0);
  for (std::size_t i = 0; i < cells.size(); ++i) predictions.classes[i] = cells[i].class_code;
  run_in_chunks(kriging, static_cast<std::int64_t>(cells.size()), settings.threads, {},
                [&](std::int64_t item, KrigingScratch& scratch, KrigingTally& tally) {
                  const auto i = static_cast<std::size_t>(item);
                  const KnownCell& cell = cells[i];
                  // Cells are dealt out in turn: with 5 folds, cells 0, 5 and 10 are in fold 0 and
                  // cell 7 is in fold 2. A count below 1 is taken as 1, which also keeps the
                  // remainder defined.
                  const ExcludedFold fold{std::max(folds, 1),
                                          static_cast<std::int32_t>(item % std::max(folds, 1))};
                  double* estimate = &predictions.probabilities[i * classes];
                  kriging.estimate(cell.column, cell.row, fold, scratch, estimate, tally);
                  update_by_soft_data(inputs, cell.column, cell.row, estimate);
                });
  return predictions;
}

// Accuracy is the share of cells whose most probable class is the true one, with ties going to the
// lower class as in the map. The Brier score is the mean over cells of the summed squared misses,
// 0 at best.
PredictionScore score_predictions(const FoldPredictions& predictions) {
  const auto classes = static_cast<std::size_t>(std::max(predictions.class_count, 0));
  PredictionScore score;
  score.cells = static_cast<std::int64_t>(predictions.classes.size());
  double hits = 0.0;
  double brier_sum = 0.0;
  for (std::size_t i = 0; i < predictions.classes.size(); ++i) {
    const double* estimate = &predictions.probabilities[i * classes];
    const std::int32_t truth = predictions.classes[i];
    std::size_t best = 0;
    double squares = 0.0;
    for (std::size_t k = 0; k < classes; ++k) {
      if (estimate[k] > estimate[best]) best = k;
      // Estimates 0.7, 0.2 and 0.1 with class 1 true miss by -0.3, 0.2 and 0.1, which adds 0.09 +
      // 0.04 + 0.01 = 0.14 to the Brier sum.
      const double miss = estimate[k] - (static_cast<std::int32_t>(k) + 1 == truth ? 1.0 : 0.0);
      squares += miss * miss;
    }
    if (static_cast<std::int32_t>(best) + 1 == truth) hits += 1.0;
    brier_sum += squares;
  }
  // Without cells the score keeps its initial values instead of dividing by 0.
  if (score.cells > 0) {
    score.accuracy = hits / static_cast<double>(score.cells);
    score.brier = brier_sum / static_cast<double>(score.cells);
  }
  return score;
}

PredictionScore check_kriging_by_folds(const RunInputs& inputs, const KrigingSettings& settings,
                                       std::int32_t folds) {
  return score_predictions(krige_known_cells_by_folds(inputs, settings, folds));
}

// Multiplies each class by a factor from the ratio of its soft probability to its prior, then
// scales the products to sum to 1. Expects probabilities that normalise() has already put in
// order, and leaves them alone where the cell has no soft data.
void update_by_soft_data(const RunInputs& inputs, std::int32_t column, std::int32_t row,
                         double* probabilities) {
  const SoftData& soft = inputs.soft_data;
  if (soft.empty() || column > soft.columns || row > soft.rows || !soft.has(column, row)) return;
  const std::int32_t class_count = std::min(inputs.parameters.class_count, soft.class_count);
  double proportion_total = 0.0;
  for (std::int32_t k = 0; k < class_count; ++k) {
    proportion_total += inputs.parameters.marginal_proportions[static_cast<std::size_t>(k)];
  }
  const float* soft_cell = soft.cell(column, row);
  // Updated into a copy: a cell whose update leaves every class at 0 (soft
  // data that rules out every class the kriging allows) keeps its kriged
  // probabilities rather than becoming undefined.
  std::array<double, MAX_CATEGORIES> updated{};
  double total = 0.0;
  for (std::int32_t k = 0; k < class_count; ++k) {
    const auto uk = static_cast<std::size_t>(k);
    // The prior as the simulation weighs the soft data against it: the
    // scaled proportion, rounded as the soft data is held.
    const double prior = static_cast<double>(static_cast<float>(
        proportion_total > 0.0 ? inputs.parameters.marginal_proportions[uk] / proportion_total
                               : 0.0));
    updated[uk] = probabilities[k];
    // A class with prior 0 has no ratio to form, so it enters the total with its kriged
    // probability unchanged.
    if (prior > 0.0) {
      // A soft probability of 0.6 against a prior of 0.3 passes a ratio of 2: the soft data
      // favours the class twice as much as its proportion does.
      updated[uk] = updated[uk] * soft_pull(static_cast<double>(soft_cell[k]) / prior, soft.weight);
    }
    total += updated[uk];
  }
  if (!(total > 0.0)) return;
  for (std::int32_t k = 0; k < class_count; ++k) {
    probabilities[k] = updated[static_cast<std::size_t>(k)] / total;
  }
}

// A weighted mean of two sets of predictions, entry by entry, so both must list the same cells in
// the same order. Steps of POOL_STEPS give the kriged set alone, 0 the simulated one; the true
// classes come from the kriged set.
FoldPredictions pool_predictions(const FoldPredictions& kriged, const FoldPredictions& simulated,
                                 std::int32_t steps) {
  FoldPredictions pooled = kriged;
  const double weight = static_cast<double>(steps) / static_cast<double>(POOL_STEPS);
  for (std::size_t n = 0; n < pooled.probabilities.size() && n < simulated.probabilities.size();
       ++n) {
    pooled.probabilities[n] =
        weight * kriged.probabilities[n] + (1.0 - weight) * simulated.probabilities[n];
  }
  return pooled;
}

std::string score_text(const PredictionScore& score) {
  char text[128];
  // The cast matches %lld on platforms where the 64-bit integer is a plain long.
  std::snprintf(text, sizeof text, "accuracy %.3f, Brier score %.3f over %lld known cells",
                score.accuracy, score.brier, static_cast<long long>(score.cells));
  return text;
}

}  // namespace catfield
