// The report's charts as inline SVG: class proportions of every realization
// against their mean and the input marginals, transition probabilities
// reproduced by the realizations against the input table, and the colour bar
// of the probability maps.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "class_drift.h"
#include "class_styles.h"
#include "core/model_parameters.h"
#include "map_units.h"
#include "proportions_file.h"
#include "reference_check.h"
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
// dots, their mean as a solid line and the input marginal as a dashed line,
// in the class's colour and under its name. Realizations whose proportions
// are all zero (invalid ones) are left out. A class that `drift` marks as
// drifting gets a triangle at the end of its mean line and says so in the
// chart's legend.
ChartSvg proportion_chart_svg(const ProportionSummary& summary,
                              const std::vector<double>& marginals, const ClassStyles& styles,
                              const std::vector<ClassDrift>& drift);

// One panel per (from class, to class): lag across, probability 0 to 1 up;
// the input table T(i, j, h) and the probabilities reproduced by the
// realizations at lags 1..counts.max_lag, the panels named by their classes.
// With `units` the lags are given in map units beside cells.
ChartSvg transition_chart_svg(const TransitionCounts& counts, const TransitionTable& table,
                              const ClassStyles& styles, const MapUnits* units);

// `text` cut to at most `longest` characters (UTF-8 sequences kept whole),
// ending in an ellipsis when cut.
std::string shortened(const std::string& text, std::size_t longest);

// A horizontal viridis bar from `label`'s 0 to 1 with its ticks.
std::string colour_bar_svg(const std::string& label = "probability");

// Below a map `width` pixels wide of cells `metres_per_pixel` map units wide
// per pixel: a scale bar of a round length and an arrow to grid north.
std::string map_furniture_svg(std::int32_t width, double units_per_pixel, const MapUnits& units);

// The reliability diagram: mean forecast probability across, observed share
// up, a dot per bin with forecasts (its size by their number) and the
// diagonal of perfect calibration.
std::string reliability_svg(const std::vector<ReliabilityBin>& bins);

// Text with &, <, > and quotes escaped for HTML and SVG.
std::string escape_markup(const std::string& text);

// A number with `decimals` decimals, for labels and coordinates.
std::string format_number(double value, int decimals);

// A value read from a file, for the reader: four decimals, or four
// significant digits with an exponent when it is that large ("1e+308"), and
// "inf" or "nan" when it is not finite.
std::string format_value(double value);

}  // namespace catfield::report
