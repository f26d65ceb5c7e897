#include "estimate/diagnostic_report.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

namespace catfield::estimate {

namespace {

std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));

std::string format(const char* pattern, ...) {
  char buffer[256];
  va_list arguments;
  va_start(arguments, pattern);
  const int length = std::vsnprintf(buffer, sizeof buffer, pattern, arguments);
  va_end(arguments);
  if (length < 0) return std::string();
  return std::string(buffer, std::min(static_cast<std::size_t>(length), sizeof buffer - 1));
}

std::string probability_field(double value) {
  return std::isnan(value) ? std::string("       -") : format(" %7.4f", value);
}

const char* direction_name(PairDirection direction) {
  switch (direction) {
    case PairDirection::rows:
      return "rows (pairs on the same raster row)";
    case PairDirection::columns:
      return "columns (pairs on the same raster column)";
    case PairDirection::all:
      break;
  }
  return "all";
}

}  // namespace

std::vector<std::string> sparse_class_warnings(const TrainingRaster& raster,
                                               const PairCounts& counts) {
  std::vector<std::string> warnings;
  const std::int32_t short_lags = std::min(SHORT_LAGS, counts.max_lag);
  for (std::int32_t k = 1; k <= raster.class_count; ++k) {
    const std::int64_t cells = raster.class_cells[static_cast<std::size_t>(k - 1)];
    std::int64_t pairs = 0;
    for (std::int32_t lag = 1; lag <= short_lags; ++lag) pairs += counts.row_total(k, lag);
    if (cells < FEW_CELLS) {
      warnings.push_back("class " + std::to_string(k) + " has only " + std::to_string(cells) +
                         " known cells: too few to trust its transitions");
    } else if (pairs < FEW_PAIRS) {
      warnings.push_back("class " + std::to_string(k) + " has only " + std::to_string(pairs) +
                         " pairs at lags 1 to " + std::to_string(short_lags) +
                         ": its short-lag transitions are poorly known");
    }
  }
  return warnings;
}

std::vector<std::int32_t> report_lags(std::int32_t radius) {
  std::vector<std::int32_t> lags;
  for (const std::int32_t lag : {1, 2, 5, 10, radius}) {
    if (lag <= radius && std::find(lags.begin(), lags.end(), lag) == lags.end()) {
      lags.push_back(lag);
    }
  }
  return lags;
}

std::string format_report(const ReportInputs& inputs) {
  const TrainingRaster& raster = inputs.raster;
  const PairCounts& counts = inputs.counts;
  const std::int32_t k_count = raster.class_count;
  const std::int32_t radius = counts.max_lag;
  const std::vector<double> proportions = class_proportions(raster);
  const std::vector<double> lengths = mean_lengths(inputs.fit);
  std::string text;

  text += "catfield-estimate report\n\n";
  text += "raster     " + inputs.options.input + ": " + std::to_string(raster.columns) +
          " columns x " + std::to_string(raster.rows) + " rows, " +
          std::to_string(raster.known_cells) + " known cells, " + std::to_string(k_count) +
          " classes\n";
  text += "direction  " + std::string(direction_name(inputs.options.direction)) + "\n";
  text += "model      " +
          std::string(inputs.options.model == ModelKind::markov ? "markov (fitted chain)"
                                                                : "empirical (pair frequencies)") +
          " written to " + inputs.options.output + "\n";
  text +=
      "radius     " + std::to_string(radius) + " (lags 1 to " + std::to_string(radius) + ")\n\n";

  text += "class  known cells  proportion  fitted mean length (cells)\n";
  for (std::int32_t k = 1; k <= k_count; ++k) {
    const auto n = static_cast<std::size_t>(k - 1);
    const std::string length =
        std::isfinite(lengths[n]) ? format("%.3f", lengths[n]) : std::string("unbounded");
    text += format("%5d  %11lld  %10.6f  ", k, static_cast<long long>(raster.class_cells[n]),
                   proportions[n]) +
            length + "\n";
  }
  text += "\n";
  for (const std::string& warning : inputs.warnings) text += "warning: " + warning + "\n";
  if (!inputs.warnings.empty()) text += "\n";

  text += format(
      "Markov chain fit: %s after %d iterations; divergence from the "
      "empirical rows %.6g\n",
      inputs.fit.converged ? "converged" : "stopped unconverged", inputs.fit.iterations,
      inputs.fit.divergence);
  text += "rate matrix Q (per cell), from class down, to class across:\n";
  for (std::int32_t i = 1; i <= k_count; ++i) {
    for (std::int32_t j = 1; j <= k_count; ++j) text += format(" %11.6f", inputs.fit.rate(i, j));
    text += "\n";
  }
  text += "\n";

  text += "pairs of known cells by lag (ordered pairs, by the class of the first cell):\n";
  text += "  lag        pairs";
  for (std::int32_t k = 1; k <= k_count; ++k) {
    text += format(" %11s", ("from " + std::to_string(k)).c_str());
  }
  text += "\n";
  for (std::int32_t lag = 1; lag <= radius; ++lag) {
    text += format("%5d %12lld", lag, static_cast<long long>(counts.lag_total(lag)));
    for (std::int32_t k = 1; k <= k_count; ++k) {
      text += format(" %11lld", static_cast<long long>(counts.row_total(k, lag)));
    }
    text += "\n";
  }
  text += format("(largest round-off of the Fourier count before rounding: %.3g)\n\n",
                 counts.largest_rounding_gap);

  const std::vector<std::int32_t> lags = report_lags(radius);
  text += "transition probabilities T(from, to, lag), empirical then fitted (- : no pair):\n";
  text += "         ";
  for (const std::int32_t lag : lags) {
    text += format(" %17s", ("lag " + std::to_string(lag)).c_str());
  }
  text += "\nfrom   to";
  for (std::size_t n = 0; n < lags.size(); ++n) text += "       emp     fit";
  text += "\n";
  for (std::int32_t i = 1; i <= k_count; ++i) {
    for (std::int32_t j = 1; j <= k_count; ++j) {
      text += format("%4d %4d", i, j);
      for (const std::int32_t lag : lags) {
        text += "  " + probability_field(inputs.empirical.at(i, j, lag)) +
                probability_field(inputs.fitted.at(i, j, lag));
      }
      text += "\n";
    }
  }
  return text;
}

}  // namespace catfield::estimate
