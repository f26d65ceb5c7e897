// Entry of catfield-import: GIS data in, a sample raster with its legend and
// georeference out, ready for catfield-estimate and catfield.
#include <cpl_error.h>
#include <gdal.h>
#include <ogr_srs_api.h>

#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "core/run_error.h"
#include "import/import_options.h"
#include "import/import_run.h"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  int status = 0;
  try {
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
  } catch (const catfield::RunError& error) {
    std::cout.flush();
    std::cerr << "catfield-import: " << error.what() << "\n";
    status = 1;
  } catch (const std::bad_alloc&) {
    std::cerr << "catfield-import: out of memory\n";
    status = 1;
  }
  GDALDestroyDriverManager();
  OSRCleanup();
  return status;
}
