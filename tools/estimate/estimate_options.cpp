/*
 * Turns the words of the command line into an EstimateOptions, and holds the help text and the
 * rule for the default radius. parse_estimate_options works in two passes: the reader first sorts
 * the words into flags and lists of raw strings, then the strings are checked and converted one
 * option at a time. An option that was not given leaves the default of the struct in place, and a
 * value that cannot be used ends the parse with an exception. default_radius is not applied here:
 * an absent radius stays empty in the result, because the raster size is not known yet.
 */
#include "estimate/estimate_options.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>

#include "core/command_line.h"
#include "core/generator_seed.h"
#include "core/limits.h"
#include "core/run_error.h"
#include "input/parameter_file.h"

namespace catfield::estimate {

EstimateOptions parse_estimate_options(const std::vector<std::string>& arguments) {
  EstimateOptions options;
  CommandLineReader reader;
  // One list per option that takes a value; an empty list after the parse means the option was not
  // given, which is how the blocks below tell absence from a default.
  std::vector<std::string> output, output_dir, report, seed, realizations, radius, radius_m, grid,
      model, direction, classes, soft_data;
  std::vector<std::string> inputs;
  // Flags go straight into the options. Help is merely recorded: the other options are still
  // checked, so --help together with --seed 4 throws instead of returning.
  reader.add_flag("-h,--help", options.help);
  reader.add_flag("--force", options.force);
  reader.add_option("--output", output);
  reader.add_option("--output-dir", output_dir);
  reader.add_option("--report", report);
  reader.add_option("--seed", seed);
  reader.add_option("--realizations", realizations);
  reader.add_option("--radius", radius);
  reader.add_option("--radius-m", radius_m);
  // Takes two values, which is why grid[0] and grid[1] can both be read below once the list is not
  // empty.
  reader.add_option("--grid", grid, 2);
  reader.add_option("--model", model);
  reader.add_option("--direction", direction);
  reader.add_option("--classes", classes);
  reader.add_option("--soft-data", soft_data);
  reader.add_flag("--cross-validate", options.cross_validate);
  reader.add_flag("--anisotropy", options.anisotropy);
  reader.add_flag("--shrink-rare-classes", options.shrink_rare_classes);
  reader.add_positionals(inputs);
  const std::vector<std::string> unknown = reader.parse(arguments);
  // Just the first unknown option is reported, before any value is looked at.
  if (!unknown.empty()) throw unknown_option(unknown.front());

  // The file names must be settled before the --output-dir block, which rewrites them.
  if (!output.empty()) options.output = output.front();
  if (!soft_data.empty()) options.soft_data = soft_data.front();
  if (!report.empty()) options.report = report.front();
  if (!output_dir.empty()) {
    // Joining an empty directory with a name gives the name unchanged, so without this test the
    // files would silently go to the current directory.
    if (output_dir.front().empty()) throw UsageError("--output-dir: the value is empty");
    // With the directory out, PARAMETERS.TXT becomes out/PARAMETERS.TXT, while an absolute path is
    // kept as it is. The default output name is moved too; the input raster and the soft-data
    // prefix are not.
    const auto within = [&](const std::string& name) {
      const std::filesystem::path path(name);
      return path.is_relative() ? (std::filesystem::path(output_dir.front()) / path).string()
                                : name;
    };
    options.output = within(options.output);
    // Without --report there is no file name to move, and the report still goes to standard
    // output.
    if (options.report) options.report = within(*options.report);
  }
  if (!seed.empty()) {
    options.seed = parse_option_integer("--seed", seed.front(), 1, LARGEST_DIRECT_SEED);
    // Tested after the range, so an out-of-range seed gets the range message first. The default
    // seed is odd and does not pass through here.
    if (options.seed % 2 == 0) {
      throw UsageError("--seed: " + seed.front() +
                       " is even; the generator's period halves with every factor 2, so give "
                       "an odd seed");
    }
  }
  if (!realizations.empty()) {
    options.realizations =
        parse_option_integer("--realizations", realizations.front(), 1, MAX_REALIZATIONS);
  }
  if (!radius_m.empty()) {
    // Tested once, here, which covers both orders on the command line, as all words have been read
    // by now.
    if (!radius.empty()) throw UsageError("--radius and --radius-m: give one");
    const double metres = parse_option_number("--radius-m", radius_m.front());
    // The negated comparison rejects NaN along with zero and negative distances.
    if (!(metres > 0.0)) {
      throw UsageError("--radius-m: \"" + radius_m.front() + "\" is not a distance above 0");
    }
    // Kept as a distance in the map's own units, whatever the variable is called. The conversion
    // to cells needs the cell size, which is not known at this point.
    options.radius_map_units = metres;
  }
  if (!radius.empty()) {
    options.radius = parse_option_integer("--radius", radius.front(), 1, MAX_LAG);
  }
  if (!grid.empty()) {
    // The label names the side at fault in the error message. The limit holds for each side alone:
    // 50000 by 50000 is accepted and makes 2.5 billion cells, more than an int32_t can count.
    options.grid_columns = parse_option_integer("--grid COLS", grid[0], 1, INT32_MAX);
    options.grid_rows = parse_option_integer("--grid ROWS", grid[1], 1, INT32_MAX);
  }
  if (!model.empty()) {
    // The names are compared exactly, including case. A new model kind needs a branch here and a
    // place in the error message, the help text and the descriptions of the report.
    const std::string& kind = model.front();
    if (kind == "auto") {
      options.model = ModelKind::automatic;
    } else if (kind == "markov") {
      options.model = ModelKind::markov;
    } else if (kind == "nugget") {
      options.model = ModelKind::nugget;
    } else if (kind == "empirical") {
      options.model = ModelKind::empirical;
    } else {
      throw UsageError("--model: '" + kind + "' is none of auto, markov, nugget and empirical");
    }
  }
  if (!classes.empty()) {
    options.classes = parse_option_integer("--classes", classes.front(), 1, MAX_CATEGORIES);
  }
  if (!direction.empty()) {
    // Works like --model above: exact names, and an error that lists the accepted ones.
    const std::string& kind = direction.front();
    if (kind == "all") {
      options.direction = PairDirection::all;
    } else if (kind == "rows") {
      options.direction = PairDirection::rows;
    } else if (kind == "columns") {
      options.direction = PairDirection::columns;
    } else {
      throw UsageError("--direction: '" + kind + "' is none of all, rows and columns");
    }
  }
  // The error names the first two rasters, even if there are more. With none, the default input
  // name stays.
  if (inputs.size() > 1) {
    throw UsageError("more than one input raster: '" + inputs[0] + "' and '" + inputs[1] + "'");
  }
  if (!inputs.empty()) options.input = inputs.front();
  return options;
}

// The largest side minus 1 is the farthest two cells can lie apart along one side. A raster of 100
// x 60 gives 99, cut to 20; 8 x 5 gives 7; a single cell gives 0, raised to 1 so that there is at
// least one lag.
std::int32_t default_radius(std::int32_t columns, std::int32_t rows) {
  return std::clamp(std::max(columns, rows) - 1, 1, DEFAULT_RADIUS_CAP);
}

// The limits and defaults in this text are typed by hand, so a change to a constant such as
// DEFAULT_SEED or DEFAULT_RADIUS_CAP must be repeated here. The listed -C and --version are not
// registered in parse_estimate_options; main calls take_common_options before it. The raw string
// ends at the first closing parenthesis followed directly by a double quote, so the text must not
// contain that pair.
std::string usage_text() {
  return R"(Usage: catfield-estimate [options] [RASTER]

Learns the model of a catfield run from data. Reads RASTER, a raster in the
layout of SAMPLES.TXT (a sample raster or a fully known training raster:
classes 1 to K are the data, 0 and -9999 are not), counts the pairs of known
cells at every lag, and writes a complete parameter file that catfield reads
as it is: K, seed, realizations, grid size, lag count and search radius, the
class proportions of the known cells, and one K x K block of transition
probabilities for each lag from 1 to the radius. A diagnostic report goes to
standard output (or --report FILE).

RASTER                  the raster to learn from (default SAMPLES.TXT)

Options:
  -C DIR                run in DIR, as if started there: RASTER and every
                        relative FILE are taken in DIR
  --version             show the program's version
  --output FILE         parameter file to write (default PARAMETERS.TXT)
  --report FILE         write the diagnostic report to FILE instead of
                        standard output
  --output-dir DIR      write the parameter file (and the report) into DIR,
                        an existing directory: a relative --output or
                        --report FILE is taken there
  --force               replace the output and report files if they exist;
                        without it an existing file is never touched
  --seed N              generator seed written to the file: odd, 1 to 2091025
                        (default 12345)
  --realizations N      number of realizations written to the file, 1 to 100000
                        (default 20)
  --radius R            search radius and number of lag blocks, 1 to 1000
  --radius-m D          the same as a distance in map units, taken in cells of
                        the GEOREFERENCE.json that catfield-import wrote beside
                        the raster (D / cell size, rounded)
                        (default: the largest raster side - 1, at most 20);
                        a radius under a third of a class's fitted mean
                        length is warned about, with a radius to give
  --grid COLS ROWS      size of the simulated rasters
                        (default: the raster's own size)
  --classes K           number of classes, 1 to 98 (default: the largest
                        class in RASTER); a class without known cells gets
                        the proportion 0 and is never drawn
  --model auto          (default) estimate every model below on three
                        quarters of the known cells, score it on the rest,
                        and write the best (the report says why)
  --model markov        fit a continuous-lag Markov chain T(h) = exp(h Q)
                        to the pair counts: every row of every lag is a
                        proper distribution with no zero entry, tending to
                        the class proportions at long lags
  --model nugget        the Markov chain with a nugget share per class: a
                        sharp drop of persistence at the first lag
  --model empirical     the pair frequencies, each row pooled over the
                        nearby lags until it has 30 pairs and smoothed
                        towards the proportions with the weight of 5 pairs
  --cross-validate      print the cross-validation scores of the given model
                        (--model auto always prints them)
  --direction all       (default) pairs in every direction, as catfield uses
                        one table for all directions
  --direction rows      only pairs on the same raster row (east-west)
  --direction columns   only pairs on the same raster column (north-south);
                        compare rows and columns to see anisotropy
  --soft-data PREFIX    calibrate soft data (PREFIX01.TXT ... PREFIXkk.TXT, one
                        probability raster per class on the raster's grid) on
                        the known cells: its accuracy, Brier score and
                        reliability, and the weight for catfield --soft-weight
                        that predicts the known classes best from the other
                        known cells and the soft data together
  --anisotropy          count pairs in 8 directions (every 22.5 degrees),
                        fit the azimuth and ratio of a grain to them by
                        likelihood and test it for the number of known
                        cells; when significant, the table is the Markov
                        chain along the major axis and the catfield option
                        to simulate it is printed on standard error
  --shrink-rare-classes draw the leave rate of each class with fewer than 50
                        pairs at lags 1 to 5 toward the pooled rate of all
                        classes, with the weight (1 - pairs / 50)^2; the
                        report lists each class drawn and its mean lengths
  --help                show this text

The lag of two cells is their Euclidean distance in cells rounded to the
nearest integer, exactly as catfield computes it.

Exit status: 0 when the table is the model asked for; 3 when the parameter
file was written but holds a fallback (a chain fit that did not converge, or
a class whose rows are the proportions), each said in a warning on standard
error; 1 on an error, when nothing is written.
)";
}

}  // namespace catfield::estimate
