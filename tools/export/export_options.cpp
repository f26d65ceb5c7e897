// Parsing of catfield-export's options: every value is checked here, so the
// conversion itself never meets a malformed number or an unknown format.
#include "export/export_options.h"

#include "core/command_line.h"
#include "core/run_error.h"

namespace catfield::export_tool {

// Turns the arguments of catfield-export into an ExportOptions and holds the matching usage text.
// parse_export_arguments first registers options with a CommandLineReader, then parses once, and
// only then converts the collected strings into typed fields. The checks run one after another and
// the first fault throws, so a caller gets either a complete set of options or none. Options that
// are not given keep the defaults of ExportOptions. An option added to the parser needs its line
// in the usage text too.
std::string usage_text() {
  return "Usage: catfield-export [options] RUN_DIRECTORY | RASTER_FILE\n"
         "\n"
         "Converts the rasters of a catfield run (REALIZnn.TXT, PROBABnn.TXT, OPCON.TXT,\n"
         "maxprob.TXT, and KRIGED.TXT, KRIGEDMAX.TXT, KRIGEDPnn.TXT of a kriged map)\n"
         "into GeoTIFF and/or standard ASCII grids.\n"
         "  --origin X Y        lower-left corner of the raster (default: the file's header)\n"
         "  --cell-size S       cell size in map units (default: the file's header)\n"
         "  --crs EPSG:N|FILE   coordinate reference system: an EPSG code or a WKT file\n"
         "  --legend FILE       class names and colours, one class per line: CODE [#RRGGBB] NAME\n"
         "  --samples FILE      sample raster that marks the cells outside the study area\n"
         "                      (default: SAMPLES.TXT next to the rasters)\n"
         "  --kind class|probability  what a file of another name holds\n"
         "  --format gtiff|ascii|both  what to write (default: gtiff)\n"
         "  --output-dir DIR    where to write (default: next to the rasters)\n"
         "  --stack             also write PROBABILITIES.tif, one band per class, and\n"
         "                      REALIZATIONS.vrt, one band per realization\n"
         "  --force             replace outputs that exist\n"
         "  -C DIR              run in DIR, as if started there: relative paths are taken in DIR\n"
         "  --version           show the program's version\n"
         "  --help              show this text\n";
}

ExportOptions parse_export_arguments(const std::vector<std::string>& arguments) {
  ExportOptions options;
  CommandLineReader reader;
  // Each list is filled by reader.parse, so it is read only after that call. An empty list means
  // the option was not given, which stays distinct from an option given with an empty value.
  std::vector<std::string> origin, cell_size, crs, legend, samples, kind, format, output_dir;
  std::vector<std::string> inputs;
  reader.add_flag("-h,--help", options.help);
  reader.add_option("--origin", origin, 2);
  reader.add_option("--cell-size", cell_size);
  reader.add_option("--crs", crs);
  reader.add_option("--legend", legend);
  reader.add_option("--samples", samples);
  reader.add_option("--kind", kind);
  reader.add_option("--format", format);
  reader.add_option("--output-dir", output_dir);
  reader.add_flag("--force", options.force);
  reader.add_flag("--stack", options.stack);
  reader.add_positionals(inputs);
  const std::vector<std::string> unknown = reader.parse(arguments);
  if (!unknown.empty()) throw unknown_option(unknown.front());

  // Both coordinates are set together, so the corner is never half given; origin[1] relies on the
  // count of 2 registered above.
  if (!origin.empty()) {
    options.x_lower_left = parse_option_number("--origin", origin[0]);
    options.y_lower_left = parse_option_number("--origin", origin[1]);
  }
  if (!cell_size.empty()) {
    const double size = parse_option_number("--cell-size", cell_size.front());
    // Written as a negated comparison so that NaN is refused along with zero and negative sizes;
    // `size <= 0.0` would let NaN through.
    if (!(size > 0.0)) throw UsageError("--cell-size: the cell size must be positive");
    options.cell_size = size;
  }
  if (!crs.empty()) {
    options.crs = crs.front();
    // An empty crs field means that the option was not given, and run_export then turns to the
    // run's georeference. An empty value let through would be taken for that.
    if (options.crs.empty()) throw UsageError("--crs: the value is empty");
  }
  if (!legend.empty()) options.legend_file = legend.front();
  if (!samples.empty()) options.samples_file = samples.front();
  // Left unset, the kind is judged from the file's name by find_sources. For a directory that
  // function goes by the names alone, whatever is given here.
  if (!kind.empty()) {
    if (kind.front() == "class") {
      options.kind = tools::RasterKind::integer;
    } else if (kind.front() == "probability") {
      options.kind = tools::RasterKind::real;
    } else {
      throw UsageError("--kind: \"" + kind.front() + "\" is neither class nor probability");
    }
  }
  // Each branch sets both flags, so the result does not depend on the defaults: "ascii" has to
  // switch off the GeoTIFF output that is on by default.
  if (!format.empty()) {
    const std::string& name = format.front();
    if (name == "gtiff") {
      options.write_geotiff = true;
      options.write_ascii = false;
    } else if (name == "ascii") {
      options.write_geotiff = false;
      options.write_ascii = true;
    } else if (name == "both") {
      options.write_geotiff = true;
      options.write_ascii = true;
    } else {
      throw UsageError("--format: \"" + name + "\" is not one of gtiff, ascii, both");
    }
  }
  if (!output_dir.empty()) options.output_dir = output_dir.front();
  // Has to follow the format block, which settles write_geotiff. With --stack alone the default
  // format passes; with --format ascii it is refused.
  if (options.stack && !options.write_geotiff) {
    throw UsageError("--stack: the stacks are made of GeoTIFFs; give --format gtiff or both");
  }
  if (inputs.size() > 1) {
    throw UsageError("more than one input given: \"" + inputs[0] + "\" and \"" + inputs[1] + "\"");
  }
  if (!inputs.empty()) options.input = inputs.front();
  // A request for help needs no input, so options.input can be empty on return and the caller must
  // look at `help` before using it. The checks above still apply: --help with an unknown format
  // throws.
  if (inputs.empty() && !options.help) throw UsageError("no run directory or raster file given");
  return options;
}

}  // namespace catfield::export_tool
