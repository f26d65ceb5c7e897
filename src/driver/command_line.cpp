/*
 * Turns the arguments of catfield into a checked CommandLine, or throws a UsageError that says
 * what is wrong. parse_command_line ties each option to a local list or flag, lets the reader fill
 * them, and only then checks and converts the values, option by option, through the small parsers.
 * Options with one value are gathered as lists so that a repeat can be refused. The soft-data and
 * kriging settings are refused without the option they refine. Of several mistakes, the one
 * reported follows the order of the checks, not the order typed.
 */
#include "driver/command_line.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <string>
#include <string_view>

#include "core/command_line.h"
#include "core/run_error.h"
#include "engine/proportion_control.h"

namespace catfield {

namespace {

// The names are looked up by generator_of_name, but the message spells them out again, as do the
// missing-value message and the help text; a new generator has to be added in all of them.
GeneratorKind parse_generator(const std::string& text) {
  const auto kind = generator_of_name(text);
  if (!kind) {
    throw UsageError("--generator needs \"pcg64\" or \"congruential\", not \"" + text + "\"");
  }
  return *kind;
}

// A multiple of 0.25 from 0 to 4: a weight whose power is exact roots and
// products.
double parse_soft_weight(const std::string& text) {
  const double value = parse_option_number("--soft-weight", text);
  // The range test is negated so that NaN fails it. Multiples of 0.25 are exact in binary and so
  // is the product with 4, so the comparison needs no tolerance: 0.75 gives 3 and passes, while
  // 0.3 gives about 1.2, whose floor is 1, and is refused.
  if (!(value >= 0.0 && value <= 4.0) || value * 4.0 != std::floor(value * 4.0)) {
    throw UsageError("--soft-weight: \"" + text + "\" is not a multiple of 0.25 from 0 to 4");
  }
  return value;
}

// The one value of an option that takes one: given twice, even with the same
// value, the command line is refused, since one of the two was a mistake.
const std::string* single_value(const std::string& option, const std::vector<std::string>& values) {
  // The message counts all the values but quotes the first two only.
  if (values.size() > 1) {
    throw UsageError(option + " is given " + std::to_string(values.size()) + " times (\"" +
                     values[0] + "\", \"" + values[1] + "\"): give it once");
  }
  // The pointer leads into the caller's list and holds only while that list is unchanged. Null
  // means the option was not given, which keeps it apart from an option given with an empty value.
  return values.empty() ? nullptr : &values.front();
}

// The kriging options, which mean nothing without --kriged-map.
std::optional<KrigingSettings> parse_kriging(bool kriged_map,
                                             const std::vector<std::string>& neighbours,
                                             const std::vector<std::string>& radius,
                                             const std::vector<std::string>& mean) {
  if (!kriged_map) {
    // What counts is that an option was given, not its value: even one that repeats a default is
    // refused. The address of the list tells which option to name, and the first of neighbours,
    // radius and mean that was given is the one reported.
    for (const auto* given : {&neighbours, &radius, &mean}) {
      if (!given->empty()) {
        const char* name = given == &neighbours ? "--kriging-neighbours"
                           : given == &radius   ? "--kriging-radius"
                                                : "--kriging";
        throw UsageError(std::string(name) + " needs --kriged-map");
      }
    }
    // An empty result is how the caller learns that no kriged map was asked for.
    return std::nullopt;
  }
  // Whatever is not given below keeps the default that KrigingSettings itself carries.
  KrigingSettings settings;
  // Only the first value is looked at here and below; the caller must already have refused lists
  // with more than one.
  if (!neighbours.empty()) {
    settings.neighbour_count =
        parse_option_integer("--kriging-neighbours", neighbours.front(), 1, 500);
  }
  if (!radius.empty()) {
    settings.radius = parse_option_integer("--kriging-radius", radius.front(), 1, 1000000);
  }
  if (!mean.empty()) {
    if (mean.front() == "simple") {
      settings.kind = KrigingKind::simple;
    } else if (mean.front() == "ordinary") {
      settings.kind = KrigingKind::ordinary;
    } else if (mean.front() == "cokriging") {
      settings.kind = KrigingKind::cokriging;
    } else {
      // The names are matched exactly, so "Simple" or an empty value ends here as well.
      throw UsageError("--kriging needs \"simple\", \"ordinary\" or \"cokriging\", not \"" +
                       mean.front() + "\"");
    }
  }
  return settings;
}

// STRENGTH (the running-share rule), "path" (the path rule at its usual
// strength) or "path:STRENGTH".
void parse_proportion_control(const std::string& value, CommandLine& command_line) {
  const std::string path = "path";
  // The bare word has to match in full; something like "paths" matches neither this nor the prefix
  // with the colon, and falls through to the error at the end.
  if (value == path) {
    command_line.proportion_rule = ControlRule::path;
    command_line.proportion_control = DEFAULT_PATH_STRENGTH;
  } else if (value.starts_with(path + ":")) {
    command_line.proportion_rule = ControlRule::path;
    // The text after the colon is the strength: for "path:24", substr(5) leaves "24". An empty
    // strength, as in "path:", goes to the integer parser as an empty text.
    command_line.proportion_control = parse_option_integer(
        "--proportion-control path", value.substr(path.size() + 1), 1, MOST_CONTROL_STRENGTH);
  } else if (!value.empty() && (std::isdigit(static_cast<unsigned char>(value.front())) != 0 ||
                                value.front() == '-')) {
    // A leading digit or minus sign sends the value to the integer parser, so that "-3" or "12x"
    // is answered as a bad number, while other words get the message that names every accepted
    // form. The rule is not touched here and stays as CommandLine sets it up.
    command_line.proportion_control =
        parse_option_integer("--proportion-control", value, 1, MOST_CONTROL_STRENGTH);
  } else {
    throw UsageError("--proportion-control: \"" + value +
                     "\" is neither a strength (a whole number from 1 to " +
                     std::to_string(MOST_CONTROL_STRENGTH) + ") nor path or path:STRENGTH");
  }
}

// Accepts a text only when all of it is one finite number. from_chars ignores the locale and skips
// no spaces, so " 45" is refused; "45deg" is refused because the parse stops before the end, and
// "inf" and "nan", which from_chars reads, by the last test. After a refusal `value` may already
// have been overwritten, as with "45deg", so a caller must not use it.
bool parse_decimal(std::string_view text, double& value) {
  if (text.empty() || text.front() == '+') return false;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  return error == std::errc() && stop == end && std::isfinite(value);
}

}  // namespace

// Splits at the first comma, then checks the form, the azimuth and the ratio in that order, each
// with its own reason in the message. For "45,0.5" the comma is at index 2, and the two parts are
// read as 45 and 0.5.
GeometricAnisotropy parse_anisotropy(const std::string& text) {
  // The parts are views into `text`, so no copy is made and they must not outlive it.
  const std::string_view whole(text);
  const std::size_t comma = whole.find(',');
  GeometricAnisotropy anisotropy;
  // It always throws; the return type is there only so that the checks below can be written as
  // return statements.
  const auto fail = [&](const std::string& why) -> GeometricAnisotropy {
    throw UsageError("--anisotropy needs AZIMUTH,RATIO (" + why + "), not \"" + text + "\"");
  };
  // The comma has to be tested first: with none found, comma + 1 would wrap around to 0 and the
  // whole text would be read as the ratio. A second comma is refused by the number parser, since
  // "45,0.5,1" leaves "0.5,1" as the second part.
  if (comma == std::string_view::npos ||
      !parse_decimal(whole.substr(0, comma), anisotropy.azimuth_degrees) ||
      !parse_decimal(whole.substr(comma + 1), anisotropy.ratio)) {
    return fail("two numbers, for example 45,0.5");
  }
  // The upper end is left out because an axis at 180 degrees is the same line as one at 0, and
  // each axis should have one azimuth only.
  if (!(anisotropy.azimuth_degrees >= 0.0 && anisotropy.azimuth_degrees < 180.0)) {
    return fail("the azimuth of the major axis in degrees clockwise from north, 0 up to 180");
  }
  // A ratio of 1 treats all directions alike. The lower bound keeps the stretched distances within
  // reason, as a distance across the axis is divided by the ratio: at 0.01, 5 cells count as 500.
  if (!(anisotropy.ratio >= SMALLEST_ANISOTROPY_RATIO && anisotropy.ratio <= 1.0)) {
    return fail("the ratio of the minor range to the major range, 0.01 to 1");
  }
  // -0 is 0: the record and the lags then never tell the two apart.
  anisotropy.azimuth_degrees += 0.0;
  return anisotropy;
}

// Works in three steps: register the options, run the reader, then check the values. The lists and
// flags registered here are filled by parse, so they must stay alive until it returns and mean
// nothing before.
CommandLine parse_command_line(const std::vector<std::string>& arguments) {
  CommandLine command_line;
  CommandLineReader reader;
  std::vector<std::string> threads;
  std::vector<std::string> generator;
  std::vector<std::string> output_directory;
  // This flag goes straight into the result. Asking for help does not skip the checks below, so an
  // unknown argument beside it is still an error.
  reader.add_flag("-h,--help", command_line.show_help);
  reader.add_repeated_option("--threads", threads);
  reader.add_repeated_option("--generator", generator);
  reader.add_repeated_option("--output-dir", output_directory);
  std::vector<std::string> anisotropy;
  reader.add_repeated_option("--anisotropy", anisotropy);
  // The options are worded in the negative and the fields of the result in the positive; they are
  // turned round once the reader has run.
  bool no_realization_files = false;
  bool no_probability_files = false;
  reader.add_flag("--no-realization-files", no_realization_files);
  reader.add_flag("--no-probability-files", no_probability_files);
  std::vector<std::string> control;
  std::vector<std::string> targets;
  reader.add_repeated_option("--proportion-control", control);
  reader.add_repeated_option("--target-proportions", targets);
  std::vector<std::string> soft;
  std::vector<std::string> soft_weight;
  reader.add_repeated_option("--soft-data", soft);
  reader.add_repeated_option("--soft-weight", soft_weight);
  bool soft_likelihood = false;
  reader.add_flag("--soft-likelihood", soft_likelihood);
  bool kriged_map = false;
  std::vector<std::string> kriging_neighbours;
  std::vector<std::string> kriging_radius;
  std::vector<std::string> kriging_mean;
  reader.add_flag("--kriged-map", kriged_map);
  reader.add_repeated_option("--kriging-neighbours", kriging_neighbours);
  reader.add_repeated_option("--kriging-radius", kriging_radius);
  reader.add_repeated_option("--kriging", kriging_mean);
  std::vector<std::string> unknown;
  try {
    unknown = reader.parse(arguments);
  } catch (const MissingValue& missing) {
    // Each test looks for a part of the option's name and gives a message that says what kind of
    // value belongs there. The parts are chosen so that none occurs in the name of an option meant
    // for another test: "proportion-control", for example, is not found in "--target-proportions".
    if (missing.option().find("anisotropy") != std::string::npos) {
      throw UsageError("--anisotropy needs AZIMUTH,RATIO, for example 45,0.5");
    }
    if (missing.option().find("generator") != std::string::npos) {
      throw UsageError("--generator needs a generator name (pcg64 or congruential)");
    }
    if (missing.option().find("proportion-control") != std::string::npos) {
      throw UsageError("--proportion-control needs a strength (a whole number from 1 to " +
                       std::to_string(MOST_CONTROL_STRENGTH) + ")");
    }
    if (missing.option().find("soft-data") != std::string::npos) {
      throw UsageError("--soft-data needs the prefix of the soft-data rasters (PREFIX01.TXT ...)");
    }
    if (missing.option().find("soft-weight") != std::string::npos) {
      throw UsageError("--soft-weight needs a multiple of 0.25 from 0 to 4");
    }
    if (missing.option().find("target-proportions") != std::string::npos) {
      throw UsageError("--target-proportions needs the name of a file of target proportions");
    }
    if (missing.option().find("output-dir") != std::string::npos) {
      throw UsageError("--output-dir needs a directory");
    }
    // One test serves --kriging, --kriging-neighbours and --kriging-radius, so the message takes
    // the name from the exception.
    if (missing.option().find("kriging") != std::string::npos) {
      throw UsageError(missing.option() + " needs a value");
    }
    // What is left can only be --threads. A new option that takes a value needs a test of its own
    // above, or its missing value is reported as a missing thread count.
    throw UsageError("--threads needs a number of threads");
  }
  // Comes before any value is looked at, so a mistyped option name is reported ahead of a bad
  // value elsewhere. Only the first unknown argument is named.
  if (!unknown.empty()) {
    throw UsageError("unknown argument \"" + unknown.front() + "\" (see catfield --help)");
  }
  // As with the other options below, a null result leaves the field as CommandLine made it.
  if (const std::string* value = single_value("--threads", threads)) {
    command_line.threads = parse_option_integer("--threads", *value, 1, 1024);
  }
  // No default is picked here when the option is absent: the help text ties it to the size of the
  // run, which the command line does not tell.
  if (const std::string* value = single_value("--generator", generator)) {
    command_line.generator = parse_generator(*value);
  }
  if (const std::string* value = single_value("--output-dir", output_directory)) {
    // An empty name, such as an unset shell variable in quotes leaves, is refused here; whether
    // the directory exists is not looked at in this function.
    if (value->empty()) throw UsageError("--output-dir needs a directory, not \"\"");
    command_line.output_directory = *value;
  }
  if (const std::string* value = single_value("--anisotropy", anisotropy)) {
    command_line.anisotropy = parse_anisotropy(*value);
  }
  command_line.realization_files = !no_realization_files;
  command_line.probability_files = !no_probability_files;
  if (const std::string* value = single_value("--proportion-control", control)) {
    parse_proportion_control(*value, command_line);
  }
  // Only the name of the file is kept; its shares are not read here.
  if (const std::string* value = single_value("--target-proportions", targets)) {
    command_line.target_proportions = *value;
  }
  if (const std::string* value = single_value("--soft-data", soft)) {
    command_line.soft_data = *value;
  }
  if (const std::string* value = single_value("--soft-weight", soft_weight)) {
    // Tested before the weight is parsed, so "--soft-weight 9" on its own is answered with the
    // missing --soft-data and not with the range.
    if (soft.empty()) {
      throw UsageError("--soft-weight is the weight of --soft-data, given without it");
    }
    command_line.soft_weight = parse_soft_weight(*value);
  }
  // A flag carries no list of values, so repeating it is no error; only its use without soft data
  // is.
  if (soft_likelihood && soft.empty()) {
    throw UsageError("--soft-likelihood says how to read --soft-data, given without it");
  }
  command_line.soft_likelihood = soft_likelihood;
  // The results of these three calls are dropped: they are made for the refusal of repeats alone,
  // and must come before parse_kriging, which reads just the first value of each list. A repeated
  // kriging option is therefore reported even when --kriged-map is missing too.
  single_value("--kriging-neighbours", kriging_neighbours);
  single_value("--kriging-radius", kriging_radius);
  single_value("--kriging", kriging_mean);
  command_line.kriged_map =
      parse_kriging(kriged_map, kriging_neighbours, kriging_radius, kriging_mean);
  return command_line;
}

// The literals are joined into one string, so each line needs its own \n. Ranges and defaults are
// written out as text and not taken from the constants: a change to DEFAULT_PATH_STRENGTH,
// MOST_CONTROL_STRENGTH, SMALLEST_ANISOTROPY_RATIO, the CLASSIC_ limits or the bounds in the
// parsers above has to be carried here by hand. -C and --version are listed although this parser
// does not register them, since take_common_options handles them.
std::string usage_text() {
  return "Usage: catfield [options]\n"
         "\n"
         "Conditional simulation of a categorical field with a Markov chain random field.\n"
         "Run it in a directory holding PARAMETERS.TXT and SAMPLES.TXT; it writes\n"
         "REALIZnn.TXT (one per realization), PROBABnn.TXT (one per class), OPCON.TXT,\n"
         "maxprob.TXT and proportions.txt into the same directory (or --output-dir).\n"
         "Numbered files take the lowest free number from 01 to 99; no existing file is\n"
         "overwritten except proportions.txt. A run stops before its first realization\n"
         "when OPCON.TXT or maxprob.TXT exists, or another run in that directory has\n"
         "not ended.\n"
         "\n"
         "Options:\n"
         "  -C DIR       run in DIR, as if started there: PARAMETERS.TXT and\n"
         "               SAMPLES.TXT are read, and the results written, in DIR\n"
         "  --output-dir DIR\n"
         "               write the results into DIR, an existing directory, instead\n"
         "               of beside PARAMETERS.TXT and SAMPLES.TXT (a relative DIR is\n"
         "               taken in the directory of -C); messages name the files\n"
         "               there by their names in DIR.\n"
         "  --threads N  simulate up to N realizations at once (default: one per\n"
         "               processor this process may use, as its affinity mask and\n"
         "               cgroup quota allow); threads left over share the visits of\n"
         "               each large realization (at most eight a realization).\n"
         "               Every output file and every line\n"
         "               of standard output is identical for any N; --threads 1\n"
         "               runs everything on a single thread.\n"
         "  --generator pcg64\n"
         "               draw from PCG64 (period 2^128): choose it for new work.\n"
         "               Any seed serves as it is, and realizations never repeat one\n"
         "               another or re-use values. The run adds one line (seed and\n"
         "               realization fingerprints) to GENERATOR.TXT, by which\n"
         "               catfield-report tells which generator made a realization.\n"
         "  --generator congruential\n"
         "               the default within 500 x 500 cells, 10 classes, lag 300 and\n"
         "               1000 realizations (PCG64 is the default beyond them): the\n"
         "               original generator (state <- 1027 x state mod 2^19), which\n"
         "               reproduces earlier runs byte for byte. Its\n"
         "               period is 131072 values at most (2 per unknown cell and\n"
         "               realization, fewer for an even seed): a run whose\n"
         "               realizations would repeat stops before writing anything,\n"
         "               and one that re-uses the sequence within a realization\n"
         "               (more than 65536 unknown cells) is warned about.\n"
         "  --no-realization-files\n"
         "               write no REALIZnn.TXT (a raster of 10^8 cells is 200 MB a\n"
         "               realization); the statistics still count every realization.\n"
         "  --no-probability-files\n"
         "               write no PROBABnn.TXT (800 MB a class for 10^8 cells);\n"
         "               OPCON.TXT, maxprob.TXT and proportions.txt are unchanged.\n"
         "  --proportion-control path[:STRENGTH]\n"
         "               hold each realization's class shares at their targets:\n"
         "               every visit's class weights are multiplied by\n"
         "               (1 + N / R x deficit)^STRENGTH (16 unless given, a whole\n"
         "               number from 1 to 64), the deficit being the class's\n"
         "               relative shortfall among the cells known or drawn so far,\n"
         "               N the cells known or to be drawn and R those still to be\n"
         "               drawn: the pull tightens as the path runs out, and each\n"
         "               realization ends at its targets.\n"
         "  --proportion-control STRENGTH\n"
         "               the pull (target / share so far)^STRENGTH, the same all\n"
         "               along the path (1 to 64; 16 to 32 serve most maps): the\n"
         "               shares settle near their targets, short of them where the\n"
         "               model leans away. Either rule is off by default, as the\n"
         "               classic method has no such step; the run then adds a line\n"
         "               to RUNOPTIONS.TXT. The maps are the same for any --threads.\n"
         "  --target-proportions FILE\n"
         "               the target shares (one number per class, classes 1 to K\n"
         "               in order; areas or counts serve, they are scaled to sum\n"
         "               to 1) instead of the marginal proportions of PARAMETERS.TXT.\n"
         "               A run warns on standard error when the mean share of a\n"
         "               class over the valid realizations drifts from its target\n"
         "               by more than 0.020, or, for a target below 0.100, by more\n"
         "               than 20 % of it.\n"
         "  --soft-data PREFIX\n"
         "               condition on soft data as well: per cell, a probability of\n"
         "               each class from a secondary source, in PREFIX01.TXT to\n"
         "               PREFIXkk.TXT (one raster per class on the sample grid, in\n"
         "               the layout of PROBABnn.TXT; NODATA_value where a cell has\n"
         "               none). Each visit's class weights are multiplied by\n"
         "               (s / p)^W, s the cell's soft probability and p the\n"
         "               marginal proportion (Bayesian updating, W = 1). Off by\n"
         "               default; the run adds a line to RUNOPTIONS.TXT.\n"
         "  --soft-weight W\n"
         "               how far the soft data is trusted: 0 to 4 in steps of\n"
         "               0.25 (default 1); docs/soft-data.md shows how to choose.\n"
         "  --soft-likelihood\n"
         "               read the soft probabilities as likelihoods of the source\n"
         "               given the class, which ignore the class shares: the\n"
         "               weights are multiplied by s^W instead (catfield-estimate\n"
         "               --soft-data says which reading fits the known cells).\n"
         "  --kriged-map\n"
         "               also write the indicator-kriged map of the known cells:\n"
         "               KRIGEDPnn.TXT (the probability of class nn), KRIGED.TXT\n"
         "               (the most probable class) and KRIGEDMAX.TXT (its\n"
         "               probability), and score it and the simulation on the\n"
         "               known cells, with the map to prefer, on standard error\n"
         "               and in kriging-check.txt. The map mixes the kriged\n"
         "               probabilities with the simulation's frequencies at the\n"
         "               weight that predicts the known cells best. Every other\n"
         "               file and line of the run stays the same.\n"
         "  --kriging-neighbours N\n"
         "               the known cells each estimate uses, 1 to 500 (default 30).\n"
         "  --kriging-radius R\n"
         "               use known cells within R cells only (default: any distance).\n"
         "  --kriging ordinary|simple|cokriging\n"
         "               ordinary: each class from its own indicator, the weights\n"
         "               summing to 1 (default); simple: the class proportions as\n"
         "               the means; cokriging: simple cokriging from the\n"
         "               indicators of every class (slower by the class count).\n"
         "  --anisotropy AZIMUTH,RATIO\n"
         "               a map with a grain: the transition probabilities hold\n"
         "               along the major axis, AZIMUTH degrees clockwise from north\n"
         "               (0 up to 180), and a pair across it counts as its distance\n"
         "               divided by RATIO (minor range / major range, 0.01 to 1);\n"
         "               catfield-estimate prints the option it fits. The run adds\n"
         "               one line (anisotropy, seed and realization fingerprints)\n"
         "               to ANISOTROPY.TXT. Without it every direction is alike.\n"
         "  --version    show the program's version.\n"
         "  -h, --help   show this text.\n"
         "\n"
         "Exit status: 0 at the normal end, 1 after an error report on standard error.\n";
}

}  // namespace catfield
