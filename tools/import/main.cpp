// Entry of catfield-import: GIS data in, a sample raster with its legend and
// georeference out, ready for catfield-estimate and catfield.
#include <cpl_error.h>
#include <gdal.h>
#include <ogr_srs_api.h>

#include <iostream>
#include <string>
#include <vector>

#include "core/program_options.h"
#include "core/run_error.h"
#include "import/import_options.h"
#include "import/import_run.h"
#include "import/soft_import.h"

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  const int status = catfield::run_program("catfield-import", [&] {
    if (catfield::take_common_options(arguments)) {
      std::cout << catfield::version_text();
      return 0;
    }
    // Class probabilities onto the grid of an earlier import, as soft data.
    const bool soft = catfield::import_tool::asks_for_soft_import(arguments);
    const auto soft_options = soft ? catfield::import_tool::parse_soft_import_arguments(arguments)
                                   : catfield::import_tool::SoftImportOptions{};
    const auto options = soft ? catfield::import_tool::ImportOptions{}
                              : catfield::import_tool::parse_import_arguments(arguments);
    if (soft_options.help || options.help) {
      std::cout << (soft ? catfield::import_tool::soft_import_usage_text()
                         : catfield::import_tool::usage_text());
      return 0;
    }
    // Every GDAL failure is checked where it happens and reported once, as
    // one line; GDAL's own printing would only repeat it.
    CPLSetErrorHandler(CPLQuietErrorHandler);
    GDALAllRegister();
    if (soft) {
      catfield::import_tool::run_soft_import(soft_options, std::cout, std::cerr);
    } else {
      catfield::import_tool::run_import(options, std::cout, std::cerr);
    }
    std::cout.flush();
    if (!std::cout) throw catfield::RunError("cannot write the report to standard output");
    return 0;
  });
  GDALDestroyDriverManager();
  OSRCleanup();
  return status;
}
