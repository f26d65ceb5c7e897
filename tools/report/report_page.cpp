/*
 * Turns a run held in memory into the report's files: report.html and the PNG maps it shows. The
 * maps come first: rasters become images, and a record with file name, caption and size is kept
 * for each. The HTML is then written section by section from those records, the run's data and the
 * chart functions, so a map must be added before the page is built. One enlargement or reduction,
 * chosen at the start, serves all the maps. Nothing is written to disk here: the caller gets names
 * and bytes, with the page first.
 */
#include "report_page.h"

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <system_error>

#include "core/generator_seed.h"
#include "output/text_format.h"
#include "png_image.h"
#include "svg_charts.h"

namespace catfield::report {
namespace {

namespace fs = std::filesystem;

// What the page needs to show one map; the image bytes are kept apart. Width and height are those
// of the PNG itself, in pixels and after scaling or reducing, and go into the img tag unchanged.
struct MapFigure {
  std::string file;
  std::string caption;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::string furniture;  // the scale bar and north arrow below the map, when placed
};

// A note as HTML, its command-line options set as code that never breaks at
// their hyphens.
std::string mark_options(const std::string& note) {
  // Escaping has to come before the tags go in, or the tags themselves would be escaped and show
  // as text.
  std::string html = escape_markup(note);
  // No option in this list is a substring of another ("--no-probability-files" has a single hyphen
  // before "probability"), so a later pass never marks text inside a tag set by an earlier one. A
  // new option must keep to that.
  for (const std::string option : {"--realization", "--probability", "--no-realization-files",
                                   "--no-probability-files", "--legend"}) {
    const std::string marked = "<code class=\"option\">" + option + "</code>";
    // The marked text contains the option itself, so the search goes on behind the whole
    // insertion; starting again at the same place would find the same option without end.
    for (std::size_t at = html.find(option); at != std::string::npos;
         at = html.find(option, at + marked.size())) {
      html.replace(at, option.size(), marked);
    }
  }
  return html;
}

// Says, below a chart, which values it drew at its edge, naming the first
// few; a chart that drew every value where it lies gets no note.
void clipped_note(std::ostringstream& out, const ChartSvg& chart, const std::string& range) {
  // An empty list writes nothing at all, so callers can call this after a chart without checking
  // first.
  if (chart.clipped.empty()) return;
  constexpr std::size_t NAMED = 8;
  std::string named;
  for (std::size_t i = 0; i < chart.clipped.size() && i < NAMED; ++i) {
    named += (i == 0 ? "" : "; ") + chart.clipped[i];
  }
  // With 11 clipped values the first 8 are named and the text ends in "; and 3 more"; with exactly
  // 8 nothing is added.
  if (chart.clipped.size() > NAMED) {
    named += "; and " + std::to_string(chart.clipped.size() - NAMED) + " more";
  }
  // The count is of all the clipped values, not just the named ones. The names and the range are
  // plain text up to here and are escaped once, as they are written.
  out << "<p class=\"clipped\">" << chart.clipped.size()
      << (chart.clipped.size() == 1 ? " value lies" : " values lie") << " outside the chart ("
      << escape_markup(range)
      << ") or is not a finite number: drawn at the chart's edge, or left out when it is no "
         "number at all: "
      << escape_markup(named) << ".</p>\n";
}

// "+0.0350" or "-0.0200": a difference with its sign.
std::string signed_value(double value) {
  // Only a value above zero gets a sign here: a negative one brings its own minus from
  // format_value, and zero stays bare.
  std::string text(value > 0.0 ? "+" : "");
  text.append(format_value(value));
  return text;
}

// Collects the maps, then writes the page around them. It is meant for one call of build(): the
// figure lists are only ever appended to and the images are moved out, so a second call would list
// the maps twice.
class ReportBuilder {
 public:
  // Settles the scale and the reduction before any map is drawn, since images, captions and scale
  // bars all depend on them.
  ReportBuilder(const RunReport& run, const ReportOptions& options)
      : run_(run), colours_(run.styles.colours()) {
    const SimulationParameters& p = run.inputs->parameters;
    // A scale of 0 or less in the options means that none was chosen, and one is then derived from
    // the grid's size.
    scale_ = options.scale > 0 ? options.scale : automatic_scale(p.grid_columns, p.grid_rows, 300);
    // A map wider than a screen is shown reduced, and says so.
    reduction_ =
        display_reduction(std::max(p.grid_columns, run.inputs->sample_columns),
                          std::max(p.grid_rows, run.inputs->sample_rows), LARGEST_MAP_PIXELS);
    // Enlarging and reducing exclude each other, so a requested scale of 4 is dropped for a run
    // that has to be reduced. Other code relies on this: where reduction_ is above 1, scale_ is 1.
    if (reduction_ > 1) scale_ = 1;
  }

  // Puts the page in front with empty bytes and fills it in last. add_maps() must run before
  // page(), which reads the figure lists that it fills.
  std::vector<ReportFile> build() {
    std::vector<ReportFile> files{{"report.html", ""}};
    add_maps();
    // The image bytes can be moved away before page() runs, because the page refers to images by
    // file name and size and never reads images_.
    for (ReportFile& image : images_) files.push_back(std::move(image));
    files.front().bytes = page();
    return files;
  }

 private:
  // The scale bar and north arrow of a map `width` pixels wide, for a run
  // that knows its map units.
  std::string furniture(std::int32_t width) const {
    if (!run_.units) return "";
    // Ground distance covered by one pixel of the final PNG. Cells of 30 units drawn at scale 4
    // give 30 * 1 / 4 = 7.5 units per pixel; the same cells reduced 1:3 give 30 * 3 / 1 = 90.
    const double units_per_pixel =
        run_.units->cell_size * static_cast<double>(reduction_) / static_cast<double>(scale_);
    return map_furniture_svg(width, units_per_pixel, *run_.units);
  }

  // Takes an image with one pixel per cell, brings it to display size, stores its PNG and returns
  // the record for the page. `known_cells` is passed for the sample map alone and asks for marks
  // on the known cells.
  MapFigure add_image(const std::string& file, const std::string& caption, const RgbaImage& cells,
                      const tools::IntegerRaster* known_cells = nullptr) {
    if (reduction_ > 1) {
      RgbaImage reduced = reduce_nearest(cells, reduction_);
      // The marks are set after reducing and from the full raster: reducing keeps one cell of
      // every block, so a lone known cell would mostly be lost with the cells left out.
      if (known_cells != nullptr) {
        mark_known_cells(reduced, *known_cells, colours_, 1, reduction_);
      }
      images_.push_back({file, encode_png(reduced)});
      const std::string factor = std::to_string(reduction_);
      // The caption states the reduction, and the scale bar is made for the reduced width, so that
      // both agree with the picture shown.
      return {file,
              caption + " (reduced 1:" + factor + " for display: one cell of every " + factor +
                  " x " + factor + ")",
              reduced.width, reduced.height, furniture(reduced.width)};
    }
    // Here too the marks come after the scaling, as their size is a matter of final pixels and not
    // of cells.
    RgbaImage scaled = scale_nearest(cells, scale_);
    if (known_cells != nullptr) mark_known_cells(scaled, *known_cells, colours_, scale_);
    images_.push_back({file, encode_png(scaled)});
    return {file, caption, scaled.width, scaled.height, furniture(scaled.width)};
  }

  // Adds the maps in the order in which the page shows them. A raster the run does not have is
  // skipped, so the page has to cope with any of them missing.
  void add_maps() {
    tools::IntegerRaster sample;
    sample.header.columns = run_.inputs->sample_columns;
    sample.header.rows = run_.inputs->sample_rows;
    // Grid positions count from 1. Rows form the outer loop, which fills the cells row by row from
    // the top.
    for (std::int32_t row = 1; row <= sample.header.rows; ++row) {
      for (std::int32_t column = 1; column <= sample.header.columns; ++column) {
        const std::int32_t code = run_.inputs->sample_grid.at(column, row);
        // No-data becomes an empty cell while other codes, 0 among them, are kept as they are, so
        // that "outside the study area" and "unknown" can be told apart when drawn.
        sample.cells.push_back(code == NODATA_VALUE ? std::nullopt
                                                    : std::optional<std::int32_t>(code));
      }
    }
    if (sample.header.columns > 0 && sample.header.rows > 0) {
      // The reduced case has to be tested first: scale_ is 1 there too, so the second test could
      // not tell a reduced map from one drawn at scale 1.
      const std::string caption =
          reduction_ > 1
              ? "SAMPLES.TXT: the known cells, each marked as a square with a dark rim so "
                "that single cells show, and every block of cells that holds one shown in a "
                "known cell's class (white: unknown)"
          : scale_ < KNOWN_CELL_MARK
              ? "SAMPLES.TXT: the known cells, each marked as a square with a dark rim so "
                "that single cells show (white: unknown)"
              : "SAMPLES.TXT: the known cells (white: unknown)";
      class_maps_.push_back(
          add_image("sample.png", caption, class_map_image(sample, colours_), &sample));
    }
    // Image files are numbered by position among the shown realizations, not after the
    // realization's own name, which appears in the caption.
    int number = 0;
    for (const auto& realization : run_.shown_realizations) {
      ++number;
      class_maps_.push_back(add_image("realization-" + std::to_string(number) + ".png",
                                      realization.name + ": realization",
                                      class_map_image(realization.raster, colours_)));
    }
    if (run_.most_probable) {
      // The mask goes along because the raster's codes are drawn together with the kind of each
      // cell; the realizations above are drawn from their codes alone.
      class_maps_.push_back(
          add_image("most-probable.png", "OPCON.TXT: the most probable class",
                    most_probable_image(run_.most_probable->raster, run_.mask, colours_)));
    }
    if (run_.kriged_class) {
      class_maps_.push_back(
          add_image("kriged.png", "KRIGED.TXT: the most probable class of the kriged map",
                    most_probable_image(run_.kriged_class->raster, run_.mask, colours_)));
    }
    if (run_.max_probability) {
      // This map must stay the first one added to probability_maps_: page() counts on it when it
      // places the uncertainty map.
      probability_maps_.push_back(
          add_image("max-probability.png", "maxprob.TXT: probability of the most probable class",
                    probability_image(run_.max_probability->raster, run_.mask)));
    }
    if (run_.kriged_max_probability) {
      probability_maps_.push_back(
          add_image("kriged-max-probability.png",
                    "KRIGEDMAX.TXT: probability of the most probable class of the kriged map",
                    probability_image(run_.kriged_max_probability->raster, run_.mask)));
    }
    number = 0;
    // The position in the list serves both as the file's number and as the class number for the
    // caption, so the list must hold the classes in order from 1 without gaps.
    for (const auto& probability : run_.class_probabilities) {
      ++number;
      probability_maps_.push_back(
          add_image("probability-class-" + std::to_string(number) + ".png",
                    probability.name + ": probability of " + run_.styles.caption(number),
                    probability_image(probability.raster, run_.mask)));
    }
    if (!run_.class_probabilities.empty()) {
      // Pointers suffice, since the rasters belong to the run, which is not changed while the
      // report is built.
      std::vector<const tools::RealRaster*> rasters;
      for (const auto& probability : run_.class_probabilities)
        rasters.push_back(&probability.raster);
      // Kept apart from probability_maps_ because its place on the page is near the front, though
      // it can be made only once all the class probabilities are at hand. With four classes at
      // 0.25 each the entropy is ln 4, which the division by ln 4 turns into 1.
      uncertainty_map_ =
          add_image("uncertainty.png",
                    "Uncertainty: the entropy of the class probabilities over ln " +
                        std::to_string(rasters.size()) +
                        " (0: one class is certain, 1: every class is equally likely)",
                    probability_image(entropy_raster(rasters), run_.mask));
    }
  }

  // The furniture goes out unescaped because it is SVG markup already; file names and captions are
  // plain text and are escaped, also inside the attributes.
  static void figures(std::ostringstream& out, const std::vector<MapFigure>& maps) {
    out << "<div class=\"maps\">\n";
    for (const MapFigure& map : maps) {
      out << "<figure><img class=\"map\" src=\"" << escape_markup(map.file) << "\" width=\""
          << map.width << "\" height=\"" << map.height << "\" alt=\"" << escape_markup(map.caption)
          << "\">" << (map.furniture.empty() ? "" : "<br>") << map.furniture << "<figcaption>"
          << escape_markup(map.caption) << "</figcaption></figure>\n";
    }
    out << "</div>\n";
  }

  // "150 m" for a distance in cells, when the run knows its units.
  std::string in_map_units(double cells) const {
    // The empty text for a run without units means that callers must check run_.units themselves
    // before they put brackets or words around the result.
    if (!run_.units) return "";
    return map_distance(cells * run_.units->cell_size, *run_.units);
  }

  void parameters_table(std::ostringstream& out) const {
    const RunInputs& inputs = *run_.inputs;
    const SimulationParameters& p = inputs.parameters;
    // Escapes both the name and the value, so the rows below pass plain text and must not pass
    // markup.
    const auto row = [&](const std::string& name, const std::string& value) {
      out << "<tr><th scope=\"row\">" << escape_markup(name) << "</th><td>" << escape_markup(value)
          << "</td></tr>\n";
    };
    out << "<table class=\"parameters\">\n";
    row("classes", std::to_string(p.class_count));
    const std::int32_t start = usable_seed(p.seed);
    // This case comes before the comparison with `start`, which says nothing about a run whose
    // generator takes the seed unchanged.
    if (run_.pcg64_run) {
      row("seed", std::to_string(p.seed) + " (taken as it is by --generator pcg64)");
    } else if (start != p.seed) {
      row("seed", std::to_string(p.seed) + " (the generator starts from " + std::to_string(start) +
                      ", the seed modulo " + std::to_string(GENERATOR_MODULUS) + ")");
    } else {
      row("seed", std::to_string(p.seed));
    }
    row("realizations asked for", std::to_string(p.realization_count));
    row("beyond the classic method",
        run_.run_options ? *run_.run_options + " (RUNOPTIONS.TXT)" : std::string("nothing"));
    if (run_.proportions) {
      row("valid realizations (proportions.txt)",
          std::to_string(run_.proportions->valid_realizations));
    }
    if (run_.units) {
      const MapUnits& units = *run_.units;
      row("coordinate reference system",
          units.crs_name.empty()
              ? std::string("none known (GEOREFERENCE.json names none)")
              : units.crs_name + (units.crs_code.empty() ? std::string(" (no code)")
                                                         : " (" + units.crs_code + ")"));
      row("output grid", std::to_string(p.grid_columns) + " columns x " +
                             std::to_string(p.grid_rows) + " rows of " +
                             map_distance(units.cell_size, units) + " (GEOREFERENCE.json)");
      // The georeference gives the top left corner, and rows run downwards, so the bottom is found
      // by subtracting: a top at 5000 with 100 rows of 30 units gives 5000 - 3000 = 2000.
      const double x_right = units.x_left + units.cell_size * p.grid_columns;
      const double y_bottom = units.y_top - units.cell_size * p.grid_rows;
      row("extent", "x " + map_number(units.x_left) + " to " + map_number(x_right) + ", y " +
                        map_number(y_bottom) + " to " + map_number(units.y_top) + " (" +
                        units.unit + ")");
    } else {
      row("output grid", std::to_string(p.grid_columns) + " columns x " +
                             std::to_string(p.grid_rows) + " rows of " +
                             std::to_string(RASTER_CELL_SIZE) +
                             " units (the text rasters' cell size; no GEOREFERENCE.json places "
                             "the grid)");
    }
    row("sample raster", std::to_string(inputs.sample_columns) + " columns x " +
                             std::to_string(inputs.sample_rows) + " rows, " +
                             format_number(static_cast<double>(inputs.study_area_cell_count), 0) +
                             " cells in the study area");
    row("search radius", std::to_string(p.search_radius) + " cells" +
                             (run_.units ? " (" + in_map_units(p.search_radius) + ")" : ""));
    row("lag blocks in the table", std::to_string(p.lag_count));
    out << "</table>\n";
  }

  // "class 3 Forest (code 10)", "class 3 Forest" or "class 3".
  std::string legend_label(std::int32_t k) const {
    // `k` counts from 1. The class name is escaped here, so the finished label is HTML and
    // legend() writes it without escaping it again.
    const ClassStyle& style = run_.styles.at(k);
    std::string label = "class " + std::to_string(k);
    if (!style.name.empty()) label.append(" ").append(escape_markup(style.name));
    if (style.source_code) {
      label.append(" (code ").append(std::to_string(*style.source_code)).append(")");
    }
    return label;
  }

  // Lists all K classes, whether or not a map shows them, followed by the colours that stand for
  // no class.
  void legend(std::ostringstream& out) const {
    const SimulationParameters& p = run_.inputs->parameters;
    out << "<ul id=\"legend\" class=\"legend\">\n";
    for (std::int32_t k = 1; k <= p.class_count; ++k) {
      out << "<li class=\"legend-entry\" data-class=\"" << k
          << "\"><span class=\"swatch\" style=\"background:" << css_colour(run_.styles.at(k).colour)
          << "\"></span>" << legend_label(k) << " <span class=\"note\">(input marginal "
          << format_value(p.marginal_proportions[static_cast<std::size_t>(k - 1)])
          << ")</span></li>\n";
    }
    out << "<li class=\"legend-other\"><span class=\"swatch\" style=\"background:"
        << OUTSIDE_BACKGROUND << "\"></span>outside the study area (no data; transparent in the "
        << "PNG files)</li>\n"
        << "<li class=\"legend-other\"><span class=\"swatch\" style=\"background:"
        << css_colour(NOT_SIMULATED_COLOUR)
        << "\"></span>no class: unknown in the sample raster, or beyond it and never "
           "simulated</li>\n";
    // A failed draw carries the code K + 1, so 6 in a run of 5 classes. The entry appears only
    // when the run has invalid realizations.
    if (!run_.invalid_realization_names.empty()) {
      out << "<li class=\"legend-other\"><span class=\"swatch\" style=\"background:"
          << css_colour(FAILED_COLOUR) << "\"></span>failed draw (code " << p.class_count + 1
          << ")</li>\n";
    }
    out << "</ul>\n";
  }

  // Needs run_.proportions to be set, which page() checks before the call, and an entry in `drift`
  // for each of the K classes.
  void proportion_table(std::ostringstream& out, const std::vector<ClassDrift>& drift) const {
    const SimulationParameters& p = run_.inputs->parameters;
    out << "<table class=\"numbers\" id=\"proportions-table\"><tr><th>class</th><th>name</th>"
           "<th>input marginal</th><th>target share</th>"
           "<th>mean of the valid realizations</th><th>difference</th><th>drift</th></tr>\n";
    for (std::int32_t k = 1; k <= p.class_count; ++k) {
      const auto index = static_cast<std::size_t>(k - 1);
      // The list of means may be shorter than the class list; a class without a mean gets "-" for
      // both the mean and the difference.
      const bool has_mean = index < run_.proportions->means.size();
      const ClassDrift& entry = drift[index];
      // The marginal comes from PARAMETERS.TXT and the target from the drift entry; the two
      // columns can differ when the run held its own proportion targets.
      out << "<tr data-class=\"" << k << "\"" << (entry.drifts ? " class=\"drifts\"" : "")
          << "><td>" << k << "</td><td>" << escape_markup(run_.styles.at(k).name) << "</td><td>"
          << format_value(p.marginal_proportions[index]) << "</td><td>"
          << format_value(entry.target) << "</td><td>"
          << (has_mean ? format_value(run_.proportions->means[index]) : std::string("-"))
          << "</td><td>" << (has_mean ? signed_value(entry.difference) : std::string("-"))
          << "</td><td>" << (entry.drifts ? "drifts" : "") << "</td></tr>\n";
    }
    out << "</table>\n";
  }

  // Starts by closing the section that is open on the page and leaves its own open, also on the
  // early return. The caller must therefore have a section open and close one afterwards.
  void reference_section(std::ostringstream& out) const {
    const ReferenceMap& reference = *run_.reference;
    const std::int32_t k_count = run_.inputs->parameters.class_count;
    out << "</section>\n<section id=\"validation\">\n<h2>Check against "
        << escape_markup(reference.name) << "</h2>\n";
    if (!run_.most_probable) {
      out << "<p>OPCON.TXT is missing: there is no most probable map to check.</p>\n";
      return;
    }
    // Known cells match by construction, so only the cells the run drew are
    // compared.
    const tools::IntegerRaster& mapped_raster = run_.most_probable->raster;
    // `mapped`, `compared`, the reference's classes and the probability cells are matched by
    // position, so all must run row by row from the top over the same grid.
    std::vector<std::int32_t> mapped;
    std::vector<bool> compared;
    for (std::int32_t row = 1; row <= run_.mask.rows; ++row) {
      for (std::int32_t column = 1; column <= run_.mask.columns; ++column) {
        // A cell without a class becomes 0, which lies outside the classes 1..K.
        mapped.push_back(mapped_raster.at(column, row).value_or(0));
        // The sample raster can be smaller than the output grid. The two bounds come first so that
        // the grid is not read beyond its edge; cells out there count as unknown.
        const bool known = column <= run_.inputs->sample_columns &&
                           row <= run_.inputs->sample_rows &&
                           run_.inputs->sample_grid.at(column, row) > 0;
        compared.push_back(run_.mask.at(column, row) == CellKind::simulated && !known);
      }
    }
    std::vector<std::vector<double>> probabilities;
    for (const auto& probability : run_.class_probabilities) {
      probabilities.push_back(probability.raster.cells);
    }
    const ReferenceScores scores =
        score_against_reference(reference.classes, mapped, probabilities, compared, k_count);
    out << "<p>The most probable class (OPCON.TXT) against the class of "
        << escape_markup(reference.name) << " in the " << scores.cells
        << " cells of the study area that were unknown in SAMPLES.TXT and hold a class in the "
           "reference (the known cells match by construction and are left out).</p>\n";
    // A score that could not be computed, such as the recall of a class the reference lacks, shows
    // as "-" and not as a misleading 0.
    const auto fraction = [](const std::optional<double>& value) {
      return value ? format_value(*value) : std::string("-");
    };
    out << "<table class=\"parameters\" id=\"validation-scores\">\n"
        << "<tr><th scope=\"row\">overall accuracy</th><td id=\"overall-accuracy\">"
        << fraction(scores.overall_accuracy) << "</td></tr>\n"
        << "<tr><th scope=\"row\">Cohen's kappa</th><td id=\"kappa\">" << fraction(scores.kappa)
        << "</td></tr>\n";
    if (scores.brier) {
      out << "<tr><th scope=\"row\">Brier score of the probabilities</th><td id=\"brier\">"
          << format_value(*scores.brier) << "</td></tr>\n";
    }
    out << "</table>\n<h3>Confusion matrix (cells)</h3>\n"
        << "<table class=\"numbers\" id=\"confusion-matrix\"><tr><th>reference \\ map</th>";
    for (std::int32_t m = 1; m <= k_count; ++m) {
      out << "<th>" << escape_markup(run_.styles.label(m)) << "</th>";
    }
    out << "<th>recall</th></tr>\n";
    for (std::int32_t r = 1; r <= k_count; ++r) {
      out << "<tr data-reference=\"" << r << "\"><th>" << escape_markup(run_.styles.label(r))
          << "</th>";
      for (std::int32_t m = 1; m <= k_count; ++m) {
        // Rows are reference classes and columns mapped ones. With K = 3, count(2, 3) reads
        // element (2 - 1) * 3 + (3 - 1) = 5: cells of reference class 2 that the map gives class
        // 3.
        out << "<td" << (m == r ? " class=\"agree\"" : "") << ">" << scores.count(r, m) << "</td>";
      }
      out << "<td class=\"recall\">" << fraction(scores.recall[static_cast<std::size_t>(r - 1)])
          << "</td></tr>\n";
    }
    // Recall is read along a row, precision down a column. If the reference holds 40 cells of a
    // class, the map 60, and 30 agree, recall is 0.75 and precision 0.5. The empty last cell fills
    // the recall column.
    out << "<tr><th>precision</th>";
    for (std::int32_t m = 1; m <= k_count; ++m) {
      out << "<td class=\"precision\">"
          << fraction(scores.precision[static_cast<std::size_t>(m - 1)]) << "</td>";
    }
    out << "<td></td></tr>\n</table>\n"
        << "<p class=\"note\">Recall: the share of a reference class's cells that the map gives "
           "that class; precision: the share of a mapped class's cells that the reference "
           "holds as that class. Kappa is the agreement beyond what chance would give with "
           "the same class totals.</p>\n";
    // The note spells out "ten" bins, so it has to change together with RELIABILITY_BINS. The
    // worst Brier score of 2 comes from certainty in a wrong class: (1 - 0)^2 for that class plus
    // (0 - 1)^2 for the right one.
    if (!scores.reliability.empty()) {
      out << "<h3>Calibration of the probability maps</h3>\n<div class=\"chart-box\">"
          << reliability_svg(scores.reliability) << "</div>\n"
          << "<p class=\"note\">Every probability of every class in the compared cells, in ten "
             "bins: the mean forecast against the share whose class the reference holds; a "
             "calibrated map lies on the diagonal. The Brier score is the mean over the cells "
             "of the sum over the classes of (probability - outcome)<sup>2</sup>: 0 for certain "
             "and right forecasts, 2 at worst.</p>\n";
    } else {
      out << "<p>The probability files (PROBABnn.TXT) are missing: no calibration.</p>\n";
    }
  }

  // Writes the whole document into one stream. Sections are opened and closed by hand across
  // several statements, so moving a block means keeping its closing tag in step.
  std::string page() const {
    const SimulationParameters& p = run_.inputs->parameters;
    std::error_code error;
    // Resolving the path gives the title a real folder name even when the run was named as "."; if
    // that fails, the path is shown as it was given.
    fs::path directory = fs::weakly_canonical(fs::absolute(run_.run_directory), error);
    if (error) directory = run_.run_directory;
    const std::string title = "catfield run: " + directory.filename().string();
    std::ostringstream out;
    // The background of img.map shows through the transparent pixels, which is how cells outside
    // the study area get the colour that the legend names. Pixelated rendering keeps cell edges
    // sharp when the browser zooms.
    out << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        << "<title>" << escape_markup(title) << "</title>\n<style>\n"
        << "body{font-family:sans-serif;margin:1.5em auto;max-width:1400px;padding:0 1em;"
           "color:#222;}\n"
        << "h1{font-size:1.5em;}h2{font-size:1.2em;margin-top:1.6em;}\n"
        << "table{border-collapse:collapse;}th,td{padding:2px 10px;text-align:left;}\n"
        << "table.numbers td,table.numbers th{border-bottom:1px solid #ddd;}\n"
        << ".legend{list-style:none;padding:0;}.legend li{margin:3px 0;}\n"
        << ".swatch{display:inline-block;width:1em;height:1em;border:1px solid #555;"
           "vertical-align:middle;margin-right:.5em;}\n"
        << ".note{color:#666;}code.option{white-space:nowrap;}\n"
        << ".maps{display:flex;flex-wrap:wrap;gap:18px;}\n"
        << "figure{margin:0;}figcaption{font-size:.85em;max-width:320px;}\n"
        << "img.map{background:" << OUTSIDE_BACKGROUND
        << ";image-rendering:pixelated;border:1px solid #888;}\n"
        << ".chart-box{overflow-x:auto;}\n"
        << "svg.map-furniture{display:block;margin-top:2px;}\n"
        << "tr.drifts td{font-weight:bold;background:#fff3cd;}td.agree{font-weight:bold;}\n"
        << "</style>\n</head>\n<body>\n"
        << "<h1>" << escape_markup(title) << "</h1>\n"
        << "<p>Run directory: <code>" << escape_markup(directory.string())
        << "</code>. Made by catfield-report from the files named below.</p>\n";

    out << "<section id=\"parameters\">\n<h2>Parameters</h2>\n";
    parameters_table(out);
    out << "</section>\n<section id=\"files\">\n<h2>Files</h2>\n";
    for (const std::string& note : run_.notes) out << "<p>" << mark_options(note) << "</p>\n";
    out << "</section>\n<section id=\"legend-section\">\n<h2>Legend</h2>\n";
    legend(out);
    out << "</section>\n<section id=\"class-maps\">\n<h2>Class maps</h2>\n";
    figures(out, class_maps_);
    // How the kriged map and the simulation predict the known cells, as the
    // run wrote it.
    for (const std::string& line : run_.kriging_check) {
      out << "<p class=\"kriging-check\">" << escape_markup(line) << "</p>\n";
    }
    if (!probability_maps_.empty()) {
      out << "</section>\n<section id=\"probability-maps\">\n<h2>Probability maps</h2>\n"
          << colour_bar_svg();
      // Works on a copy, since this method is const and the uncertainty map is put in for display
      // only.
      std::vector<MapFigure> shown = probability_maps_;
      // Goes second, right behind the maximum probability when the run has that map, else first.
      // No uncertainty map is lost by the check around this block: it is made only from class
      // probabilities, and those put their own maps in the list.
      if (uncertainty_map_)
        shown.insert(shown.begin() + (run_.max_probability ? 1 : 0), *uncertainty_map_);
      figures(out, shown);
    }
    out << "</section>\n<section id=\"proportions\">\n<h2>Class proportions</h2>\n";
    if (run_.proportions) {
      out << "<p>Each realization's share of the study-area cells per class (proportions.txt), "
             "their mean over the valid realizations, and the marginal proportions of "
             "PARAMETERS.TXT.</p>\n<div class=\"chart-box\">";
      // The targets that proportion control held, where it did.
      const std::vector<double> marginals =
          run_.proportion_targets.empty()
              ? std::vector<double>(p.marginal_proportions.begin(),
                                    p.marginal_proportions.begin() + p.class_count)
              : run_.proportion_targets;
      // Computed once and handed to both the chart and the table, so that the two mark the same
      // classes.
      const std::vector<ClassDrift> drift = class_drift(run_.proportions->means, marginals);
      const ChartSvg chart = proportion_chart_svg(*run_.proportions, marginals, run_.styles, drift);
      out << chart.svg << "</div>\n";
      clipped_note(out, chart, "proportions 0 to the top of its axis, realizations 1 to the last");
      const auto drifting = std::count_if(drift.begin(), drift.end(),
                                          [](const ClassDrift& entry) { return entry.drifts; });
      out << "<p id=\"drift-rule\">" << escape_markup(drift_rule_text()) << " "
          << (drifting == 0 ? std::string("No class drifts.")
                            : std::to_string(drifting) +
                                  (drifting == 1 ? " class drifts" : " classes drift") +
                                  ": marked in the chart by a triangle at its mean line and "
                                  "in the table.")
          << "</p>\n";
      proportion_table(out, drift);
    } else {
      out << "<p>proportions.txt is missing.</p>\n";
    }
    out << "</section>\n<section id=\"transitions\">\n<h2>Transition probabilities</h2>\n";
    // Without realizations there are no frequencies to compare, but the reference check can still
    // be shown. This path returns early and so has to close the section and the document itself.
    if (run_.realization_names.empty()) {
      out << "<p>There are no realizations, so no transition probabilities are reproduced.</p>\n";
      if (run_.reference) reference_section(out);
      out << "</section>\n</body>\n</html>\n";
      return out.str();
    }
    // The count of valid realizations is an unsigned difference, so the invalid names must be
    // among the realization names: 20 names with 2 invalid give 18.
    out << "<p>For each pair of classes, the probability T(i, j, h) that a cell at lag h from a "
           "cell of class i holds class j: the input table of PARAMETERS.TXT against the "
           "frequencies in the "
        << run_.realization_names.size() - run_.invalid_realization_names.size()
        << " valid realizations, over all directions, at lags 1 to " << run_.transitions.max_lag
        << " (the lag of two cells is their distance in cells, rounded to the nearest "
           "whole number, as the simulator takes it"
        << (run_.units ? "; one cell is " + in_map_units(1.0) : std::string())
        << "). Both cells of a pair must hold a class.</p>\n<div class=\"chart-box\">";
    // The units are passed as a pointer into the run, or null when it has none.
    const ChartSvg transitions =
        transition_chart_svg(run_.transitions, run_.inputs->transition_table, run_.styles,
                             run_.units ? &*run_.units : nullptr);
    out << transitions.svg << "</div>\n";
    clipped_note(out, transitions, "probabilities 0 to 1");
    if (run_.reference) reference_section(out);
    out << "</section>\n</body>\n</html>\n";
    return out.str();
  }

  // Held by reference, not copied: the run must outlive the builder.
  const RunReport& run_;
  // The longest side a map is shown with; a larger one is reduced.
  static constexpr std::int32_t LARGEST_MAP_PIXELS = 1200;
  // PNG pixels per cell side; stays 1 when maps are reduced.
  std::int32_t scale_ = 1;
  // Cells per pixel side; 1 means that the maps are not reduced.
  std::int32_t reduction_ = 1;
  std::vector<ReportFile> images_;
  std::vector<MapFigure> class_maps_;
  std::vector<MapFigure> probability_maps_;
  std::optional<MapFigure> uncertainty_map_;
  ClassColours colours_;
};

}  // namespace

// The builder lives just for this call, so its reference to `run` cannot outlast the caller's
// object; the files returned own their bytes.
std::vector<ReportFile> build_report_files(const RunReport& run, const ReportOptions& options) {
  return ReportBuilder(run, options).build();
}

}  // namespace catfield::report
