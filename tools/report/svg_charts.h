// The report's charts as inline SVG: class proportions of every realization
// against their mean and the input marginals, transition probabilities
// reproduced by the realizations against the input table, and the colour bar
// of the probability maps.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/model_parameters.h"
#include "proportions_file.h"
#include "transition_counts.h"

namespace catfield::report {

// A chart and the values it could not draw where they lie: values outside
// its range, or not finite, are drawn at its edge (or left out when they are
// no number at all) and listed here, "T(1, 2, 3) = 1e+308", for the page to
// say so.
struct ChartSvg {
  std::string svg;
  std::vector<std::string> clipped;
};

// Realization number across, proportion up; per class the realizations as
// dots, their mean as a solid line and the input marginal as a dashed line.
// Realizations whose proportions are all zero (invalid ones) are left out.
ChartSvg proportion_chart_svg(const ProportionSummary& summary,
                              const std::vector<double>& marginals, std::int32_t class_count);

// One panel per (from class, to class): lag across, probability 0 to 1 up;
// the input table T(i, j, h) and the probabilities reproduced by the
// realizations at lags 1..counts.max_lag.
ChartSvg transition_chart_svg(const TransitionCounts& counts, const TransitionTable& table);

// A horizontal viridis bar from probability 0 to 1 with its ticks.
std::string colour_bar_svg();

// Text with &, <, > and quotes escaped for HTML and SVG.
std::string escape_markup(const std::string& text);

// A number with `decimals` decimals, for labels and coordinates.
std::string format_number(double value, int decimals);

// A value read from a file, for the reader: four decimals, or four
// significant digits with an exponent when it is that large ("1e+308"), and
// "inf" or "nan" when it is not finite.
std::string format_value(double value);

}  // namespace catfield::report
