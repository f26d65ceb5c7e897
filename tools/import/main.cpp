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

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  const int status = catfield::run_program("catfield-import", [&] {
    if (catfield::take_common_options(arguments)) {
      std::cout << catfield::version_text();
      return 0;
    }
    const auto options = catfield::import_tool::parse_import_arguments(arguments);
    if (options.help) {
      std::cout << catfield::import_tool::usage_text();
      return 0;
    }
    // Every GDAL failure is checked where it happens and reported once, as
    // one line; GDAL's own printing would only repeat it.
    CPLSetErrorHandler(CPLQuietErrorHandler);
    GDALAllRegister();
    catfield::import_tool::run_import(options, std::cout, std::cerr);
    std::cout.flush();
    if (!std::cout) throw catfield::RunError("cannot write the report to standard output");
    return 0;
  });
  GDALDestroyDriverManager();
  OSRCleanup();
  return status;
}
