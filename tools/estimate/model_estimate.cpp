/*
 * Turns pair counts and class proportions into one transition table, stepping down to a bounded,
 * plainer or empirical model when a fit cannot be used. estimate_model builds the smoothed
 * empirical table first, then gets a plain chain from fit_chain, which the nugget fit needs as its
 * input. Rejected Markov and nugget fits leave a line in attempts, which the warnings quote. The
 * table is computed near the end from the surviving model, so any change to the fit must come
 * before that.
 */
#include "estimate/model_estimate.h"

#include <cmath>
#include <cstdio>
#include <utility>

#include "estimate/cross_validation.h"

namespace catfield::estimate {

namespace {

std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3g", value);
  return text;
}

// What went wrong with a fit that is not usable.
std::string fit_problem(const MarkovFit& fit) {
  // Rates are tested before convergence, so a fit that both ran away and stopped early is reported
  // by its rate. The leave rate is the negated diagonal: -0.2 there means 0.2 per cell.
  for (std::int32_t k = 1; k <= fit.class_count; ++k) {
    const double leave = -fit.rate(k, k);
    if (!std::isfinite(leave) || leave > MAX_LEAVE_RATE) {
      return "the leave rate of class " + std::to_string(k) + " ran away to " + number(leave) +
             " per cell";
    }
  }
  if (!fit.converged) {
    return "stopped unconverged after " + std::to_string(fit.iterations) + " iterations";
  }
  return "gave a degenerate table";
}

// Tests each entry alone; row sums are not checked, and an empty table passes.
bool table_is_finite(const TransitionEstimate& table) {
  for (const double value : table.values) {
    if (!std::isfinite(value) || value < 0.0) return false;
  }
  return true;
}

struct ChainAttempt {
  FitSettings settings;
  const char* name;
};

// The plain chain: the default start, then starts with rates ten times
// lower and higher, then the same with every rate kept within bounds.
MarkovFit fit_chain(const PairCounts& counts, const std::vector<double>& proportions,
                    ModelEstimate& estimate) {
  const ChainAttempt attempts[] = {
      {{1.0, false}, "the Markov fit"},
      {{0.1, false}, "the Markov fit from rates 10 times lower"},
      {{10.0, false}, "the Markov fit from rates 10 times higher"},
      {{1.0, true}, "the Markov fit with bounded rates"},
  };
  // Holds the earliest failed fit that has a rate matrix, so that the report can still show a
  // chain when all attempts fail.
  MarkovFit first;
  for (const ChainAttempt& attempt : attempts) {
    MarkovFit fit = fit_markov_chain(counts, proportions, attempt.settings);
    // The first fit to pass both tests ends the search, so the order of attempts is the order of
    // preference and bounded rates come last.
    if (fit_is_usable(fit) && table_is_finite(markov_transitions(fit, counts.max_lag))) {
      estimate.fit_usable = true;
      return fit;
    }
    estimate.attempts.push_back(std::string(attempt.name) + " " + fit_problem(fit));
    if (first.rate_matrix.empty()) first = fit;
  }
  estimate.fit_usable = false;
  return first;
}

}  // namespace

const char* model_name(ModelKind kind) {
  switch (kind) {
    case ModelKind::automatic:
      return "auto";
    case ModelKind::markov:
      return "markov";
    case ModelKind::nugget:
      return "nugget";
    case ModelKind::empirical:
      break;
  }
  return "empirical";
}

// The caller must resolve automatic to a concrete model beforehand, as run_estimate does; no
// branch here chooses one.
ModelEstimate estimate_model(ModelKind kind, const PairCounts& counts,
                             const std::vector<double>& proportions, bool shrink_rare) {
  ModelEstimate estimate;
  estimate.requested = kind;
  estimate.written = kind;
  estimate.empirical = smoothed_empirical_transitions(counts, proportions);
  for (const std::int32_t k : estimate.empirical.unestimated_classes) {
    estimate.warnings.push_back("class " + std::to_string(k) +
                                " has no pair of known cells within lag " +
                                std::to_string(counts.max_lag) +
                                ": its transitions cannot be estimated and its rows are the "
                                "class proportions");
    // Set even when the empirical table was requested, since some of its rows are not estimates;
    // run_estimate returns this flag.
    estimate.fallback = true;
  }

  if (kind == ModelKind::empirical && counts.class_count > AUTO_CHAIN_MAX_CLASSES) {
    estimate.fitted = false;
  } else {
    estimate.fit = fit_chain(counts, proportions, estimate);
  }
  if (kind == ModelKind::nugget && estimate.fit_usable) {
    // The nugget fit goes to a separate variable so that, if it is rejected, estimate.fit still
    // holds the usable plain chain.
    MarkovFit nugget = fit_nugget_chain(counts, proportions, estimate.fit);
    if (fit_is_usable(nugget) && table_is_finite(markov_transitions(nugget, counts.max_lag))) {
      estimate.fit = nugget;
    } else {
      estimate.attempts.push_back("the nugget fit " + fit_problem(nugget));
      estimate.warnings.push_back("the nugget fit " + fit_problem(nugget) +
                                  ": the table written is the plain Markov chain");
      estimate.written = ModelKind::markov;
      estimate.fallback = true;
    }
  }
  // An empirical request is exempt: its chain is only shown, so an unusable one changes nothing
  // written. Otherwise fit_chain has logged each failed attempt, so attempts.back() exists.
  if (kind != ModelKind::empirical && !estimate.fit_usable) {
    estimate.warnings.push_back("no Markov chain fit is usable (" + estimate.attempts.back() +
                                "): the table written is the smoothed empirical table");
    estimate.written = ModelKind::empirical;
    estimate.fallback = true;
  } else if (kind != ModelKind::empirical && estimate.fit.bounded) {
    estimate.warnings.push_back("the Markov fit from three starts gave no usable rates (" +
                                estimate.attempts.back() +
                                "): the table written is the fit with rates kept within bounds");
    estimate.fallback = true;
  }
  if (shrink_rare && estimate.written != ModelKind::empirical && estimate.fit_usable) {
    // shrink_rare_classes rewrites the rates in place, hence the copy. If the result is rejected,
    // both the fit and the empty shrink record stay as they were.
    MarkovFit drawn = estimate.fit;
    RareClassShrink shrink = shrink_rare_classes(drawn, counts);
    // Kept only when the drawn chain is still a usable one.
    if (fit_is_usable(drawn) && table_is_finite(markov_transitions(drawn, counts.max_lag))) {
      estimate.fit = std::move(drawn);
      estimate.shrink = std::move(shrink);
    }
  }
  // Chosen by the written model, not the requested one, so the fallbacks above take effect.
  estimate.table = estimate.written == ModelKind::empirical
                       ? estimate.empirical.table
                       : markov_transitions(estimate.fit, counts.max_lag);
  // A chain's rates out of a class without any pair are not learned from
  // data: its rows become the proportions, as in the empirical table.
  double proportion_total = 0.0;
  for (const double p : proportions) proportion_total += p;
  for (const std::int32_t k : estimate.empirical.unestimated_classes) {
    for (std::int32_t lag = 1; lag <= counts.max_lag; ++lag) {
      for (std::int32_t j = 1; j <= counts.class_count; ++j) {
        // Dividing by the total makes the row sum to 1 even if the proportions do not: 0.6 and 0.3
        // become 0.667 and 0.333.
        estimate.table.at(k, j, lag) =
            proportions[static_cast<std::size_t>(j - 1)] / proportion_total;
      }
    }
  }
  return estimate;
}

}  // namespace catfield::estimate
