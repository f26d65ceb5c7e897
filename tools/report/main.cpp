// catfield-report: turns a finished catfield run directory into map images
// and one self-contained HTML page, written as the folder report/.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "core/command_line.h"
#include "core/limits.h"
#include "core/program_options.h"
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
  -f, --force            replace an earlier report folder of this tool, holding only
                         the files it wrote
  --maps N               draw the first N realizations as maps (default 4)
  --scale N              pixels per cell in the maps, 1 to 16 (default: automatic)
  --max-lag N            reproduce transition probabilities at lags 1..N
                         (default: the search radius of PARAMETERS.TXT)
  --threads N            count the transitions with N threads (default: one per
                         usable processor; the numbers are the same for any N)
  --realization FILE     take FILE as a realization; repeat for each one, in order
                         (default: every REALIZnn.TXT of the run directory)
  --probability FILE     take FILE as the probability raster of the next class;
                         repeat for classes 1..K (default: every PROBABnn.TXT)
  --legend FILE          names and colours of the classes, one per line,
                         "CLASS [#RRGGBB] NAME" with CLASS 1..K (default: the
                         GEOREFERENCE.json or LEGEND.TXT of catfield-import)
  --reference RASTER     check the run against RASTER, a map of the classes on
                         the run's grid (a GeoTIFF, or a text raster in the layout
                         of OPCON.TXT or SAMPLES.TXT)
  -C DIR                 run in DIR, as if started there: RUN_DIRECTORY, DIR and
                         every relative FILE are taken in DIR
  --version              show the program's version
  -h, --help             show this help
Relative FILE names are taken within RUN_DIRECTORY.
)";

// Gathers the options' text in lists and converts it once the reader has filled them. An empty
// list means the option was not given, and the default in ReportOptions then stays. The
// conversions do not look at `help`, which is left to the caller.
ReportOptions parse_arguments(const std::vector<std::string>& arguments, bool& help) {
  ReportOptions options;
  catfield::CommandLineReader reader;
  std::vector<std::string> output, maps, scale, max_lag, threads, realizations, probabilities,
      legend, reference, directories;
  // Both flags are bound straight to their variables, as they have no value to convert.
  reader.add_flag("-h,--help", help);
  reader.add_option("-o,--output", output);
  reader.add_flag("-f,--force", options.force);
  reader.add_option("--maps", maps);
  reader.add_option("--scale", scale);
  reader.add_option("--max-lag", max_lag);
  reader.add_option("--threads", threads);
  reader.add_repeated_option("--realization", realizations);
  reader.add_repeated_option("--probability", probabilities);
  reader.add_option("--legend", legend);
  reader.add_option("--reference", reference);
  reader.add_positionals(directories);
  const std::vector<std::string> unknown = reader.parse(arguments);
  // When several options are unknown, the message names the first.
  if (!unknown.empty()) throw catfield::unknown_option(unknown.front());

  // Unlike the input files below, a relative output folder is not joined to the run directory, so
  // it is taken from the current directory.
  if (!output.empty()) options.output_directory = fs::path(output.front());
  // The lower bound is 0 here, against 1 for the other numbers, so a report without realization
  // maps can be asked for.
  if (!maps.empty()) {
    options.realization_maps =
        catfield::parse_option_integer("--maps", maps.front(), 0, catfield::MAX_REALIZATIONS);
  }
  if (!scale.empty())
    options.scale = catfield::parse_option_integer("--scale", scale.front(), 1, 16);
  if (!max_lag.empty())
    options.max_lag =
        catfield::parse_option_integer("--max-lag", max_lag.front(), 1, catfield::MAX_LAG);
  if (!threads.empty())
    options.threads = catfield::parse_option_integer("--threads", threads.front(), 1, 1024);
  if (directories.size() > 1) {
    throw catfield::UsageError("only one run directory, please: \"" + directories[1] + "\"");
  }
  // Has to be set before within_run is first called, because the lambda holds a reference to
  // `options` and reads the run directory at each call.
  if (!directories.empty()) options.run_directory = fs::path(directories.front());
  // With the run directory runs/a, the name names.txt becomes runs/a/names.txt, while an absolute
  // path is used as it is.
  const auto within_run = [&](const std::string& name) {
    const fs::path file(name);
    return file.is_absolute() ? file : options.run_directory / file;
  };
  if (!legend.empty()) options.legend_file = within_run(legend.front());
  if (!reference.empty()) options.reference_file = within_run(reference.front());
  // Files are appended in the order given and repeats are kept, so naming a file twice enters it
  // twice.
  for (const std::string& name : realizations) {
    const fs::path file(name);
    options.realization_files.push_back(file.is_absolute() ? file : options.run_directory / file);
  }
  // The order matters more here, since the position decides the class: the second --probability
  // file belongs to class 2.
  for (const std::string& name : probabilities) {
    const fs::path file(name);
    options.probability_files.push_back(file.is_absolute() ? file : options.run_directory / file);
  }
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  // Skips the program name. With an argc of 0 both ends of the range are argv, which gives an
  // empty list.
  std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  // All the work happens inside the lambda, so that errors thrown on the way, such as a UsageError
  // from the parsing, pass through run_program.
  return catfield::run_program("catfield-report", [&] {
    // Comes before parse_arguments because -C and --version are not registered with its reader,
    // and because -C has to take effect before a relative path is used.
    if (catfield::take_common_options(arguments)) {
      std::cout << catfield::version_text();
      return 0;
    }
    bool help = false;
    const ReportOptions options = parse_arguments(arguments, help);
    // Help is answered before load_run, so it needs no run directory.
    if (help) {
      std::cout << USAGE;
      return 0;
    }
    // The messages of loading go to standard error and leave standard output to the closing line.
    const auto run = catfield::report::load_run(options, std::cerr);
    // The report's files are all built before write_report_folder is called, so an error while
    // loading or drawing ends the program before that step.
    const auto files = catfield::report::build_report_files(run, options);
    const fs::path target = options.output_directory.value_or(options.run_directory / "report");
    catfield::report::write_report_folder(target, files, options.force, run.paths_read);
    // One entry of `files` is the page and the others are images: 5 files are reported as 4 map
    // images. Another kind of file in the list would make this count wrong.
    std::cout << "catfield-report: wrote " << (target / "report.html").string() << " and "
              << files.size() - 1 << " map images\n";
    return 0;
  });
}
