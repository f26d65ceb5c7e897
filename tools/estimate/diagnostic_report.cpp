/*
 * Builds the report as one string and returns it, printing nothing itself. format_report appends
 * the sections in a fixed order: heading, class table, warnings, cross-validation if there was
 * one, chain fit, empirical table, pair counts and transition probabilities. The helpers share no
 * state; they read the ReportInputs, or a part of it, and end their sections with a blank line.
 * sparse_class_warnings stands apart: its messages reach the report when they are passed in as
 * ReportInputs::warnings. Classes and lags count from 1, while the per-class vectors are indexed
 * from 0, hence the k - 1 throughout.
 */
#include "estimate/diagnostic_report.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

namespace catfield::estimate {

namespace {

// The attribute lets the compiler check the arguments of a call against its pattern. It sits on a
// separate declaration because GCC does not accept it in this place on a definition.
std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));

std::string format(const char* pattern, ...) {
  char buffer[256];
  va_list arguments;
  va_start(arguments, pattern);
  // vsnprintf returns the length the whole text would have, which may exceed what was stored. The
  // std::min below therefore limits the copy to the 255 characters the buffer holds before its
  // terminator. A negative result means an encoding error and gives an empty string.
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

// A class gets at most one message, and the cell count is tested first: 12 cells with 10 pairs are
// reported for the cells alone, 40 cells with 20 pairs for the pairs.
std::vector<std::string> sparse_class_warnings(const TrainingRaster& raster,
                                               const PairCounts& counts) {
  std::vector<std::string> warnings;
  // Capped at the largest lag counted, so that row_total is not asked for lags beyond it. With a
  // maximum lag of 3 the sum and the message both cover lags 1 to 3.
  const std::int32_t short_lags = std::min(SHORT_LAGS, counts.max_lag);
  for (std::int32_t k = 1; k <= raster.class_count; ++k) {
    const std::int64_t cells = raster.class_cells[static_cast<std::size_t>(k - 1)];
    if (cells == 0) continue;  // an absent class has a warning of its own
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
  // The radius closes the list, and the search drops it when it equals an earlier entry: radius 7
  // gives 1, 2, 5, 7, radius 5 gives 1, 2, 5, and radius 1 gives just 1.
  for (const std::int32_t lag : {1, 2, 5, 10, radius}) {
    if (lag <= radius && std::find(lags.begin(), lags.end(), lag) == lags.end()) {
      lags.push_back(lag);
    }
  }
  return lags;
}

namespace {

const char* model_description(ModelKind kind) {
  switch (kind) {
    case ModelKind::markov:
      return "markov (fitted chain)";
    case ModelKind::nugget:
      return "nugget (fitted chain with a nugget share per class)";
    case ModelKind::empirical:
      return "empirical (pooled, smoothed pair frequencies)";
    case ModelKind::automatic:
      break;
  }
  return "auto";
}

// Three model kinds meet here: options.model is what the user asked for, model.requested what the
// estimate set out to write, and model.written what the file holds. The first decides how the
// choice is explained, the other two whether a replacement is named.
std::string model_line(const ReportInputs& inputs) {
  const ModelEstimate& model = inputs.model;
  std::string text = "model      " + std::string(model_description(model.written));
  if (inputs.options.model == ModelKind::automatic &&
      inputs.raster.class_count > AUTO_CHAIN_MAX_CLASSES) {
    text += ", as --model auto gives for more than " + std::to_string(AUTO_CHAIN_MAX_CLASSES) +
            " classes";
  } else if (inputs.options.model == ModelKind::automatic) {
    text += ", chosen by cross-validation";
  }
  if (model.written != model.requested) {
    text += std::string(", in place of ") + model_name(model.requested) + " (fallback)";
  } else if (model.fallback) {
    // A fallback can also leave the kind unchanged, in which case there is no other model to name.
    text += " (fallback)";
  }
  return text + ", written to " + inputs.options.output + "\n";
}

std::string fit_section(const ReportInputs& inputs) {
  const ModelEstimate& model = inputs.model;
  const MarkovFit& fit = model.fit;
  const std::int32_t k_count = fit.class_count;
  std::string text;
  // Returns before the attempts and the rates are read, since there is no chain to describe.
  if (!model.fitted) {
    return "no chain fitted: the empirical table of more than " +
           std::to_string(AUTO_CHAIN_MAX_CLASSES) + " classes is written without one\n\n";
  }
  for (const std::string& attempt : model.attempts) text += "not used: " + attempt + "\n";
  // An empty nugget_shares marks a plain Markov chain; format_report uses the same test to decide
  // on its nugget column.
  text += format("%s fit: %s after %d iterations%s; divergence from the empirical rows %.6g\n",
                 fit.nugget_shares.empty() ? "Markov chain" : "Nugget chain",
                 fit.converged ? "converged" : "stopped unconverged", fit.iterations,
                 fit.bounded ? " with bounded rates" : "", fit.divergence);
  // The rates of an unusable fit are still printed below for diagnosis, so this line tells the
  // reader that the table does not come from them.
  if (!model.fit_usable) text += "(no usable fit: the table is not taken from it)\n";
  text += "rate matrix Q (per cell), from class down, to class across:\n";
  for (std::int32_t i = 1; i <= k_count; ++i) {
    for (std::int32_t j = 1; j <= k_count; ++j) text += format(" %11.6f", fit.rate(i, j));
    text += "\n";
  }
  text += "\n";
  return text;
}

std::string empirical_section(const ReportInputs& inputs) {
  const SmoothedEmpirical& empirical = inputs.model.empirical;
  // The casts make the arguments match %lld on platforms where int64_t is not long long. As an
  // example of the formula, with a PRIOR_PAIRS of 5, a row of 45 pairs with 6 to class j and p(j)
  // = 0.2 gives (6 + 1) / (45 + 5) = 0.14 instead of the raw 0.133.
  std::string text = format(
      "empirical table: each row from the pairs of its lag, or, with fewer than %lld there, of "
      "the lags around it until it has %lld;\nthen (pairs to class j + %g p(j)) / (pairs + %g), "
      "i.e. drawn towards the proportions with the weight of %g pairs\n",
      static_cast<long long>(MIN_ROW_PAIRS), static_cast<long long>(MIN_ROW_PAIRS), PRIOR_PAIRS,
      PRIOR_PAIRS, PRIOR_PAIRS);
  if (empirical.pooled.empty()) {
    text += "no row borrowed from other lags\n";
  } else {
    text += "rows that borrowed from other lags (from class: lag [lags used, pairs]):\n";
    // No class has number 0, so the first row opens a line. A new line starts whenever from_class
    // changes, which gives one line per class as long as the pooled rows come grouped by class.
    std::int32_t current = 0;
    for (const PooledRow& row : empirical.pooled) {
      if (row.from_class != current) {
        if (current != 0) text += "\n";
        current = row.from_class;
        text += format("  %d:", current);
      }
      // An entry such as 7 [5-9, 34] says that the row of lag 7 was estimated from the 34 pairs at
      // lags 5 to 9.
      text += format(" %d [%d-%d, %lld]", row.lag, row.first_lag, row.last_lag,
                     static_cast<long long>(row.pairs));
    }
    text += "\n";
  }
  for (const std::int32_t k : empirical.unestimated_classes) {
    text += format("class %d has no pair at any lag: its rows are the proportions\n", k);
  }
  text += "\n";
  return text;
}

std::string validation_section(const CrossValidation& validation) {
  std::string text =
      format("cross-validation: %d folds of the known cells at random, each held out in turn\n",
             CROSS_VALIDATION_FOLDS);
  text +=
      "model       pair log-likelihood  held-out pairs  cell accuracy  proportion shift  cells  "
      "failed  fallback folds\n";
  // The field widths here match the heading above column by column, so the two must be changed
  // together.
  for (const ModelScore& score : validation.scores) {
    text += format("%-10s  %19.4f  %14lld  %13.4f  %16.4f  %5lld  %6lld  %14d\n",
                   model_name(score.model), score.pair_log_likelihood,
                   static_cast<long long>(score.held_out_pairs), score.accuracy,
                   score.proportion_shift, static_cast<long long>(score.predicted_cells),
                   static_cast<long long>(score.failed_predictions), score.fallback_folds);
  }
  text +=
      std::string("chosen: ") + model_name(validation.chosen) + ", " + validation.reason + "\n\n";
  return text;
}

// The shares a simulation with the table tends to far from the known
// cells: the stationary distribution of the table's largest lag, found by
// repeated steps from the sample's shares. Empty for a table without rows.
std::vector<double> long_run_shares(const TransitionEstimate& table,
                                    const std::vector<double>& proportions) {
  const std::int32_t k_count = table.class_count;
  const std::int32_t lag = table.max_lag;
  // The size test also protects the copy below, which takes k_count values from proportions.
  if (k_count < 1 || lag < 1 || std::ssize(proportions) < k_count) return {};
  std::vector<double> shares(proportions.begin(), proportions.begin() + k_count);
  // A fixed number of steps, without a convergence test. With two classes that persist with
  // probability 0.8 and 0.6, shares of 0.5 and 0.5 become 0.6 and 0.4, then 0.64 and 0.36, and
  // settle at 2/3 and 1/3.
  for (int step = 0; step < 500; ++step) {
    std::vector<double> next(shares.size(), 0.0);
    for (std::int32_t i = 1; i <= k_count; ++i) {
      for (std::int32_t j = 1; j <= k_count; ++j) {
        next[static_cast<std::size_t>(j - 1)] +=
            shares[static_cast<std::size_t>(i - 1)] * table.at(i, j, lag);
      }
    }
    double total = 0.0;
    for (const double v : next) total += v;
    // Written as a negation so that a NaN total, from a table entry that is NaN, is caught as well
    // as zero. The caller then prints a dash in place of the share.
    if (!(total > 0.0)) return {};
    // Rescaling to a sum of 1 keeps small errors in the row sums from growing or shrinking the
    // shares over the 500 steps.
    for (double& v : next) v /= total;
    shares = next;
  }
  return shares;
}

}  // namespace

// class_cells, proportions and, for a nugget fit, nugget_shares are indexed by class without a
// size check, so they need an entry for the classes they are read for. The fitted lengths and the
// long-run shares may be shorter; a missing entry prints as a dash.
std::string format_report(const ReportInputs& inputs) {
  const TrainingRaster& raster = inputs.raster;
  const PairCounts& counts = inputs.counts;
  const std::int32_t k_count = raster.class_count;
  const std::int32_t radius = counts.max_lag;
  const std::vector<double> proportions = class_proportions(raster);
  const MarkovFit& fit = inputs.model.fit;
  const std::vector<double> lengths = mean_lengths(fit);
  const bool nugget = !fit.nugget_shares.empty();
  std::string text;

  text += "catfield-estimate report\n\n";
  text += "raster     " + inputs.options.input + ": " + std::to_string(raster.columns) +
          " columns x " + std::to_string(raster.rows) + " rows, " +
          std::to_string(raster.known_cells) + " known cells, " + std::to_string(k_count) +
          " classes\n";
  text += "direction  " + std::string(direction_name(inputs.options.direction)) + "\n";
  text += model_line(inputs);
  text +=
      "radius     " + std::to_string(radius) + " (lags 1 to " + std::to_string(radius) + ")\n\n";

  // The shares the table leads a simulation to, beside the sample's: the
  // realizations follow the former, and a difference drifts them.
  const std::vector<double> long_run = long_run_shares(inputs.model.table, proportions);
  text += std::string(
              "class  known cells  proportion  table's long-run share  fitted mean "
              "length (cells)") +
          (nugget ? "  nugget share" : "") + "\n";
  for (std::int32_t k = 1; k <= k_count; ++k) {
    const auto n = static_cast<std::size_t>(k - 1);
    // A dash means the fit gave no length for this class, and "unbounded" one that is not finite.
    // A class without known cells is shown as absent below, whatever the fit says.
    std::string length = n >= lengths.size()         ? std::string("-")
                         : std::isfinite(lengths[n]) ? format("%.3f", lengths[n])
                                                     : std::string("unbounded");
    if (raster.class_cells[n] == 0) length = "absent";
    // The temporary string behind c_str() lives until the end of the whole statement, so the
    // pointer is still valid while the outer call reads it.
    text +=
        format("%5d  %11lld  %10.6f  %22s  ", k, static_cast<long long>(raster.class_cells[n]),
               proportions[n], n < long_run.size() ? format("%.6f", long_run[n]).c_str() : "-") +
        length;
    if (nugget && raster.class_cells[n] > 0) {
      // The %*s with an empty string writes padding alone. The share starts 28 characters after
      // the start of the length, under its heading: a length of 12.345 takes 6 characters and is
      // followed by 22 spaces. A very long length still gets 2.
      text += format("%*s%.4f", std::max(2, 28 - static_cast<int>(length.size())), "",
                     fit.nugget_shares[n]);
    }
    text += "\n";
  }
  double widest = 0.0;
  std::int32_t widest_class = 0;
  for (std::size_t n = 0; n < long_run.size(); ++n) {
    // The strict comparison keeps the lowest class number on a tie. Without long-run shares the
    // loop does not run, and widest stays 0, below the threshold of the note.
    if (std::abs(long_run[n] - proportions[n]) > widest) {
      widest = std::abs(long_run[n] - proportions[n]);
      widest_class = static_cast<std::int32_t>(n) + 1;
    }
  }
  // An absolute difference of shares, not a relative one: 0.30 in the sample against 0.34 in the
  // long run passes the threshold, 0.30 against 0.315 does not.
  if (widest > 0.02) {
    text += format(
        "note: the table's long-run shares differ from the sample's by up to %.3f (class %d):\n"
        "      far from known cells a simulation follows the table, so its realizations drift\n"
        "      from the sample's shares; catfield warns of drift, and --proportion-control\n"
        "      holds the realizations to the marginal proportions.\n",
        widest, widest_class);
  }
  text += "\n";
  for (const std::string& warning : inputs.warnings) text += "warning: " + warning + "\n";
  if (!inputs.warnings.empty()) text += "\n";

  if (inputs.validation != nullptr) text += validation_section(*inputs.validation);
  text += fit_section(inputs);
  text += empirical_section(inputs);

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
  // The Fourier count yields values close to integers, which are then rounded. A gap far below 0.5
  // means the rounding found the right count; one near 0.5 would put the counts above in doubt.
  text += format("(largest round-off of the Fourier count before rounding: %.3g)\n\n",
                 counts.largest_rounding_gap);

  const std::vector<std::int32_t> lags = report_lags(radius);
  text +=
      "transition probabilities T(from, to, lag), empirical pair frequencies then the table "
      "written (- : no pair):\n";
  text += "         ";
  for (const std::int32_t lag : lags) {
    // Each lag takes 18 characters: two spaces and two probability_field values of 8. This heading
    // and the emp/table heading below keep to the same width.
    text += format(" %17s", ("lag " + std::to_string(lag)).c_str());
  }
  text += "\nfrom   to";
  for (std::size_t n = 0; n < lags.size(); ++n) text += "       emp   table";
  text += "\n";
  for (std::int32_t i = 1; i <= k_count; ++i) {
    for (std::int32_t j = 1; j <= k_count; ++j) {
      text += format("%4d %4d", i, j);
      for (const std::int32_t lag : lags) {
        text += "  " + probability_field(inputs.empirical.at(i, j, lag)) +
                probability_field(inputs.model.table.at(i, j, lag));
      }
      text += "\n";
    }
  }
  return text;
}

}  // namespace catfield::estimate
