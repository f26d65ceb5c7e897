#include "driver/command_line.h"

#include <charconv>

#include "core/command_line.h"
#include "core/run_error.h"

namespace catfield {

namespace {

std::int32_t parse_thread_count(const std::string& text) {
  std::int32_t value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || stop != end || value < 1 || value > 1024) {
    throw UsageError("--threads needs a whole number from 1 to 1024, not \"" + text + "\"");
  }
  return value;
}

GeneratorKind parse_generator(const std::string& text) {
  const auto kind = generator_of_name(text);
  if (!kind) {
    throw UsageError("--generator needs \"pcg64\" or \"congruential\", not \"" + text + "\"");
  }
  return *kind;
}

// A whole number from `low` to `high` for `option`.
std::int32_t parse_count(const std::string& option, const std::string& text, std::int32_t low,
                         std::int32_t high, const char* what) {
  std::int32_t value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || stop != end || value < low || value > high) {
    throw UsageError(option + " needs " + what + " from " + std::to_string(low) + " to " +
                     std::to_string(high) + ", not \"" + text + "\"");
  }
  return value;
}

// The kriging options, which mean nothing without --kriged-map.
std::optional<KrigingSettings> parse_kriging(bool kriged_map,
                                             const std::vector<std::string>& neighbours,
                                             const std::vector<std::string>& radius,
                                             const std::vector<std::string>& mean) {
  if (!kriged_map) {
    for (const auto* given : {&neighbours, &radius, &mean}) {
      if (!given->empty()) {
        const char* name = given == &neighbours ? "--kriging-neighbours"
                           : given == &radius   ? "--kriging-radius"
                                                : "--kriging";
        throw UsageError(std::string(name) + " needs --kriged-map");
      }
    }
    return std::nullopt;
  }
  KrigingSettings settings;
  if (!neighbours.empty()) {
    settings.neighbour_count =
        parse_count("--kriging-neighbours", neighbours.front(), 1, 500, "a whole number");
  }
  if (!radius.empty()) {
    settings.radius = parse_count("--kriging-radius", radius.front(), 1, 1000000,
                                  "a radius in cells, a whole number");
  }
  if (!mean.empty()) {
    if (mean.front() == "simple") {
      settings.kind = KrigingKind::simple;
    } else if (mean.front() == "ordinary") {
      settings.kind = KrigingKind::ordinary;
    } else if (mean.front() == "cokriging") {
      settings.kind = KrigingKind::cokriging;
    } else {
      throw UsageError("--kriging needs \"simple\", \"ordinary\" or \"cokriging\", not \"" +
                       mean.front() + "\"");
    }
  }
  return settings;
}

}  // namespace

CommandLine parse_command_line(const std::vector<std::string>& arguments) {
  CommandLine command_line;
  CommandLineReader reader;
  std::vector<std::string> threads;
  std::vector<std::string> generator;
  reader.add_flag("-h,--help", command_line.show_help);
  reader.add_option("--threads", threads);
  reader.add_option("--generator", generator);
  bool no_realization_files = false;
  bool no_probability_files = false;
  reader.add_flag("--no-realization-files", no_realization_files);
  reader.add_flag("--no-probability-files", no_probability_files);
  bool kriged_map = false;
  std::vector<std::string> kriging_neighbours;
  std::vector<std::string> kriging_radius;
  std::vector<std::string> kriging_mean;
  reader.add_flag("--kriged-map", kriged_map);
  reader.add_option("--kriging-neighbours", kriging_neighbours);
  reader.add_option("--kriging-radius", kriging_radius);
  reader.add_option("--kriging", kriging_mean);
  std::vector<std::string> unknown;
  try {
    unknown = reader.parse(arguments);
  } catch (const MissingValue& missing) {
    if (missing.option().find("generator") != std::string::npos) {
      throw UsageError("--generator needs a generator name (pcg64 or congruential)");
    }
    if (missing.option().find("kriging") != std::string::npos) {
      throw UsageError(missing.option() + " needs a value");
    }
    throw UsageError("--threads needs a number of threads");
  }
  if (!unknown.empty()) {
    throw UsageError("unknown argument \"" + unknown.front() + "\" (see catfield --help)");
  }
  if (!threads.empty()) command_line.threads = parse_thread_count(threads.front());
  if (!generator.empty()) command_line.generator = parse_generator(generator.front());
  command_line.realization_files = !no_realization_files;
  command_line.probability_files = !no_probability_files;
  command_line.kriged_map =
      parse_kriging(kriged_map, kriging_neighbours, kriging_radius, kriging_mean);
  return command_line;
}

std::string usage_text() {
  return "Usage: catfield [--threads N] [--generator pcg64|congruential]\n"
         "                [--no-realization-files] [--no-probability-files]\n"
         "                [--kriged-map [--kriging-neighbours N] [--kriging-radius R]\n"
         "                              [--kriging ordinary|simple|cokriging]]\n"
         "\n"
         "Conditional simulation of a categorical field with a Markov chain random field.\n"
         "Run it in a directory holding PARAMETERS.TXT and SAMPLES.TXT; it writes\n"
         "REALIZnn.TXT (one per realization), PROBABnn.TXT (one per class), OPCON.TXT,\n"
         "maxprob.TXT and proportions.txt into the same directory. Numbered files take\n"
         "the lowest free number from 01 to 99; no existing file is overwritten except\n"
         "proportions.txt.\n"
         "\n"
         "Options:\n"
         "  --threads N  simulate up to N realizations at once (default: one per\n"
         "               hardware thread); threads left over share the visits of\n"
         "               each large realization. Every output file and every line\n"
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
         "  --kriged-map\n"
         "               also write the indicator-kriged map of the known cells:\n"
         "               KRIGEDPnn.TXT (the probability of class nn), KRIGED.TXT\n"
         "               (the most probable class) and KRIGEDMAX.TXT (its\n"
         "               probability), and score it and the simulation on the\n"
         "               known cells, with the map to prefer, on standard error\n"
         "               and in kriging-check.txt. Every other file and line of\n"
         "               the run stays the same.\n"
         "  --kriging-neighbours N\n"
         "               the known cells each estimate uses, 1 to 500 (default 30).\n"
         "  --kriging-radius R\n"
         "               use known cells within R cells only (default: any distance).\n"
         "  --kriging ordinary|simple|cokriging\n"
         "               ordinary: each class from its own indicator, the weights\n"
         "               summing to 1 (default); simple: the class proportions as\n"
         "               the means; cokriging: simple cokriging from the\n"
         "               indicators of every class (slower by the class count).\n"
         "  --help       show this text.\n"
         "\n"
         "Exit status: 0 at the normal end, 1 after an error report on standard error.\n";
}

}  // namespace catfield
