// The calibration of soft data on the known cells.
#include "estimate/soft_calibration.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>

#include "estimate/cross_validation.h"

namespace catfield::estimate {
namespace {

// Bin b covers b / 10 to (b + 1) / 10. The bounds are set with a literal 10.0, so a change here
// must change them too.
constexpr std::int32_t RELIABILITY_BINS = 10;
// Floors both a soft probability before it is divided and raised to a power, and the known class's
// final share before its logarithm. One cell can therefore cost at most log(1e-12), about -27.6,
// instead of minus infinity.
constexpr double SMALLEST_PROBABILITY = 1e-12;
// Log-likelihoods per cell closer than this are a tie.
constexpr double TIE = 1e-6;

// The pattern must take exactly one double. Text beyond 63 characters is cut off.
std::string format(const char* pattern, double a) {
  char text[64];
  std::snprintf(text, sizeof text, pattern, a);
  return text;
}

}  // namespace

// Works in two passes. The first compares the soft data directly with the known classes at every
// cell that has both. The second predicts a sample of those cells from the other known cells,
// multiplies in the soft data at each trial weight under both readings, and keeps the weight and
// reading that give the known classes the highest mean log-likelihood. `proportions` must hold at
// least class_count entries.
SoftCalibration calibrate_soft_data(const TrainingRaster& raster, const SoftData& soft,
                                    const TransitionEstimate& table,
                                    const std::vector<double>& proportions, std::int32_t radius) {
  SoftCalibration calibration;
  const auto k_count = static_cast<std::size_t>(raster.class_count);
  calibration.reliability.resize(RELIABILITY_BINS);
  for (std::int32_t b = 0; b < RELIABILITY_BINS; ++b) {
    calibration.reliability[static_cast<std::size_t>(b)].low = b / 10.0;
    calibration.reliability[static_cast<std::size_t>(b)].high = (b + 1) / 10.0;
  }
  // The known cells with soft data, in scan order.
  std::vector<std::pair<std::int32_t, std::int32_t>> cells;
  for (std::int32_t r = 1; r <= raster.rows; ++r) {
    for (std::int32_t c = 1; c <= raster.columns; ++c) {
      if (raster.at(c, r) >= 1 && soft.has(c, r)) cells.emplace_back(c, r);
    }
  }
  calibration.cells = std::ssize(cells);
  // Leaves before the divisions by the cell count. The bins keep their bounds, the weight lists
  // stay empty and the weights keep their defaults.
  if (cells.empty()) return calibration;
  for (const auto& [c, r] : cells) {
    const float* s = soft.cell(c, r);
    const auto known = static_cast<std::size_t>(raster.at(c, r) - 1);
    std::size_t best = 0;
    for (std::size_t k = 0; k < k_count; ++k) {
      // The strict comparison gives a tie to the lowest class.
      if (s[k] > s[best]) best = k;
      const double truth = k == known ? 1.0 : 0.0;
      const auto probability = static_cast<double>(s[k]);
      // Summed over the classes of a cell: soft probabilities 0.7, 0.2, 0.1 with the first class
      // known add 0.09 + 0.04 + 0.01 = 0.14.
      calibration.brier += (probability - truth) * (probability - truth);
      // A probability written with four decimals at a bin's edge, such as
      // 0.9, is read as a float a little below it: it belongs above.
      const auto bin = static_cast<std::size_t>(
          std::clamp(static_cast<std::int32_t>(probability * RELIABILITY_BINS + TIE), 0,
                     RELIABILITY_BINS - 1));
      // A probability of 1.0 computes bin 10 and is clamped into the last one, 9, so the top bin
      // includes its upper bound.
      SoftReliabilityBin& entry = calibration.reliability[bin];
      ++entry.count;
      // Both fields hold sums here and become means once all cells are counted.
      entry.mean_probability += probability;
      entry.observed_share += truth;
    }
    calibration.accuracy += best == known ? 1.0 : 0.0;
  }
  calibration.accuracy /= static_cast<double>(cells.size());
  calibration.brier /= static_cast<double>(cells.size());
  for (SoftReliabilityBin& entry : calibration.reliability) {
    // An empty bin keeps its zeros; the report prints a dash for them.
    if (entry.count == 0) continue;
    entry.mean_probability /= static_cast<double>(entry.count);
    entry.observed_share /= static_cast<double>(entry.count);
  }

  // The weight: each scored cell's distribution from the other known cells
  // (the search never takes the cell itself), combined with its soft data.
  double prior_total = 0.0;
  for (std::size_t k = 0; k < k_count; ++k) prior_total += proportions[k];
  const KnownCells known(raster);
  // Gives 17 weights from 0 to 4. Index 4 must remain W = 1, since the choice of the best weight
  // starts there.
  for (std::int32_t quarter = 0; quarter <= 16; ++quarter)
    calibration.weights.push_back(quarter / 4.0);
  calibration.log_likelihoods.assign(calibration.weights.size(), 0.0);
  calibration.likelihood_log_likelihoods.assign(calibration.weights.size(), 0.0);
  const std::size_t step =
      std::max<std::size_t>(1, cells.size() / static_cast<std::size_t>(MAX_SOFT_SCORED_CELLS));
  std::vector<double> distribution;
  for (std::size_t i = 0; i < cells.size(); i += step) {
    const auto [c, r] = cells[i];
    // A result of 0 means no usable distribution: the cell is skipped and not counted, so the
    // means below divide only by cells that added to the sums.
    if (most_probable_class(known, table, proportions, radius, c, r, &distribution) == 0) continue;
    const float* s = soft.cell(c, r);
    const auto truth = static_cast<std::size_t>(raster.at(c, r) - 1);
    ++calibration.scored_cells;
    // Both readings are scored on the same cells and distributions, which makes their means
    // comparable.
    for (const bool as_likelihoods : {false, true}) {
      std::vector<double>& sums =
          as_likelihoods ? calibration.likelihood_log_likelihoods : calibration.log_likelihoods;
      for (std::size_t w = 0; w < calibration.weights.size(); ++w) {
        double total = 0.0;
        double of_truth = 0.0;
        for (std::size_t k = 0; k < k_count; ++k) {
          // A prior of 1 turns (s / p)^W into s^W. A class with proportion 0 gets prior 0 and then
          // a pull of 1, which avoids dividing by zero.
          const double prior = as_likelihoods      ? 1.0
                               : prior_total > 0.0 ? proportions[k] / prior_total
                                                   : 0.0;
          const double pull =
              prior > 0.0
                  ? std::pow(std::max(static_cast<double>(s[k]), SMALLEST_PROBABILITY) / prior,
                             calibration.weights[w])
                  : 1.0;
          // Example at W = 1: distribution 0.5, 0.5, soft 0.6, 0.4 and proportions 0.3, 0.7 give
          // pulls 2 and 0.571, so q is 1 and 0.286. The first class's share is 1 / 1.286 = 0.778,
          // log -0.251; read as s^W it would be 0.6, log -0.511. At W = 0 every pull is 1, which
          // scores the distribution without soft data.
          const double q = distribution[k] * pull;
          total += q;
          if (k == truth) of_truth = q;
        }
        sums[w] += std::log(std::max(total > 0.0 ? of_truth / total : 0.0, SMALLEST_PROBABILITY));
      }
    }
  }
  if (calibration.scored_cells == 0) return calibration;
  // The best weight of a reading, the one nearest 1 on a tie.
  const auto best_of = [&](std::vector<double>& sums) {
    std::size_t best = 4;  // W = 1
    for (std::size_t w = 0; w < calibration.weights.size(); ++w) {
      // Turns the sums into means in place, so each vector may pass through here only once; the
      // report prints these means.
      sums[w] /= static_cast<double>(calibration.scored_cells);
      if (sums[w] > sums[best] + TIE) best = w;
    }
    // When soft data make no difference, all weights tie and this pass settles on 1. Of two tied
    // weights equally far from 1, the one already held stays.
    for (std::size_t w = 0; w < calibration.weights.size(); ++w) {
      if (std::abs(sums[w] - sums[best]) <= TIE &&
          std::abs(calibration.weights[w] - 1.0) < std::abs(calibration.weights[best] - 1.0)) {
        best = w;
      }
    }
    return best;
  };
  const std::size_t best_posterior = best_of(calibration.log_likelihoods);
  const std::size_t best_likelihood = best_of(calibration.likelihood_log_likelihoods);
  // With equal class shares the two readings are one; where they differ,
  // the few known cells of a sparse sample still tell a source that ignores
  // the shares (a rare class overstated wherever it is not the source's own).
  calibration.likelihoods = calibration.likelihood_log_likelihoods[best_likelihood] >
                            calibration.log_likelihoods[best_posterior] + TIE;
  const std::size_t best = calibration.likelihoods ? best_likelihood : best_posterior;
  calibration.weight = calibration.weights[best];
  // A fitted 1.5 gives 3, while a fitted 3 is held at 4, the largest weight tried.
  calibration.simulation_weight = std::min(4.0, 2.0 * calibration.weight);
  return calibration;
}

std::string soft_calibration_section(const SoftCalibration& calibration,
                                     const std::string& prefix) {
  std::string text = "soft data " + prefix + "01.TXT ...: " + std::to_string(calibration.cells) +
                     " known cells with soft data\n";
  if (calibration.cells == 0) {
    // The weight lists are empty in this case, so nothing further could be printed.
    return text + "  no known cell has soft data, so its weight cannot be fitted\n\n";
  }
  text += "  accuracy of its most probable class on the known cells  " +
          format("%.3f", calibration.accuracy) + "\n";
  text += "  Brier score on the known cells                          " +
          format("%.3f", calibration.brier) + "\n";
  text +=
      "  reliability: soft probability bin, (cell, class) pairs, mean probability, share "
      "that is the known class\n";
  for (const SoftReliabilityBin& bin : calibration.reliability) {
    char line[128];
    // The strings made by format live until the end of this statement, so their c_str() pointers
    // stay valid during the call. The cast makes the count match %lld on every platform.
    std::snprintf(line, sizeof line, "    %.1f-%.1f  %10lld  %8s  %8s\n", bin.low, bin.high,
                  static_cast<long long>(bin.count),
                  bin.count > 0 ? format("%.3f", bin.mean_probability).c_str() : "-",
                  bin.count > 0 ? format("%.3f", bin.observed_share).c_str() : "-");
    text += line;
  }
  // Accuracy, Brier score and reliability need no scored cell, so they are reported before this
  // exit.
  if (calibration.scored_cells == 0) {
    return text +
           "  no known cell has a usable distribution from the others: weight not fitted\n\n";
  }
  for (const bool as_likelihoods : {false, true}) {
    const std::vector<double>& sums =
        as_likelihoods ? calibration.likelihood_log_likelihoods : calibration.log_likelihoods;
    text += std::string("  weight W of ") + (as_likelihoods ? "s^W" : "(s / p)^W") +
            ", mean log-likelihood of the known classes over " +
            std::to_string(calibration.scored_cells) + " cells:\n   ";
    for (std::size_t w = 0; w < calibration.weights.size(); ++w) {
      text += format(" %.2f", calibration.weights[w]) + "=" + format("%.3f", sums[w]);
      // Breaks the 17 weights into rows of 6, 6 and 5.
      if (w % 6 == 5) text += "\n   ";
    }
    text += "\n";
  }
  // The printed options must follow the chosen reading, because the weight was fitted for that one
  // only. Two decimals show the weights exactly, as they are multiples of a quarter.
  text += std::string("  the soft probabilities predict best read as ") +
          (calibration.likelihoods ? "likelihoods of the source given the class (s^W)"
                                   : "probabilities of the class given the source ((s / p)^W)") +
          "\n  fitted weight " + format("%.2f", calibration.weight) +
          " on the known cells; a simulation, whose neighbours lie nearer, takes twice it:\n"
          "  catfield --soft-data " +
          prefix + (calibration.likelihoods ? " --soft-likelihood" : "") + " --soft-weight " +
          format("%.2f", calibration.simulation_weight) + "\n\n";
  return text;
}

}  // namespace catfield::estimate
