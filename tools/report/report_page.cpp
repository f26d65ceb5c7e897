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

struct MapFigure {
  std::string file;
  std::string caption;
  std::int32_t width = 0;
  std::int32_t height = 0;
};

// A note as HTML, its command-line options set as code that never breaks at
// their hyphens.
std::string mark_options(const std::string& note) {
  std::string html = escape_markup(note);
  for (const std::string option : {"--realization", "--probability"}) {
    const std::string marked = "<code class=\"option\">" + option + "</code>";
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
  if (chart.clipped.empty()) return;
  constexpr std::size_t NAMED = 8;
  std::string named;
  for (std::size_t i = 0; i < chart.clipped.size() && i < NAMED; ++i) {
    named += (i == 0 ? "" : "; ") + chart.clipped[i];
  }
  if (chart.clipped.size() > NAMED) {
    named += "; and " + std::to_string(chart.clipped.size() - NAMED) + " more";
  }
  out << "<p class=\"clipped\">" << chart.clipped.size()
      << (chart.clipped.size() == 1 ? " value lies" : " values lie") << " outside the chart ("
      << escape_markup(range)
      << ") or is not a finite number: drawn at the chart's edge, or left out when it is no "
         "number at all: "
      << escape_markup(named) << ".</p>\n";
}

class ReportBuilder {
 public:
  ReportBuilder(const RunReport& run, const ReportOptions& options) : run_(run) {
    const SimulationParameters& p = run.inputs->parameters;
    scale_ = options.scale > 0 ? options.scale : automatic_scale(p.grid_columns, p.grid_rows, 300);
    // A map wider than a screen is shown reduced, and says so.
    reduction_ =
        display_reduction(std::max(p.grid_columns, run.inputs->sample_columns),
                          std::max(p.grid_rows, run.inputs->sample_rows), LARGEST_MAP_PIXELS);
    if (reduction_ > 1) scale_ = 1;
  }

  std::vector<ReportFile> build() {
    std::vector<ReportFile> files{{"report.html", ""}};
    add_maps();
    for (ReportFile& image : images_) files.push_back(std::move(image));
    files.front().bytes = page();
    return files;
  }

 private:
  MapFigure add_image(const std::string& file, const std::string& caption, const RgbaImage& cells,
                      const tools::IntegerRaster* known_cells = nullptr) {
    if (reduction_ > 1) {
      const RgbaImage reduced = reduce_nearest(cells, reduction_);
      images_.push_back({file, encode_png(reduced)});
      const std::string factor = std::to_string(reduction_);
      return {file,
              caption + " (reduced 1:" + factor + " for display: one cell of every " + factor +
                  " x " + factor + ")",
              reduced.width, reduced.height};
    }
    RgbaImage scaled = scale_nearest(cells, scale_);
    if (known_cells != nullptr) {
      mark_known_cells(scaled, *known_cells, run_.inputs->parameters.class_count, scale_);
    }
    images_.push_back({file, encode_png(scaled)});
    return {file, caption, scaled.width, scaled.height};
  }

  void add_maps() {
    const std::int32_t k = run_.inputs->parameters.class_count;
    tools::IntegerRaster sample;
    sample.header.columns = run_.inputs->sample_columns;
    sample.header.rows = run_.inputs->sample_rows;
    for (std::int32_t row = 1; row <= sample.header.rows; ++row) {
      for (std::int32_t column = 1; column <= sample.header.columns; ++column) {
        const std::int32_t code = run_.inputs->sample_grid.at(column, row);
        sample.cells.push_back(code == NODATA_VALUE ? std::nullopt
                                                    : std::optional<std::int32_t>(code));
      }
    }
    if (sample.header.columns > 0 && sample.header.rows > 0) {
      const std::string caption =
          scale_ < KNOWN_CELL_MARK && reduction_ == 1
              ? "SAMPLES.TXT: the known cells, each marked as a square with a dark rim so "
                "that single cells show (white: unknown)"
              : "SAMPLES.TXT: the known cells (white: unknown)";
      class_maps_.push_back(add_image("sample.png", caption, class_map_image(sample, k), &sample));
    }
    int number = 0;
    for (const auto& realization : run_.shown_realizations) {
      ++number;
      class_maps_.push_back(add_image("realization-" + std::to_string(number) + ".png",
                                      realization.name + ": realization",
                                      class_map_image(realization.raster, k)));
    }
    if (run_.most_probable) {
      class_maps_.push_back(
          add_image("most-probable.png", "OPCON.TXT: the most probable class",
                    most_probable_image(run_.most_probable->raster, run_.mask, k)));
    }
    if (run_.kriged_class) {
      class_maps_.push_back(
          add_image("kriged.png", "KRIGED.TXT: the most probable class of the kriged map",
                    most_probable_image(run_.kriged_class->raster, run_.mask, k)));
    }
    if (run_.max_probability) {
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
    for (const auto& probability : run_.class_probabilities) {
      ++number;
      probability_maps_.push_back(
          add_image("probability-class-" + std::to_string(number) + ".png",
                    probability.name + ": probability of class " + std::to_string(number),
                    probability_image(probability.raster, run_.mask)));
    }
  }

  static void figures(std::ostringstream& out, const std::vector<MapFigure>& maps) {
    out << "<div class=\"maps\">\n";
    for (const MapFigure& map : maps) {
      out << "<figure><img class=\"map\" src=\"" << escape_markup(map.file) << "\" width=\""
          << map.width << "\" height=\"" << map.height << "\" alt=\"" << escape_markup(map.caption)
          << "\"><figcaption>" << escape_markup(map.caption) << "</figcaption></figure>\n";
    }
    out << "</div>\n";
  }

  void parameters_table(std::ostringstream& out) const {
    const RunInputs& inputs = *run_.inputs;
    const SimulationParameters& p = inputs.parameters;
    const auto row = [&](const std::string& name, const std::string& value) {
      out << "<tr><th scope=\"row\">" << escape_markup(name) << "</th><td>" << escape_markup(value)
          << "</td></tr>\n";
    };
    out << "<table class=\"parameters\">\n";
    row("classes", std::to_string(p.class_count));
    const std::int32_t start = usable_seed(p.seed);
    if (run_.pcg64_run) {
      row("seed", std::to_string(p.seed) + " (taken as it is by --generator pcg64)");
    } else if (start != p.seed) {
      row("seed", std::to_string(p.seed) + " (the generator starts from " + std::to_string(start) +
                      ", the seed modulo " + std::to_string(GENERATOR_MODULUS) + ")");
    } else {
      row("seed", std::to_string(p.seed));
    }
    row("realizations asked for", std::to_string(p.realization_count));
    if (run_.proportions) {
      row("valid realizations (proportions.txt)",
          std::to_string(run_.proportions->valid_realizations));
    }
    row("output grid", std::to_string(p.grid_columns) + " columns x " +
                           std::to_string(p.grid_rows) + " rows of " +
                           std::to_string(RASTER_CELL_SIZE) + " units");
    row("sample raster", std::to_string(inputs.sample_columns) + " columns x " +
                             std::to_string(inputs.sample_rows) + " rows, " +
                             format_number(static_cast<double>(inputs.study_area_cell_count), 0) +
                             " cells in the study area");
    row("search radius", std::to_string(p.search_radius) + " cells");
    row("lag blocks in the table", std::to_string(p.lag_count));
    out << "</table>\n";
  }

  // " Forest (code 10)" for a class of an imported run, else nothing.
  std::string source_class_label(std::int32_t k) const {
    if (run_.source_classes.empty()) return "";
    const tools::SourceClass& entry = run_.source_classes[static_cast<std::size_t>(k - 1)];
    std::string label = " ";
    label += escape_markup(entry.name);
    label += " (code ";
    label += std::to_string(entry.source_code);
    label += ")";
    return label;
  }

  void legend(std::ostringstream& out) const {
    const SimulationParameters& p = run_.inputs->parameters;
    out << "<ul id=\"legend\" class=\"legend\">\n";
    for (std::int32_t k = 1; k <= p.class_count; ++k) {
      out << "<li class=\"legend-entry\" data-class=\"" << k
          << "\"><span class=\"swatch\" style=\"background:" << css_colour(class_colour(k))
          << "\"></span>class " << k << source_class_label(k)
          << " <span class=\"note\">(input marginal "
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
    if (!run_.invalid_realization_names.empty()) {
      out << "<li class=\"legend-other\"><span class=\"swatch\" style=\"background:"
          << css_colour(FAILED_COLOUR) << "\"></span>failed draw (code " << p.class_count + 1
          << ")</li>\n";
    }
    out << "</ul>\n";
  }

  void proportion_table(std::ostringstream& out) const {
    const SimulationParameters& p = run_.inputs->parameters;
    out << "<table class=\"numbers\"><tr><th>class</th><th>input marginal</th>"
           "<th>mean of the valid realizations</th></tr>\n";
    for (std::int32_t k = 1; k <= p.class_count; ++k) {
      const auto index = static_cast<std::size_t>(k - 1);
      out << "<tr><td>" << k << "</td><td>" << format_value(p.marginal_proportions[index])
          << "</td><td>"
          << (index < run_.proportions->means.size() ? format_value(run_.proportions->means[index])
                                                     : std::string("-"))
          << "</td></tr>\n";
    }
    out << "</table>\n";
  }

  std::string page() const {
    const SimulationParameters& p = run_.inputs->parameters;
    std::error_code error;
    fs::path directory = fs::weakly_canonical(fs::absolute(run_.run_directory), error);
    if (error) directory = run_.run_directory;
    const std::string title = "catfield run: " + directory.filename().string();
    std::ostringstream out;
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
      figures(out, probability_maps_);
    }
    out << "</section>\n<section id=\"proportions\">\n<h2>Class proportions</h2>\n";
    if (run_.proportions) {
      out << "<p>Each realization's share of the study-area cells per class (proportions.txt), "
             "their mean over the valid realizations, and the marginal proportions of "
             "PARAMETERS.TXT.</p>\n<div class=\"chart-box\">";
      const ChartSvg chart =
          proportion_chart_svg(*run_.proportions,
                               std::vector<double>(p.marginal_proportions.begin(),
                                                   p.marginal_proportions.begin() + p.class_count),
                               p.class_count);
      out << chart.svg << "</div>\n";
      clipped_note(out, chart, "proportions 0 to the top of its axis, realizations 1 to the last");
      proportion_table(out);
    } else {
      out << "<p>proportions.txt is missing.</p>\n";
    }
    out << "</section>\n<section id=\"transitions\">\n<h2>Transition probabilities</h2>\n"
        << "<p>For each pair of classes, the probability T(i, j, h) that a cell at lag h from a "
           "cell of class i holds class j: the input table of PARAMETERS.TXT against the "
           "frequencies in the "
        << run_.realization_names.size() - run_.invalid_realization_names.size()
        << " valid realizations, over all directions, at lags 1 to " << run_.transitions.max_lag
        << " (the lag of two cells is their distance in cells, rounded to the nearest "
           "whole number, as the simulator takes it). Both cells of a pair must hold a "
           "class.</p>\n<div class=\"chart-box\">";
    const ChartSvg transitions =
        transition_chart_svg(run_.transitions, run_.inputs->transition_table);
    out << transitions.svg << "</div>\n";
    clipped_note(out, transitions, "probabilities 0 to 1");
    out << "</section>\n</body>\n</html>\n";
    return out.str();
  }

  const RunReport& run_;
  // The longest side a map is shown with; a larger one is reduced.
  static constexpr std::int32_t LARGEST_MAP_PIXELS = 1200;
  std::int32_t scale_ = 1;
  std::int32_t reduction_ = 1;
  std::vector<ReportFile> images_;
  std::vector<MapFigure> class_maps_;
  std::vector<MapFigure> probability_maps_;
};

}  // namespace

std::vector<ReportFile> build_report_files(const RunReport& run, const ReportOptions& options) {
  return ReportBuilder(run, options).build();
}

}  // namespace catfield::report
