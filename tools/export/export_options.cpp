// Parsing of catfield-export's options: every value is checked here, so the
// conversion itself never meets a malformed number or an unknown format.
#include "export/export_options.h"

#include <charconv>
#include <cmath>
#include <system_error>

#include "core/run_error.h"

namespace catfield::export_tool {
namespace {

double parse_number(const std::string& option, const std::string& text) {
  double value = 0.0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || stop != end || !std::isfinite(value)) {
    throw RunError(option + ": \"" + text + "\" is not a number");
  }
  return value;
}

}  // namespace

std::string usage_text() {
  return "usage: catfield-export [options] RUN_DIRECTORY | RASTER_FILE\n"
         "Converts the rasters of a catfield run (REALIZnn.TXT, PROBABnn.TXT, OPCON.TXT,\n"
         "maxprob.TXT) into GeoTIFF and/or standard ASCII grids.\n"
         "  --origin X Y        lower-left corner of the raster (default: the file's header)\n"
         "  --cell-size S       cell size in map units (default: the file's header)\n"
         "  --crs EPSG:N|FILE   coordinate reference system: an EPSG code or a WKT file\n"
         "  --legend FILE       class names and colours, one class per line: CODE [#RRGGBB] NAME\n"
         "  --samples FILE      sample raster that marks the cells outside the study area\n"
         "                      (default: SAMPLES.TXT next to the rasters)\n"
         "  --kind class|probability  what a file of another name holds\n"
         "  --format gtiff|ascii|both  what to write (default: gtiff)\n"
         "  --output-dir DIR    where to write (default: next to the rasters)\n"
         "  --force             replace outputs that exist\n"
         "  --help              show this text\n";
}

ExportOptions parse_export_arguments(const std::vector<std::string>& arguments) {
  ExportOptions options;
  bool have_input = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    const auto value = [&](std::size_t offset = 1) -> const std::string& {
      if (i + offset >= arguments.size()) throw RunError(argument + ": a value is missing");
      return arguments[i + offset];
    };
    if (argument == "--help" || argument == "-h") {
      options.help = true;
    } else if (argument == "--origin") {
      options.x_lower_left = parse_number(argument, value(1));
      options.y_lower_left = parse_number(argument, value(2));
      i += 2;
    } else if (argument == "--cell-size") {
      const double size = parse_number(argument, value());
      if (!(size > 0.0)) throw RunError(argument + ": the cell size must be positive");
      options.cell_size = size;
      ++i;
    } else if (argument == "--crs") {
      options.crs = value();
      if (options.crs.empty()) throw RunError(argument + ": the value is empty");
      ++i;
    } else if (argument == "--legend") {
      options.legend_file = value();
      ++i;
    } else if (argument == "--samples") {
      options.samples_file = value();
      ++i;
    } else if (argument == "--kind") {
      const std::string& kind = value();
      if (kind == "class") {
        options.kind = tools::RasterKind::integer;
      } else if (kind == "probability") {
        options.kind = tools::RasterKind::real;
      } else {
        throw RunError(argument + ": \"" + kind + "\" is neither class nor probability");
      }
      ++i;
    } else if (argument == "--format") {
      const std::string& format = value();
      if (format == "gtiff") {
        options.write_geotiff = true;
        options.write_ascii = false;
      } else if (format == "ascii") {
        options.write_geotiff = false;
        options.write_ascii = true;
      } else if (format == "both") {
        options.write_geotiff = true;
        options.write_ascii = true;
      } else {
        throw RunError(argument + ": \"" + format + "\" is not one of gtiff, ascii, both");
      }
      ++i;
    } else if (argument == "--output-dir") {
      options.output_dir = value();
      ++i;
    } else if (argument == "--force") {
      options.force = true;
    } else if (argument.starts_with("-") && argument != "-") {
      throw RunError("unknown option \"" + argument + "\"");
    } else if (have_input) {
      throw RunError("more than one input given: \"" + options.input.string() + "\" and \"" +
                     argument + "\"");
    } else {
      options.input = argument;
      have_input = true;
    }
  }
  if (!have_input && !options.help) throw RunError("no run directory or raster file given");
  return options;
}

}  // namespace catfield::export_tool
