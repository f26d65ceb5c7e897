#include "estimate/estimate_options.h"

#include <algorithm>
#include <charconv>

#include "core/generator_seed.h"
#include "core/limits.h"
#include "core/run_error.h"
#include "input/parameter_file.h"

namespace catfield::estimate {

namespace {

std::int32_t parse_integer(const std::string& option, const std::string& text, std::int32_t low,
                           std::int32_t high) {
  std::int32_t value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || ptr != end) {
    throw RunError(option + ": '" + text + "' is not an integer");
  }
  if (value < low || value > high) {
    throw RunError(option + ": " + text + " is outside " + std::to_string(low) + " to " +
                   std::to_string(high));
  }
  return value;
}

}  // namespace

EstimateOptions parse_estimate_options(const std::vector<std::string>& arguments) {
  EstimateOptions options;
  bool input_given = false;
  for (std::size_t n = 0; n < arguments.size(); ++n) {
    const std::string& argument = arguments[n];
    const auto value = [&](std::size_t offset = 1) -> const std::string& {
      if (n + offset >= arguments.size()) {
        throw RunError(argument + ": a value is missing (see --help)");
      }
      return arguments[n + offset];
    };
    if (argument == "--help" || argument == "-h") {
      options.help = true;
    } else if (argument == "--force") {
      options.force = true;
    } else if (argument == "--output") {
      options.output = value();
      ++n;
    } else if (argument == "--report") {
      options.report = value();
      ++n;
    } else if (argument == "--seed") {
      options.seed = parse_integer(argument, value(), 1, LARGEST_DIRECT_SEED);
      if (options.seed % 2 == 0) {
        throw RunError("--seed: " + value() +
                       " is even; the generator's period halves with every factor 2, so give "
                       "an odd seed");
      }
      ++n;
    } else if (argument == "--realizations") {
      options.realizations = parse_integer(argument, value(), 1, MAX_REALIZATIONS);
      ++n;
    } else if (argument == "--radius") {
      options.radius = parse_integer(argument, value(), 1, MAX_LAG);
      ++n;
    } else if (argument == "--grid") {
      options.grid_columns = parse_integer(argument + " COLS", value(1), 1, MAX_GRID_DIM);
      options.grid_rows = parse_integer(argument + " ROWS", value(2), 1, MAX_GRID_DIM);
      n += 2;
    } else if (argument == "--model") {
      const std::string& kind = value();
      if (kind == "markov") {
        options.model = ModelKind::markov;
      } else if (kind == "empirical") {
        options.model = ModelKind::empirical;
      } else {
        throw RunError("--model: '" + kind + "' is neither markov nor empirical");
      }
      ++n;
    } else if (argument == "--direction") {
      const std::string& kind = value();
      if (kind == "all") {
        options.direction = PairDirection::all;
      } else if (kind == "rows") {
        options.direction = PairDirection::rows;
      } else if (kind == "columns") {
        options.direction = PairDirection::columns;
      } else {
        throw RunError("--direction: '" + kind + "' is none of all, rows and columns");
      }
      ++n;
    } else if (argument.size() > 1 && argument[0] == '-') {
      throw RunError("unknown option '" + argument + "' (see --help)");
    } else if (input_given) {
      throw RunError("more than one input raster: '" + options.input + "' and '" + argument + "'");
    } else {
      options.input = argument;
      input_given = true;
    }
  }
  return options;
}

std::int32_t default_radius(std::int32_t columns, std::int32_t rows) {
  return std::clamp(std::max(columns, rows) - 1, 1, DEFAULT_RADIUS_CAP);
}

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
  --output FILE         parameter file to write (default PARAMETERS.TXT)
  --report FILE         write the diagnostic report to FILE instead of
                        standard output
  --force               replace the output and report files if they exist;
                        without it an existing file is never touched
  --seed N              generator seed written to the file: odd, 1 to 2091025
                        (default 12345)
  --realizations N      number of realizations written to the file, 1 to 1000
                        (default 20)
  --radius R            search radius and number of lag blocks, 1 to 300
                        (default: the largest raster side - 1, at most 20)
  --grid COLS ROWS      size of the simulated rasters, 1 to 500 each
                        (default: the raster's own size)
  --model markov        (default) fit a continuous-lag Markov chain
                        T(h) = exp(h Q) to the pair counts: every row of
                        every lag is a proper distribution with no zero
                        entry, tending to the class proportions at long lags
  --model empirical     write the raw pair frequencies; fails when a class
                        has no pair at some lag, and zero entries can make
                        catfield's draws fail
  --direction all       (default) pairs in every direction, as catfield uses
                        one table for all directions
  --direction rows      only pairs on the same raster row (east-west)
  --direction columns   only pairs on the same raster column (north-south);
                        compare rows and columns to see anisotropy
  --help                show this text

The lag of two cells is their Euclidean distance in cells rounded to the
nearest integer, exactly as catfield computes it.
)";
}

}  // namespace catfield::estimate
