// One run of catfield-export: find the rasters, check them all, then write
// their GeoTIFF and ASCII grid versions.
#pragma once

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "common/raster_text.h"
#include "export/export_options.h"

namespace catfield::export_tool {

struct SourceRaster {
  std::filesystem::path path;
  tools::RasterKind kind = tools::RasterKind::integer;
};

// The rasters to convert: those of a run directory, sorted by name, or the
// one file named (its kind from --kind or from its name). Throws RunError
// when there is none or a file's kind cannot be told.
std::vector<SourceRaster> find_sources(const ExportOptions& options);

// The names of the files written for one source with the options' formats,
// main files first: "REALIZ01.tif", "REALIZ01.asc", ...
std::vector<std::string> output_names(const SourceRaster& source, const ExportOptions& options);

// Runs the export. Every input is read and checked, and every output name
// tested, before the first file is written. One line per file written goes
// to `out`, warnings to `warnings`. Throws RunError.
void run_export(const ExportOptions& options, std::ostream& out, std::ostream& warnings);

}  // namespace catfield::export_tool
