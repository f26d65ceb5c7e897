// catfield-import's command line, read with the programs' shared reader:
// every value arrives as text and is checked here, so that each message
// names the option and the value at fault.
#include "import/import_options.h"

#include <cmath>

#include "core/command_line.h"
#include "core/run_error.h"

namespace catfield::import_tool {
namespace {

// Turns the command line into ImportOptions, or throws UsageError naming the option at fault. The
// reader first gathers the values as text, one vector for each option that takes a value; the
// vectors are then checked and converted one after another, and several checks rely on options
// converted earlier. No file is opened here, so whether the source is a raster or points is still
// unknown. Options that suit only one kind are therefore listed by name in the result instead of
// being refused.
Extent parse_extent(const std::string& option, const std::vector<std::string>& values) {
  // Reads four values without testing the count; the options that come here are registered with a
  // count of 4.
  const Extent extent{
      parse_option_number(option, values[0]), parse_option_number(option, values[1]),
      parse_option_number(option, values[2]), parse_option_number(option, values[3])};
  // Equal bounds are refused as well, since an extent without width or height covers no cell. For
  // 0 0 100 50 the tests are 0 < 100 and 0 < 50. Written as negations, they also fail for NaN.
  if (!(extent[0] < extent[2]) || !(extent[1] < extent[3])) {
    throw UsageError(option + ": XMIN YMIN XMAX YMAX with XMIN < XMAX and YMIN < YMAX, not " +
                     values[0] + " " + values[1] + " " + values[2] + " " + values[3]);
  }
  return extent;
}

}  // namespace

// The text is kept by hand: an option added, renamed or given another default in the parser has to
// be changed here too, as nothing ties the two together.
std::string usage_text() {
  return "Usage: catfield-import [options] SOURCE\n"
         "\n"
         "Turns a class raster (any GDAL raster) or point observations (any OGR vector source:\n"
         "CSV with x/y columns, GeoPackage, shapefile) into a catfield sample raster, written\n"
         "with its legend (LEGEND.TXT) and georeference (GEOREFERENCE.json) beside it.\n"
         "  --output FILE         sample raster to write (default: SAMPLES.TXT)\n"
         "  --output-dir DIR      write the files into DIR, an existing directory (a relative\n"
         "                        --output FILE is taken there)\n"
         "  --cell-size S         cell size in map units; a class raster is coarsened, each\n"
         "                        cell taking the code of most of the cells it covers\n"
         "  --legend FILE         the classes in order, one per line: SOURCE_CODE [#RRGGBB] NAME;\n"
         "                        the first line is class 1 (default: the codes found, ascending)\n"
         "  --area POLYGONS       study area: a cell whose centre lies in no polygon is outside\n"
         "  --area-raster FILE    study area: a cell whose centre lies on its no data is outside\n"
         "  --crs EPSG:N|WKT|FILE coordinate reference system of a source that names none\n"
         "  --force               replace the output files when they exist\n"
         "  --soft-data PREFIX    instead, class probabilities onto the grid of the sample raster\n"
         "                        imported before, as soft data (catfield-import --soft-data\n"
         "                        PREFIX --help)\n"
         "  -C DIR                run in DIR, as if started there: relative paths are taken in "
         "DIR\n"
         "  --version             show the program's version\n"
         "  --help                show this text\n"
         "Class raster (its no data is outside the study area; all other cells are known):\n"
         "  --nodata CODE         the source code CODE is outside the study area, as the\n"
         "                        raster's own no data is (repeat it for several codes)\n"
         "  --known-fraction F    keep a random fraction F of the cells known, the others unknown\n"
         "  --seed N              seed of that choice (default: 1)\n"
         "  --known-mask FILE     known where this raster is non-zero at the cell's centre\n"
         "  --window XMIN YMIN XMAX YMAX  import only this part\n"
         "Points (the cells without a point are unknown):\n"
         "  --class-field NAME    field of the class code (default: class)\n"
         "  --x-field NAME        CSV column of x (default: x)\n"
         "  --y-field NAME        CSV column of y (default: y)\n"
         "  --layer NAME          the layer of a source with several\n"
         "  --like RASTER         the grid of this raster\n"
         "  --extent XMIN YMIN XMAX YMAX  the grid of this extent (with --cell-size; default:\n"
         "                        the points' bounding box with --cell-size)\n"
         "  --conflict first|majority|error  points of different classes in one cell: the first\n"
         "                        point's class, the most frequent (ties: the earliest point's),\n"
         "                        or stop (default: majority)\n";
}

// Registers the options, parses once, then checks. The first problem found ends the work, so the
// order of the checks decides which message a user with several mistakes sees.
ImportOptions parse_import_arguments(const std::vector<std::string>& arguments) {
  ImportOptions options;
  CommandLineReader reader;
  // An empty vector means that the option was not given. This keeps "given with the default value"
  // apart from "not given": --conflict majority changes nothing in the rule but still counts as a
  // points option below.
  std::vector<std::string> output, output_dir, cell_size, legend, area, area_raster, crs;
  std::vector<std::string> known_fraction, seed, known_mask, window, nodata;
  std::vector<std::string> class_field, x_field, y_field, layer, like, extent, conflict;
  std::vector<std::string> sources;
  // Flags are bound straight to the result, while options with a value go through the text vectors
  // because they need checking.
  reader.add_flag("-h,--help", options.help);
  reader.add_option("--output", output);
  reader.add_option("--output-dir", output_dir);
  reader.add_option("--cell-size", cell_size);
  reader.add_option("--legend", legend);
  reader.add_option("--area", area);
  reader.add_option("--area-raster", area_raster);
  reader.add_option("--crs", crs);
  reader.add_flag("--force", options.force);
  reader.add_option("--known-fraction", known_fraction);
  reader.add_option("--seed", seed);
  reader.add_option("--known-mask", known_mask);
  // Takes the four numbers as separate arguments, in the order XMIN YMIN XMAX YMAX that
  // parse_extent expects.
  reader.add_option("--window", window, 4);
  reader.add_repeated_option("--nodata", nodata);
  reader.add_option("--class-field", class_field);
  reader.add_option("--x-field", x_field);
  reader.add_option("--y-field", y_field);
  reader.add_option("--layer", layer);
  reader.add_option("--like", like);
  reader.add_option("--extent", extent, 4);
  reader.add_option("--conflict", conflict);
  reader.add_positionals(sources);
  // The reader holds references to the vectors and flags, so they have their values only after
  // this call; any new option must be registered above it.
  const std::vector<std::string> unknown = reader.parse(arguments);
  // Comes before the help test, so a misspelt option is reported even beside --help.
  if (!unknown.empty()) throw unknown_option(unknown.front());
  // Help needs no source, hence the return before the checks. The other options given are not
  // converted then, so the caller has to look at `help` before using anything else.
  if (options.help) return options;

  if (sources.empty()) throw UsageError("no source given: a class raster or a point file");
  // Often a sign of an unquoted path with a space or of a value too many, so the first two are
  // quoted in the message.
  if (sources.size() > 1) {
    throw UsageError("more than one source given: \"" + sources[0] + "\" and \"" + sources[1] +
                     "\"");
  }
  options.source = sources.front();
  if (!output.empty()) options.output = output.front();
  if (!output_dir.empty()) {
    // Joining an empty directory to a relative path leaves the path as it was, and the files would
    // silently go to the current directory.
    if (output_dir.front().empty()) throw UsageError("--output-dir: the value is empty");
    // Must follow the assignment of --output. With --output-dir out, the file a.txt becomes
    // out/a.txt, while an absolute path such as /data/a.txt stays as given.
    if (options.output.is_relative())
      options.output = std::filesystem::path(output_dir.front()) / options.output;
  }
  if (!cell_size.empty()) {
    const double size = parse_option_number("--cell-size", cell_size.front());
    // The negated test refuses 0, negative sizes and NaN; later divisions by the cell size depend
    // on that.
    if (!(size > 0.0)) throw UsageError("--cell-size: the cell size must be positive");
    options.cell_size = size;
  }
  if (!legend.empty()) options.legend = legend.front();
  if (!area.empty() && !area_raster.empty()) {
    throw UsageError("--area and --area-raster: give one study area");
  }
  if (!area.empty()) options.area = area.front();
  if (!area_raster.empty()) options.area_raster = area_raster.front();
  if (!crs.empty()) {
    options.crs = crs.front();
    // resolve_crs takes an empty text to mean that no system was named, so an empty value would
    // otherwise pass as if the option were absent.
    if (options.crs.empty()) throw UsageError("--crs: the value is empty");
  }

  if (!known_fraction.empty()) {
    const double fraction = parse_option_number("--known-fraction", known_fraction.front());
    // 0 is refused because no cell would stay known; 1 is allowed and keeps them all.
    if (!(fraction > 0.0 && fraction <= 1.0)) {
      throw UsageError("--known-fraction: \"" + known_fraction.front() +
                       "\" is not a fraction above 0 and at most 1");
    }
    options.known_fraction = fraction;
  }
  if (!seed.empty()) {
    // The typed zero makes the parser work in 64 unsigned bits, so the whole range from 0 to
    // UINT64_MAX can be used as a seed.
    options.seed = parse_option_integer("--seed", seed.front(), std::uint64_t{0}, UINT64_MAX);
    // Without a fraction there is no random choice, and the seed would be ignored without a word.
    if (known_fraction.empty()) throw UsageError("--seed is the seed of --known-fraction");
  }
  if (!known_mask.empty()) {
    // Both choose which cells stay known. The test reads the converted fraction, so this block has
    // to stay after that of --known-fraction.
    if (options.known_fraction) throw UsageError("--known-fraction and --known-mask: give one");
    options.known_mask = known_mask.front();
  }
  if (!window.empty()) options.window = parse_extent("--window", window);

  if (!class_field.empty()) options.class_field = class_field.front();
  if (!x_field.empty()) options.x_field = x_field.front();
  if (!y_field.empty()) options.y_field = y_field.front();
  if (!layer.empty()) options.layer = layer.front();
  if (!like.empty()) options.like = like.front();
  if (!extent.empty()) {
    // Looks at `options.like`, set just above; each of the two options would define the whole
    // grid.
    if (options.like) throw UsageError("--like and --extent: give one grid");
    options.extent = parse_extent("--extent", extent);
    // An extent gives only the bounds, and the columns and rows follow from the cell size. This
    // relies on --cell-size having been converted earlier.
    if (!options.cell_size) throw UsageError("--extent needs --cell-size");
  }
  if (!conflict.empty()) {
    // The names are matched exactly, so "First" is refused. Without the option the default set in
    // ImportOptions stands.
    const std::string& rule = conflict.front();
    if (rule == "first") {
      options.conflict = ConflictRule::first;
    } else if (rule == "majority") {
      options.conflict = ConflictRule::majority;
    } else if (rule == "error") {
      options.conflict = ConflictRule::error;
    } else {
      throw UsageError("--conflict: \"" + rule + "\" is not one of first, majority, error");
    }
  }

  for (const std::string& code : nodata) {
    // The range is that of the codes in CodeCells, so negative codes such as -9999 are accepted.
    // Each one is checked by itself, and a code given twice is kept twice.
    options.nodata_codes.push_back(parse_option_integer<std::int32_t>(
        "--nodata", code, std::numeric_limits<std::int32_t>::min(),
        std::numeric_limits<std::int32_t>::max()));
  }
  // A new option that makes sense for one kind of source belongs in one of these two lists as well
  // as in the registration above. Options for both kinds, such as --cell-size, stay out of them.
  const std::vector<std::pair<const char*, bool>> raster_only{
      {"--nodata", !nodata.empty()},
      {"--known-fraction", !known_fraction.empty()},
      {"--known-mask", !known_mask.empty()},
      {"--window", !window.empty()}};
  const std::vector<std::pair<const char*, bool>> points_only{
      {"--class-field", !class_field.empty()},
      {"--x-field", !x_field.empty()},
      {"--y-field", !y_field.empty()},
      {"--layer", !layer.empty()},
      {"--like", !like.empty()},
      {"--extent", !extent.empty()},
      {"--conflict", !conflict.empty()}};
  for (const auto& [name, given] : raster_only) {
    // Names are added in the order of the list, not of the command line: --window followed by
    // --nodata is recorded as --nodata, --window.
    if (given) options.raster_only_given.emplace_back(name);
  }
  for (const auto& [name, given] : points_only) {
    if (given) options.points_only_given.emplace_back(name);
  }
  // Paths are returned as given, apart from the joined output; whether the files exist has not
  // been looked at.
  return options;
}

}  // namespace catfield::import_tool
