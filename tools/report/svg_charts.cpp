/*
 * Turns a run's numbers into SVG markup: the proportion chart, the grid of transition charts, the
 * reliability chart, and the colour bar and scale bar that go with maps. Each public builder sets
 * up Scale objects that map data to pixels, then appends shapes to a string stream through the
 * small text, line and axis helpers, so what is written later is painted on top. Free text passes
 * through escape_markup before it enters the markup. The proportion and transition charts also
 * return a list of the values that ChartRange had to move or drop, gathered while drawing, so the
 * list is complete only once the chart is built.
 */
#include "svg_charts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <sstream>

#include "palette.h"

namespace catfield::report {
namespace {

constexpr const char* AXIS_COLOUR = "#333333";
constexpr const char* GRID_COLOUR = "#e3e3e3";
// A whole attribute with its quotes, so it can be put into a tag as it stands.
constexpr const char* FONT = "font-family=\"sans-serif\"";

// A linear map from data values to pixel positions.
struct Scale {
  double data_low;
  double data_high;
  double pixel_low;
  double pixel_high;
  // SVG's y grows downwards, so vertical scales are given the bottom edge as pixel_low and the top
  // as pixel_high. With 0 to 0.4 mapped onto 328 to 16, the value 0.1 lands at 328 - 0.25 * 312 =
  // 250. A range of zero width gives pixel_low instead of dividing by zero.
  double operator()(double value) const {
    if (data_high == data_low) return pixel_low;
    return pixel_low + (value - data_low) / (data_high - data_low) * (pixel_high - pixel_low);
  }
};

// One decimal is finer than the eye can see and keeps the many coordinates of a page short.
std::string px(double value) {
  return format_number(value, 1);
}

// Here y is the baseline of the text, which is why callers add about 4 to centre a label on a
// mark. The content is escaped but `extra` is written as it is, so it must be well-formed
// attributes starting with a space.
void text(std::ostringstream& out, double x, double y, const std::string& content,
          const char* anchor = "middle", int size = 12, const std::string& extra = "") {
  out << "<text x=\"" << px(x) << "\" y=\"" << px(y) << "\" text-anchor=\"" << anchor
      << "\" font-size=\"" << size << "\" " << FONT << " fill=\"" << AXIS_COLOUR << "\"" << extra
      << ">" << escape_markup(content) << "</text>\n";
}

void line(std::ostringstream& out, double x1, double y1, double x2, double y2,
          const std::string& colour, double width, const std::string& extra = "") {
  out << "<line x1=\"" << px(x1) << "\" y1=\"" << px(y1) << "\" x2=\"" << px(x2) << "\" y2=\""
      << px(y2) << "\" stroke=\"" << colour << "\" stroke-width=\"" << px(width) << "\"" << extra
      << "/>\n";
}

// About `wanted` round tick values from low to high (steps of 1, 2 or 5).
std::vector<double> ticks(double low, double high, int wanted) {
  // The step is the first of 1, 2, 5 or 10 times a power of ten that is not below span / wanted,
  // so there are at most wanted + 1 ticks. From 0 to 0.4 with 6 wanted, the rough step is 0.067,
  // the magnitude 0.01, and the step chosen is 0.1: five ticks.
  const double span = high - low;
  // Written as a negation so that a NaN span also ends here, with a single tick, as an empty or
  // reversed range does.
  if (!(span > 0.0)) return {low};
  const double rough = span / wanted;
  const double magnitude = std::pow(10.0, std::floor(std::log10(rough)));
  double step = magnitude;
  for (const double factor : {1.0, 2.0, 5.0, 10.0}) {
    step = factor * magnitude;
    if (step >= rough) break;
  }
  std::vector<double> values;
  // The first tick is the first multiple of the step at or above `low`. The small tolerances keep
  // a tick that rounding has put just past either end, since repeated addition drifts by a few
  // last digits.
  for (double value = std::ceil(low / step - 1e-9) * step; value <= high + step * 1e-9;
       value += step) {
    // A sum that should be zero can come out as a tiny negative number, which would be printed as
    // -0.0.
    values.push_back(std::abs(value) < step * 1e-9 ? 0.0 : value);
  }
  return values;
}

// Gives the fewest decimals, from 1 to 4, that tell neighbouring ticks apart, judged from the
// first two only: a step of 0.1 needs 1, a step of 0.05 has -log10 = 1.3 and needs 2. Steps of 1
// or more need none, and a lone tick gets 2. The 1e-9 stops a step a hair below 0.1 from asking
// for a second decimal.
int decimals_for(const std::vector<double>& values) {
  if (values.size() < 2) return 2;
  const double step = values[1] - values[0];
  if (step >= 1.0) return 0;
  return std::clamp(static_cast<int>(std::ceil(-std::log10(step) - 1e-9)), 1, 4);
}

// Draws a grid line across the plot at each tick and then the axis itself, so the axis lies over
// the ends of the grid lines. Call it before the data is drawn, or the grid will cover the marks.
void vertical_axis(std::ostringstream& out, const Scale& y, double left, double right,
                   int wanted_ticks, bool labels) {
  const std::vector<double> values = ticks(y.data_low, y.data_high, wanted_ticks);
  const int decimals = decimals_for(values);
  for (const double value : values) {
    line(out, left, y(value), right, y(value), GRID_COLOUR, 1.0);
    if (labels) text(out, left - 5.0, y(value) + 4.0, format_number(value, decimals), "end", 11);
  }
  line(out, left, y.pixel_low, left, y.pixel_high, AXIS_COLOUR, 1.0);
}

// Takes its ticks from the caller and prints them without decimals, so fractional ones must be
// removed first: 1.5 and 2 would otherwise carry the same label.
void horizontal_axis(std::ostringstream& out, const Scale& x, double bottom,
                     const std::vector<double>& values, bool labels) {
  line(out, x.pixel_low, bottom, x.pixel_high, bottom, AXIS_COLOUR, 1.0);
  for (const double value : values) {
    line(out, x(value), bottom, x(value), bottom + 4.0, AXIS_COLOUR, 1.0);
    if (labels) text(out, x(value), bottom + 16.0, format_number(value, 0), "middle", 11);
  }
}

// An axis from 0 to 1 in steps of 0.2, labelled with one decimal.
void horizontal_axis_fractions(std::ostringstream& out, const Scale& x, double bottom) {
  line(out, x.pixel_low, bottom, x.pixel_high, bottom, AXIS_COLOUR, 1.0);
  for (int step = 0; step <= 5; ++step) {
    // Computed afresh from the integer step, so the last tick is exactly 1 and no rounding error
    // builds up.
    const double value = step / 5.0;
    line(out, x(value), bottom, x(value), bottom + 4.0, AXIS_COLOUR, 1.0);
    text(out, x(value), bottom + 16.0, format_number(value, 1), "middle", 11);
  }
}

// Keeps the values a chart draws within its range: a value outside it, or
// infinite, is drawn at the nearer edge, and a NaN is not drawn at all; each
// is noted under its label, so that no coordinate of the SVG is ever out of
// the chart or not a number.
class ChartRange {
 public:
  // Keeps a reference to the caller's list, so the list must outlive this object.
  explicit ChartRange(std::vector<std::string>& clipped) : clipped_(clipped) {}

  // The label is a callable, not a string, so that its text is put together only for the rare
  // value that needs a note, not for each point of the chart.
  template <typename Label>
  std::optional<double> operator()(double value, double low, double high, const Label& label) {
    // A NaN fails both comparisons and so falls through to the note; the test for NaN must come
    // before the choice of an edge, as `value < low` would be false and send it to the upper one.
    if (value >= low && value <= high) return value;
    clipped_.push_back(label() + " = " + format_value(value));
    if (std::isnan(value)) return std::nullopt;
    return value < low ? low : high;
  }

 private:
  std::vector<std::string>& clipped_;
};

// Also true for an empty list, so a row without proportions counts as all zero.
bool all_zero(const std::vector<double>& values) {
  return std::all_of(values.begin(), values.end(), [](double v) { return v == 0.0; });
}

}  // namespace

// Both kinds of quote are replaced too, so the result fits in an attribute value as well as
// between tags. Working byte by byte is fine for UTF-8, since no byte of a multi-byte character
// equals one of these five.
std::string escape_markup(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// The text is cut at 63 characters if the number is longer, so a value of unknown size should go
// through format_value instead.
std::string format_number(double value, int decimals) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  return buffer;
}

// Fixed notation with four decimals suits proportions, as in 0.2500, but would write a huge value
// as a long row of digits. From 1e9 up the general format is used, 2.5e12 becoming 2.5e+12, and it
// also spells out infinities and NaN.
std::string format_value(double value) {
  if (std::isfinite(value) && std::abs(value) < 1e9) return format_number(value, 4);
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.4g", value);
  return buffer;
}

// Cuts UTF-8 text to at most `longest` characters, the ellipsis included: at 5, "limestone"
// becomes "lime" and an ellipsis, while "limes" stays whole. A `longest` of 0 cuts nothing,
// because the count is already 1 when first compared.
std::string shortened(const std::string& text, std::size_t longest) {
  std::size_t characters = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    // Bytes of the form 10xxxxxx continue a character, so only the first byte of each is counted
    // and the cut never splits one.
    if ((static_cast<unsigned char>(text[at]) & 0xC0U) == 0x80U) continue;
    if (++characters == longest) {
      // Whole when the rest is this one character.
      std::size_t end = at + 1;
      while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0U) == 0x80U) ++end;
      if (end == text.size()) return text;
      return text.substr(0, at) + "\xE2\x80\xA6";  // an ellipsis
    }
  }
  return text;
}

// Fixes the proportion axis from all the values first, then draws one group per class: a dot for
// each realization, a solid line for the mean, a dashed line for the marginal. The class count
// comes from `styles`; the rows, means, marginals and drift may be shorter, so each is checked
// against the index before it is read.
ChartSvg proportion_chart_svg(const ProportionSummary& summary,
                              const std::vector<double>& marginals, const ClassStyles& styles,
                              const std::vector<ClassDrift>& drift) {
  const auto class_count = static_cast<std::int32_t>(styles.classes.size());
  constexpr double WIDTH = 760.0;
  constexpr double HEIGHT = 380.0;
  constexpr double LEFT = 64.0;
  constexpr double RIGHT = WIDTH - 190.0;
  constexpr double TOP = 16.0;
  constexpr double BOTTOM = HEIGHT - 52.0;

  // The proportion axis runs from 0 to a tenth above the largest value, at
  // most to 1; a NaN never compares above, and a value beyond 1 is clipped.
  double highest = 0.0;
  const auto raise = [&](double p) {
    if (p > highest) highest = std::min(p, 1.0);
  };
  for (const ProportionRow& row : summary.realizations) {
    for (const double p : row.proportions) raise(p);
  }
  for (const double p : summary.means) raise(p);
  for (const double p : marginals) raise(p);
  // Adding half a tenth before rounding up leaves some room above the highest mark: 0.33 gives 0.4
  // and 0.38 gives 0.5. When all values are zero the top is still 0.1, so the scale keeps a height
  // and the ticks a span.
  const double top_value = std::min(1.0, std::ceil(highest * 10.0 + 0.5) / 10.0);
  ChartSvg chart;
  ChartRange range(chart.clipped);

  // The axis ends at the number of the last row, not at the count of rows, so gaps in the
  // numbering stay visible. It relies on the rows being in ascending number; a larger number
  // earlier in the list would be drawn at the right edge and noted.
  const double realizations = static_cast<double>(std::max<std::int32_t>(
      1, summary.realizations.empty() ? 1 : summary.realizations.back().realization));
  // Half a unit of margin on each side keeps the first and last dots off the edges and puts a
  // single realization in the middle.
  const Scale x{0.5, realizations + 0.5, LEFT, RIGHT};
  const Scale y{0.0, top_value, BOTTOM, TOP};

  std::ostringstream out;
  out << "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"chart\" id=\"proportions-chart\" "
         "role=\"img\" width=\""
      << WIDTH << "\" height=\"" << HEIGHT << "\" viewBox=\"0 0 " << WIDTH << " " << HEIGHT
      << "\">\n<title>Class proportions of each realization, their mean and the input marginal "
         "proportions</title>\n";
  vertical_axis(out, y, LEFT, RIGHT, 6, true);
  std::vector<double> x_ticks = ticks(1.0, realizations, 10);
  // For a few realizations the tick step is a fraction: 4 of them give a step of 0.5, and 1.5, 2.5
  // and 3.5 are dropped here.
  x_ticks.erase(std::remove_if(x_ticks.begin(), x_ticks.end(),
                               [](double v) { return v != std::floor(v) || v < 1.0; }),
                x_ticks.end());
  horizontal_axis(out, x, BOTTOM, x_ticks, true);
  text(out, (LEFT + RIGHT) / 2.0, HEIGHT - 12.0, "realization (line number in proportions.txt)");
  // The rotation turns the text about its own anchor, so the point in `extra` must stay the same
  // as the x and y passed before it.
  text(out, 16.0, (TOP + BOTTOM) / 2.0, "proportion of study-area cells", "middle", 12,
       " transform=\"rotate(-90 16 " + px((TOP + BOTTOM) / 2.0) + ")\"");

  for (std::int32_t k = 1; k <= class_count; ++k) {
    const auto index = static_cast<std::size_t>(k - 1);
    const std::string colour = css_colour(styles.at(k).colour);
    const bool drifts = index < drift.size() && drift[index].drifts;
    out << "<g class=\"series\" data-class=\"" << k << "\""
        << (drifts ? " data-drifts=\"true\"" : "") << ">\n";
    for (const ProportionRow& row : summary.realizations) {
      // Rows of zeros only are left out, as their dots would pile up on the axis and look like
      // results.
      if (all_zero(row.proportions) || index >= row.proportions.size()) continue;
      const auto label = [&] {
        return "proportion of class " + std::to_string(k) + " in realization " +
               std::to_string(row.realization);
      };
      const auto at = range(static_cast<double>(row.realization), x.data_low, x.data_high, [&] {
        return "realization number of line " + std::to_string(row.realization);
      });
      const auto value = range(row.proportions[index], 0.0, top_value, label);
      if (!at || !value) continue;
      // The dot may sit at an edge, but its hover text gives the value as it was read.
      out << "<circle cx=\"" << px(x(*at)) << "\" cy=\"" << px(y(*value)) << "\" r=\"3\" fill=\""
          << colour << "\" fill-opacity=\"0.8\"><title>realization " << row.realization << ", "
          << escape_markup(styles.caption(k)) << ": " << format_value(row.proportions[index])
          << "</title></circle>\n";
    }
    if (index < summary.means.size()) {
      // The drift mark hangs on the mean line, so a NaN mean leaves out both.
      if (const auto mean = range(summary.means[index], 0.0, top_value, [&] {
            return "mean proportion of class " + std::to_string(k);
          })) {
        line(out, LEFT, y(*mean), RIGHT, y(*mean), colour, 2.0);
        if (drifts) {
          // A triangle at the line's end, pointing the way the class drifts.
          const double tip = drift[index].difference > 0.0 ? -7.0 : 7.0;
          // A class above its target gets a tip 7 pixels up, which is the smaller y, and any other
          // drifting class one 7 pixels down. The clamp keeps the tip inside the plot when the
          // mean lies close to its top or bottom.
          out << "<polygon class=\"drift-mark\" points=\"" << px(RIGHT - 12.0) << ","
              << px(y(*mean)) << " " << px(RIGHT) << "," << px(y(*mean)) << " " << px(RIGHT - 6.0)
              << "," << px(std::clamp(y(*mean) + tip, TOP, BOTTOM)) << "\" fill=\"" << colour
              << "\" stroke=\"" << AXIS_COLOUR << "\"><title>" << escape_markup(styles.caption(k))
              << " drifts: mean " << format_value(summary.means[index]) << " against a target of "
              << format_value(drift[index].target) << "</title></polygon>\n";
        }
      }
    }
    if (index < marginals.size()) {
      if (const auto marginal = range(marginals[index], 0.0, top_value, [&] {
            return "input marginal proportion of class " + std::to_string(k);
          })) {
        line(out, LEFT, y(*marginal), RIGHT, y(*marginal), colour, 2.0,
             " stroke-dasharray=\"7 4\" stroke-opacity=\"0.9\"");
      }
    }
    out << "</g>\n";
  }

  // Legend: the three kinds of mark, then the classes.
  const double legend_x = RIGHT + 18.0;
  double legend_y = TOP + 10.0;
  out << "<g class=\"chart-legend\">\n";
  out << "<circle cx=\"" << px(legend_x + 10.0) << "\" cy=\"" << px(legend_y)
      << "\" r=\"3\" fill=\"" << AXIS_COLOUR << "\"/>\n";
  text(out, legend_x + 26.0, legend_y + 4.0, "one realization", "start", 11);
  legend_y += 18.0;
  line(out, legend_x, legend_y, legend_x + 20.0, legend_y, AXIS_COLOUR, 2.0);
  text(out, legend_x + 26.0, legend_y + 4.0, "mean of valid ones", "start", 11);
  legend_y += 18.0;
  line(out, legend_x, legend_y, legend_x + 20.0, legend_y, AXIS_COLOUR, 2.0,
       " stroke-dasharray=\"7 4\"");
  text(out, legend_x + 26.0, legend_y + 4.0, "input marginal", "start", 11);
  legend_y += 26.0;
  for (std::int32_t k = 1; k <= class_count; ++k) {
    const auto index = static_cast<std::size_t>(k - 1);
    const bool drifts = index < drift.size() && drift[index].drifts;
    out << "<rect x=\"" << px(legend_x + 4.0) << "\" y=\"" << px(legend_y - 6.0)
        << "\" width=\"12\" height=\"12\" fill=\"" << css_colour(styles.at(k).colour) << "\"/>\n";
    // The suffix " (drifts)" is 9 characters long, so a name cut to 17 takes the same 26
    // characters of room as a name without it.
    text(out, legend_x + 26.0, legend_y + 4.0,
         shortened(styles.label(k), drifts ? 17 : 26) + (drifts ? " (drifts)" : ""), "start", 11,
         drifts ? " font-weight=\"bold\"" : "");
    legend_y += 18.0;
  }
  out << "</g>\n</svg>\n";
  chart.svg = out.str();
  return chart;
}

// Lays out one panel for each pair of classes, rows by the from class and columns by the to class,
// all on the same 0 to 1 scale so that they can be compared. Each panel shows the input table
// dashed in grey under the reproduced curve in the colour of its to class. `units` may be null,
// and distances are then left out.
ChartSvg transition_chart_svg(const TransitionCounts& counts, const TransitionTable& table,
                              const ClassStyles& styles, const MapUnits* units) {
  const std::int32_t k_count = counts.class_count;
  const std::int32_t lags = counts.max_lag;
  // Panels shrink as classes are added, to hold back the width of the page: 4 classes give panels
  // of 160 by 115.2 and a chart 92 + 4 * 174 + 10 = 798 pixels wide.
  const double panel_width = k_count <= 3 ? 210.0 : (k_count <= 6 ? 160.0 : 120.0);
  const double panel_height = panel_width * 0.72;
  // With many lags the lines carry the curve and every marker (with its
  // value on hover) would only swell the page: about 40 markers a panel.
  const std::int32_t marker_step = (lags + 39) / 40;
  constexpr double GAP = 14.0;
  constexpr double LEFT = 92.0;
  constexpr double TOP = 64.0;
  const double width = LEFT + k_count * (panel_width + GAP) + 10.0;
  const double height = TOP + k_count * (panel_height + GAP) + 44.0;
  ChartSvg chart;
  ChartRange range(chart.clipped);

  std::ostringstream out;
  out << "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"chart\" id=\"transition-chart\" "
         "role=\"img\" width=\""
      << px(width) << "\" height=\"" << px(height) << "\" viewBox=\"0 0 " << px(width) << " "
      << px(height)
      << "\">\n<title>Transition probabilities by lag: input table and reproduced by the "
         "realizations</title>\n";

  // Legend along the top.
  line(out, LEFT, 14.0, LEFT + 24.0, 14.0, "#777777", 1.5, " stroke-dasharray=\"5 3\"");
  out << "<rect x=\"" << px(LEFT + 9.0)
      << "\" y=\"11\" width=\"6\" height=\"6\" fill=\"white\" "
         "stroke=\"#777777\"/>\n";
  text(out, LEFT + 30.0, 18.0, "input table T(i, j, h)", "start", 11);
  line(out, LEFT + 190.0, 14.0, LEFT + 214.0, 14.0, AXIS_COLOUR, 2.0);
  out << "<circle cx=\"" << px(LEFT + 202.0) << "\" cy=\"14\" r=\"3\" fill=\"" << AXIS_COLOUR
      << "\"/>\n";
  text(out, LEFT + 220.0, 18.0, "reproduced by the realizations (colour of the to class j)",
       "start", 11);

  for (std::int32_t from = 1; from <= k_count; ++from) {
    const double panel_top = TOP + (from - 1) * (panel_height + GAP);
    // The class names of a row's and a column's panels, cut to the room they
    // have; each name in full on hover.
    out << "<g class=\"panel-label\"><title>from " << escape_markup(styles.caption(from))
        << "</title>\n";
    text(out, LEFT - 50.0, panel_top + panel_height / 2.0 - 4.0, "from", "middle", 12,
         " font-weight=\"bold\"");
    text(out, LEFT - 50.0, panel_top + panel_height / 2.0 + 12.0, shortened(styles.label(from), 13),
         "middle", 11);
    out << "</g>\n";
    for (std::int32_t to = 1; to <= k_count; ++to) {
      const double panel_left = LEFT + (to - 1) * (panel_width + GAP);
      if (from == 1) {
        out << "<g class=\"panel-label\"><title>to " << escape_markup(styles.caption(to))
            << "</title>\n";
        // Allows about 7 pixels a character: 30 characters on a panel of 210, 17 on one of 120.
        text(out, panel_left + panel_width / 2.0, TOP - 10.0,
             "to " + shortened(styles.label(to), static_cast<std::size_t>(panel_width / 7.0)),
             "middle", 12, " font-weight=\"bold\"");
        out << "</g>\n";
      }
      // A single lag would make the range 1 to 1 and push its marker to the left edge, so it gets
      // 0.5 to 1.5 and sits in the middle. The inset of 6 pixels keeps the markers at the first
      // and last lag inside the panel.
      const Scale x{lags > 1 ? 1.0 : 0.5, lags > 1 ? static_cast<double>(lags) : 1.5,
                    panel_left + 6.0, panel_left + panel_width - 6.0};
      const Scale y{0.0, 1.0, panel_top + panel_height, panel_top};
      out << "<g class=\"panel\" data-from=\"" << from << "\" data-to=\"" << to << "\">\n";
      // Value labels stand only at the first column and lag labels only under the last row, since
      // the panels share their axes.
      vertical_axis(out, y, panel_left, panel_left + panel_width, 4, to == 1);
      std::vector<double> lag_ticks = ticks(1.0, static_cast<double>(lags), 4);
      lag_ticks.erase(std::remove_if(lag_ticks.begin(), lag_ticks.end(),
                                     [](double v) { return v != std::floor(v) || v < 1.0; }),
                      lag_ticks.end());
      horizontal_axis(out, x, panel_top + panel_height, lag_ticks, from == k_count);

      std::string reproduced_points;
      const std::string colour = css_colour(styles.at(to).colour);
      // The input table as drawn: every probability within 0 to 1.
      std::vector<std::optional<double>> input(static_cast<std::size_t>(lags) + 1);
      // Each value goes through `range` once, here, and the line and the markers below both use
      // the result; asking again for the markers would list a clipped value twice. Entry 0 stays
      // empty so that the lag itself is the index.
      for (std::int32_t h = 1; h <= lags; ++h) {
        input[static_cast<std::size_t>(h)] = range(table.at(from, to, h), 0.0, 1.0, [&] {
          return "T(" + std::to_string(from) + ", " + std::to_string(to) + ", " +
                 std::to_string(h) + ")";
        });
      }
      std::string input_points;
      // Writes the stretch of line gathered so far and starts a new one. It is called at each
      // missing value, so that the line breaks there instead of bridging the gap, and once after
      // the loop, or the last stretch would be lost.
      const auto flush_input = [&]() {
        if (!input_points.empty()) {
          out << "<polyline fill=\"none\" stroke=\"#777777\" stroke-width=\"1.5\" "
                 "stroke-dasharray=\"5 3\" points=\""
              << input_points << "\"/>\n";
        }
        input_points.clear();
      };
      for (std::int32_t h = 1; h <= lags; ++h) {
        const auto& p = input[static_cast<std::size_t>(h)];
        if (!p) {
          flush_input();
          continue;
        }
        input_points += px(x(h)) + "," + px(y(*p)) + " ";
      }
      flush_input();
      // The step is lags / 40 rounded up: 40 lags mark each one, 100 lags mark every third, 34 in
      // all. With no lags the step is 0, but the loop body is then never entered.
      for (std::int32_t h = 1; h <= lags; h += marker_step) {
        const auto& p = input[static_cast<std::size_t>(h)];
        if (!p) continue;
        out << "<rect x=\"" << px(x(h) - 3.0) << "\" y=\"" << px(y(*p) - 3.0)
            << "\" width=\"6\" height=\"6\" fill=\"white\" stroke=\"#777777\"><title>input T("
            << from << ", " << to << ", " << h << ") = " << format_value(table.at(from, to, h))
            << "</title></rect>\n";
      }
      // A lag at which no pair starts in the from class leaves a gap.
      auto flush = [&]() {
        if (!reproduced_points.empty()) {
          out << "<polyline fill=\"none\" stroke=\"" << colour << "\" stroke-width=\"2\" points=\""
              << reproduced_points << "\"/>\n";
        }
        reproduced_points.clear();
      };
      for (std::int32_t h = 1; h <= lags; ++h) {
        // A NaN stands for a lag without a value and must be caught before it reaches px, which
        // would write "nan" into the points.
        const double p = counts.probability(from, to, h);
        if (std::isnan(p)) {
          flush();
          continue;
        }
        reproduced_points += px(x(h)) + "," + px(y(p)) + " ";
      }
      flush();
      for (std::int32_t h = 1; h <= lags; h += marker_step) {
        const double p = counts.probability(from, to, h);
        if (std::isnan(p)) continue;
        // The hover text gives the pair counts behind the probability, so a reader can tell a
        // value resting on a few pairs from one resting on many. With units, the lag in cells is
        // also given as a distance: lag 3 with a cell size of 25 is 75.
        out << "<circle cx=\"" << px(x(h)) << "\" cy=\"" << px(y(p)) << "\" r=\"2.5\" fill=\""
            << colour << "\"><title>reproduced at lag " << h
            << (units != nullptr
                    ? " (" + map_distance(static_cast<double>(h) * units->cell_size, *units) + ")"
                    : std::string())
            << ": " << format_number(p, 4) << " (" << counts.count(from, to, h) << " of "
            << counts.from_total(from, h) << " pairs)</title></circle>\n";
      }
      out << "</g>\n";
    }
  }
  const double bottom = TOP + k_count * (panel_height + GAP);
  text(out, LEFT + k_count * (panel_width + GAP) / 2.0, bottom + 26.0,
       units != nullptr
           ? "lag h (cells; one cell is " + map_distance(units->cell_size, *units) + ")"
           : std::string("lag h (cells)"));
  const double middle = TOP + k_count * (panel_height + GAP) / 2.0;
  text(out, 14.0, middle, "transition probability", "middle", 12,
       " transform=\"rotate(-90 14 " + px(middle) + ")\"");
  out << "</svg>\n";
  chart.svg = out.str();
  return chart;
}

// Draws the bar as a gradient with 21 stops, one for every 0.05, and lets the viewer blend the
// colours between them. The stops come from viridis_colour, so a change of that palette shows here
// without further work.
std::string colour_bar_svg(const std::string& label) {
  constexpr double WIDTH = 340.0;
  constexpr double LEFT = 20.0;
  constexpr double BAR = 300.0;
  std::ostringstream out;
  out << "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"colour-bar\" role=\"img\" width=\""
      << WIDTH << "\" height=\"52\" viewBox=\"0 0 " << WIDTH
      << " 52\">\n<title>Colour scale of the probability maps</title>\n"
         "<defs><linearGradient id=\"viridis\" x1=\"0\" x2=\"1\" y1=\"0\" y2=\"0\">\n";
  for (int step = 0; step <= 20; ++step) {
    const double p = step / 20.0;
    out << "<stop offset=\"" << format_number(p, 2) << "\" stop-color=\""
        << css_colour(viridis_colour(p)) << "\"/>\n";
  }
  // The rectangle finds its fill through the gradient's id, so the two names must change together.
  out << "</linearGradient></defs>\n<rect x=\"" << LEFT << "\" y=\"4\" width=\"" << BAR
      << "\" height=\"14\" fill=\"url(#viridis)\" stroke=\"" << AXIS_COLOUR << "\"/>\n";
  for (int step = 0; step <= 4; ++step) {
    const double p = step / 4.0;
    // The ticks fall at 20, 95, 170, 245 and 320; the 20 pixels left on either side hold the outer
    // halves of the first and last labels.
    const double x = LEFT + p * BAR;
    line(out, x, 18.0, x, 22.0, AXIS_COLOUR, 1.0);
    text(out, x, 34.0, format_number(p, 2), "middle", 11);
  }
  text(out, LEFT + BAR / 2.0, 48.0, label, "middle", 11);
  out << "</svg>\n";
  return out.str();
}

// Draws a scale bar and a north arrow to go with a map `width` pixels wide. A map narrower than
// 160 pixels still gets a strip of 160, so that the bar, its label and the arrow have room.
std::string map_furniture_svg(std::int32_t width, double units_per_pixel, const MapUnits& units) {
  const double shown_width = std::max(width, 160);
  constexpr double HEIGHT = 32.0;
  // The bar takes at most a third of the map, or 120 pixels on a narrow one.
  const double longest = std::max(shown_width / 3.0, 60.0) * units_per_pixel;
  // The limit in pixels is turned into map units before a length is chosen: a map of 900 pixels at
  // 10 units a pixel allows 300 * 10 = 3000. Below a width of 180 the floor of 60 pixels applies.
  const double length = scale_bar_length(longest);
  // The bar is drawn from the chosen length, not from the limit, so that it agrees with its label.
  // A cell size that is zero, negative or NaN gives a bar of no width instead of a division by
  // zero.
  const double bar = units_per_pixel > 0.0 ? length / units_per_pixel : 0.0;
  std::ostringstream out;
  out << "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"map-furniture\" role=\"img\" "
         "width=\""
      << px(shown_width) << "\" height=\"" << px(HEIGHT) << "\" viewBox=\"0 0 " << px(shown_width)
      << " " << px(HEIGHT) << "\" data-scale-length=\"" << map_number(length)
      << "\" data-scale-pixels=\"" << px(bar) << "\">\n<title>Scale bar of "
      << escape_markup(map_distance(length, units)) << " and north arrow</title>\n";
  // Two halves, dark and light, as on a printed map.
  out << "<rect x=\"4\" y=\"6\" width=\"" << px(bar / 2.0)
      << "\" height=\"6\" fill=\"#222222\" stroke=\"#222222\"/>\n<rect x=\"" << px(4.0 + bar / 2.0)
      << "\" y=\"6\" width=\"" << px(bar / 2.0)
      << "\" height=\"6\" fill=\"white\" stroke=\"#222222\"/>\n";
  text(out, 10.0 + bar, 13.0, map_distance(length, units), "start", 11);
  // North is up: the grid's rows run from north to south.
  const double arrow = shown_width - 14.0;
  out << "<polygon points=\"" << px(arrow) << ",2 " << px(arrow - 5.0) << ",16 " << px(arrow)
      << ",12 " << px(arrow + 5.0) << ",16\" fill=\"#222222\"/>\n";
  text(out, arrow, 30.0, "N", "middle", 11, " font-weight=\"bold\"");
  out << "</svg>\n";
  return out.str();
}

// Plots, for each bin of forecasts, the observed share against the mean forecast. The points are
// joined in the order given, so the bins should come in ascending forecast for the line to run
// from left to right.
std::string reliability_svg(const std::vector<ReliabilityBin>& bins) {
  constexpr double SIZE = 300.0;
  constexpr double LEFT = 56.0;
  constexpr double TOP = 14.0;
  constexpr double SIDE = 220.0;
  const Scale x{0.0, 1.0, LEFT, LEFT + SIDE};
  const Scale y{0.0, 1.0, TOP + SIDE, TOP};
  // Starts at 1 so that the division for the radius never has a zero below it.
  std::uint64_t most = 1;
  for (const ReliabilityBin& bin : bins) most = std::max(most, bin.forecasts);
  std::ostringstream out;
  out << "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"chart\" id=\"reliability-chart\" "
         "role=\"img\" width=\""
      << SIZE << "\" height=\"" << SIZE << "\" viewBox=\"0 0 " << SIZE << " " << SIZE
      << "\">\n<title>Reliability of the class probabilities against the reference</title>\n";
  vertical_axis(out, y, LEFT, LEFT + SIDE, 5, true);
  horizontal_axis_fractions(out, x, TOP + SIDE);
  // On this diagonal the observed share equals the forecast; a point above it belongs to a bin
  // whose classes turned up more often than forecast.
  line(out, x(0.0), y(0.0), x(1.0), y(1.0), "#777777", 1.5, " stroke-dasharray=\"5 3\"");
  std::string points;
  for (const ReliabilityBin& bin : bins) {
    // A bin without forecasts has no mean or share to plot, so both the line and the circles pass
    // over it.
    if (bin.forecasts == 0) continue;
    points += px(x(bin.mean_forecast)) + "," + px(y(bin.observed)) + " ";
  }
  if (!points.empty()) {
    out << "<polyline fill=\"none\" stroke=\"" << AXIS_COLOUR << "\" stroke-width=\"1.5\" points=\""
        << points << "\"/>\n";
  }
  for (const ReliabilityBin& bin : bins) {
    if (bin.forecasts == 0) continue;
    // The square root makes the growing part of the circle follow area instead of radius, so large
    // bins do not swamp the rest. With 400 forecasts in the fullest bin, one of 100 gets 2.5 + 4.5
    // * 0.5 = 4.75 pixels, and the fullest 7; the 2.5 keeps tiny bins visible.
    const double radius =
        2.5 + 4.5 * std::sqrt(static_cast<double>(bin.forecasts) / static_cast<double>(most));
    out << "<circle class=\"bin\" cx=\"" << px(x(bin.mean_forecast)) << "\" cy=\""
        << px(y(bin.observed)) << "\" r=\"" << px(radius) << "\" fill=\"#0072b2\"><title>forecasts "
        << format_number(bin.low, 1) << " to " << format_number(bin.high, 1) << ": "
        << bin.forecasts << ", mean " << format_number(bin.mean_forecast, 4) << ", observed "
        << format_number(bin.observed, 4) << "</title></circle>\n";
  }
  text(out, LEFT + SIDE / 2.0, SIZE - 24.0, "forecast probability (mean of the bin)", "middle", 11);
  text(out, 14.0, TOP + SIDE / 2.0, "observed share", "middle", 11,
       " transform=\"rotate(-90 14 " + px(TOP + SIDE / 2.0) + ")\"");
  out << "</svg>\n";
  return out.str();
}

}  // namespace catfield::report
