// Entry of catfield-export: converts the rasters of a catfield run into
// GeoTIFF and standard ASCII grids that a GIS opens directly.
#include <cpl_error.h>
#include <gdal.h>
#include <ogr_srs_api.h>

#include <iostream>
#include <string>
#include <vector>

#include "core/program_options.h"
#include "core/run_error.h"
#include "export/export_options.h"
#include "export/export_run.h"
#include "export/geotiff_file.h"

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  const int status = catfield::run_program("catfield-export", [&] {
    if (catfield::take_common_options(arguments)) {
      std::cout << catfield::version_text();
      return 0;
    }
    const auto options = catfield::export_tool::parse_export_arguments(arguments);
    if (options.help) {
      std::cout << catfield::export_tool::usage_text();
      return 0;
    }
    // Every GDAL failure is checked where it happens and reported once, as
    // one line; GDAL's own printing would only repeat it.
    CPLSetErrorHandler(CPLQuietErrorHandler);
    catfield::export_tool::start_gdal();
    catfield::export_tool::run_export(options, std::cout, std::cerr);
    return 0;
  });
  GDALDestroyDriverManager();
  OSRCleanup();
  return status;
}
