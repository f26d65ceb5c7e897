// catfield-report: turns a finished catfield run directory into map images
// and one self-contained HTML page, written as the folder report/.
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <string_view>

#include "core/limits.h"
#include "core/run_error.h"
#include "report_folder.h"
#include "report_page.h"
#include "run_report.h"

namespace {

namespace fs = std::filesystem;
using catfield::report::ReportOptions;

constexpr const char* USAGE = R"(Usage: catfield-report [options] [RUN_DIRECTORY]

Reads the catfield run in RUN_DIRECTORY (default: the current directory) and
writes RUN_DIRECTORY/report/: report.html and one PNG per map.

Options:
  -o, --output DIR       write the report folder DIR instead of RUN_DIRECTORY/report
  -f, --force            replace an earlier report folder (one holding report.html)
  --maps N               draw the first N realizations as maps (default 4)
  --scale N              pixels per cell in the maps, 1 to 16 (default: automatic)
  --max-lag N            reproduce transition probabilities at lags 1..N
                         (default: the search radius of PARAMETERS.TXT)
  --realization FILE     take FILE as a realization; repeat for each one, in order
                         (default: every REALIZnn.TXT of the run directory)
  --probability FILE     take FILE as the probability raster of the next class;
                         repeat for classes 1..K (default: every PROBABnn.TXT)
  -h, --help             show this help
Relative FILE names are taken within RUN_DIRECTORY.
)";

struct UsageError {
  std::string message;
};

std::int32_t parse_count(std::string_view option, std::string_view text, std::int32_t low,
                         std::int32_t high) {
  std::int32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < low || value > high) {
    throw UsageError{std::string(option) + " wants a whole number from " + std::to_string(low) +
                     " to " + std::to_string(high) + ", not \"" + std::string(text) + "\""};
  }
  return value;
}

ReportOptions parse_arguments(int argc, char** argv, bool& help) {
  ReportOptions options;
  std::vector<fs::path> realizations;
  std::vector<fs::path> probabilities;
  bool directory_given = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    const auto value = [&]() -> std::string_view {
      if (i + 1 >= argc) throw UsageError{std::string(argument) + " wants a value"};
      return argv[++i];
    };
    if (argument == "-h" || argument == "--help") {
      help = true;
    } else if (argument == "-o" || argument == "--output") {
      options.output_directory = fs::path(value());
    } else if (argument == "-f" || argument == "--force") {
      options.force = true;
    } else if (argument == "--maps") {
      options.realization_maps = parse_count(argument, value(), 0, catfield::MAX_REALIZATIONS);
    } else if (argument == "--scale") {
      options.scale = parse_count(argument, value(), 1, 16);
    } else if (argument == "--max-lag") {
      options.max_lag = parse_count(argument, value(), 1, catfield::MAX_LAG);
    } else if (argument == "--realization") {
      realizations.emplace_back(value());
    } else if (argument == "--probability") {
      probabilities.emplace_back(value());
    } else if (argument.starts_with("-") && argument != "-") {
      throw UsageError{"unknown option " + std::string(argument)};
    } else if (directory_given) {
      throw UsageError{"only one run directory, please: \"" + std::string(argument) + "\""};
    } else {
      options.run_directory = fs::path(argument);
      directory_given = true;
    }
  }
  for (fs::path& file : realizations) {
    options.realization_files.push_back(file.is_absolute() ? file : options.run_directory / file);
  }
  for (fs::path& file : probabilities) {
    options.probability_files.push_back(file.is_absolute() ? file : options.run_directory / file);
  }
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    bool help = false;
    const ReportOptions options = parse_arguments(argc, argv, help);
    if (help) {
      std::cout << USAGE;
      return 0;
    }
    const auto run = catfield::report::load_run(options);
    const auto files = catfield::report::build_report_files(run, options);
    const fs::path target = options.output_directory.value_or(options.run_directory / "report");
    catfield::report::write_report_folder(target, files, options.force);
    std::cout << "catfield-report: wrote " << (target / "report.html").string() << " and "
              << files.size() - 1 << " map images\n";
    return 0;
  } catch (const UsageError& error) {
    std::cerr << "catfield-report: " << error.message << "\n" << USAGE;
    return 2;
  } catch (const catfield::RunError& error) {
    std::cerr << "catfield-report: " << error.what() << "\n";
    return 1;
  } catch (const std::exception& error) {
    std::cerr << "catfield-report: " << error.what() << "\n";
    return 1;
  }
}
