#include "driver/command_line.h"

#include <charconv>
#include <cmath>
#include <string_view>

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

bool parse_decimal(std::string_view text, double& value) {
  if (text.empty() || text.front() == '+') return false;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  return error == std::errc() && stop == end && std::isfinite(value);
}

}  // namespace

GeometricAnisotropy parse_anisotropy(const std::string& text) {
  const std::string_view whole(text);
  const std::size_t comma = whole.find(',');
  GeometricAnisotropy anisotropy;
  const auto fail = [&](const std::string& why) -> GeometricAnisotropy {
    throw UsageError("--anisotropy needs AZIMUTH,RATIO (" + why + "), not \"" + text + "\"");
  };
  if (comma == std::string_view::npos ||
      !parse_decimal(whole.substr(0, comma), anisotropy.azimuth_degrees) ||
      !parse_decimal(whole.substr(comma + 1), anisotropy.ratio)) {
    return fail("two numbers, for example 45,0.5");
  }
  if (!(anisotropy.azimuth_degrees >= 0.0 && anisotropy.azimuth_degrees < 180.0)) {
    return fail("the azimuth of the major axis in degrees clockwise from north, 0 up to 180");
  }
  if (!(anisotropy.ratio >= SMALLEST_ANISOTROPY_RATIO && anisotropy.ratio <= 1.0)) {
    return fail("the ratio of the minor range to the major range, 0.01 to 1");
  }
  // -0 is 0: the record and the lags then never tell the two apart.
  anisotropy.azimuth_degrees += 0.0;
  return anisotropy;
}

CommandLine parse_command_line(const std::vector<std::string>& arguments) {
  CommandLine command_line;
  CommandLineReader reader;
  std::vector<std::string> threads;
  std::vector<std::string> generator;
  reader.add_flag("-h,--help", command_line.show_help);
  reader.add_option("--threads", threads);
  reader.add_option("--generator", generator);
  std::vector<std::string> anisotropy;
  reader.add_option("--anisotropy", anisotropy);
  bool no_realization_files = false;
  bool no_probability_files = false;
  reader.add_flag("--no-realization-files", no_realization_files);
  reader.add_flag("--no-probability-files", no_probability_files);
  std::vector<std::string> unknown;
  try {
    unknown = reader.parse(arguments);
  } catch (const MissingValue& missing) {
    if (missing.option().find("anisotropy") != std::string::npos) {
      throw UsageError("--anisotropy needs AZIMUTH,RATIO, for example 45,0.5");
    }
    if (missing.option().find("generator") != std::string::npos) {
      throw UsageError("--generator needs a generator name (pcg64 or congruential)");
    }
    throw UsageError("--threads needs a number of threads");
  }
  if (!unknown.empty()) {
    throw UsageError("unknown argument \"" + unknown.front() + "\" (see catfield --help)");
  }
  if (!threads.empty()) command_line.threads = parse_thread_count(threads.front());
  if (!generator.empty()) command_line.generator = parse_generator(generator.front());
  if (!anisotropy.empty()) command_line.anisotropy = parse_anisotropy(anisotropy.front());
  command_line.realization_files = !no_realization_files;
  command_line.probability_files = !no_probability_files;
  return command_line;
}

std::string usage_text() {
  return "Usage: catfield [--threads N] [--generator pcg64|congruential]\n"
         "                [--no-realization-files] [--no-probability-files]\n"
         "                [--anisotropy AZIMUTH,RATIO]\n"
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
         "  --anisotropy AZIMUTH,RATIO\n"
         "               a map with a grain: the transition probabilities hold\n"
         "               along the major axis, AZIMUTH degrees clockwise from north\n"
         "               (0 up to 180), and a pair across it counts as its distance\n"
         "               divided by RATIO (minor range / major range, 0.01 to 1);\n"
         "               catfield-estimate prints the option it fits. The run adds\n"
         "               one line (anisotropy, seed and realization fingerprints)\n"
         "               to ANISOTROPY.TXT. Without it every direction is alike.\n"
         "  --help       show this text.\n"
         "\n"
         "Exit status: 0 at the normal end, 1 after an error report on standard error.\n";
}

}  // namespace catfield
