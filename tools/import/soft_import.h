// catfield-import --soft-data: a raster of class probabilities (a
// classifier's output, a probability map of each class) turned into the soft
// data of a run, PREFIX01.TXT to PREFIXkk.TXT, on the grid of the sample
// raster an earlier import made (its GEOREFERENCE.json and classes). The
// source is one multiband raster, a band per class, or one single-band
// raster per class; which band is which class is told by the bands' own
// names where they give them, else by the order of the legend's classes.
#pragma once

#include <cstddef>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "common/georeference_sidecar.h"

namespace catfield::import_tool {

struct SoftImportOptions {
  std::string prefix;  // the soft rasters are PREFIX01.TXT ...
  std::vector<std::filesystem::path> sources;
  // How a sample cell takes the source cells it covers: their mean
  // ("average") or the bilinear interpolation at its centre.
  std::string resampling = "average";
  bool force = false;
  bool help = false;
};

// True when the arguments ask for a soft-data import.
bool asks_for_soft_import(const std::vector<std::string>& arguments);

// The usage text of --soft-data --help.
std::string soft_import_usage_text();

// Parses the arguments after the program name. Throws UsageError naming the
// option and the value at fault.
SoftImportOptions parse_soft_import_arguments(const std::vector<std::string>& arguments);

// A band of the source as the matching sees it: where it is, for messages
// ("probs.tif band 2"), and the class it names, from its description or its
// CLASS metadata item (empty: none).
struct SoftBand {
  std::string where;
  std::string label;
};

// The band of each class 1..K, as indices into `bands`. When every band
// names a class (by the class's name, any case, or its source code), the
// names decide; when none does, band i is class i. `how` says which. Throws
// RunError naming the bands and classes at odds: another number of bands
// than of classes, a band that names no class, two bands that name one,
// some bands named and others not.
std::vector<std::size_t> match_bands_to_classes(const std::vector<SoftBand>& bands,
                                                const std::vector<tools::SourceClass>& classes,
                                                std::string& how);

// Reads the sources, resamples them onto the sample grid and writes the
// soft rasters, reporting to `out` and warning on `warnings`. Throws
// RunError.
void run_soft_import(const SoftImportOptions& options, std::ostream& out, std::ostream& warnings);

}  // namespace catfield::import_tool
