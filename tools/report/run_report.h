// A finished run directory gathered for its report: the inputs, the rasters
// the simulator wrote, the proportions and the transition probabilities that
// the realizations reproduce.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "class_styles.h"
#include "common/georeference_sidecar.h"
#include "common/raster_text.h"
#include "input/run_inputs.h"
#include "map_images.h"
#include "map_units.h"
#include "proportions_file.h"
#include "reference_check.h"
#include "transition_counts.h"

namespace catfield::report {

struct ReportOptions {
  std::filesystem::path run_directory = ".";
  std::optional<std::filesystem::path> output_directory;  // default: <run>/report
  bool force = false;                                     // replace an earlier report
  std::int32_t realization_maps = 4;                      // realizations drawn as maps
  std::int32_t scale = 0;                                 // pixels per cell; 0: automatic
  std::optional<std::int32_t> max_lag;                    // default: the search radius
  std::vector<std::filesystem::path> realization_files;   // default: every REALIZnn.TXT
  std::vector<std::filesystem::path> probability_files;   // default: every PROBABnn.TXT
  std::int32_t threads = 0;  // workers counting the transitions; 0: one per hardware thread
  std::optional<std::filesystem::path> legend_file;     // names and colours of classes 1..K
  std::optional<std::filesystem::path> reference_file;  // a map to check the run against
};

template <typename Raster>
struct NamedRaster {
  std::string name;
  Raster raster;
};

struct RunReport {
  std::filesystem::path run_directory;
  std::unique_ptr<RunInputs> inputs;
  AreaMask mask;
  std::vector<std::string> realization_names;  // every file taken, in order
  std::vector<std::string> invalid_realization_names;
  std::vector<NamedRaster<tools::IntegerRaster>> shown_realizations;
  TransitionCounts transitions;  // over the valid realizations
  std::optional<NamedRaster<tools::IntegerRaster>> most_probable;
  std::optional<NamedRaster<tools::RealRaster>> max_probability;
  std::vector<NamedRaster<tools::RealRaster>> class_probabilities;  // classes 1..K
  // The kriged map of catfield --kriged-map, when the run has one, and the
  // lines of its check on the known cells.
  std::optional<NamedRaster<tools::IntegerRaster>> kriged_class;
  std::optional<NamedRaster<tools::RealRaster>> kriged_max_probability;
  std::vector<std::string> kriging_check;
  std::optional<ProportionSummary> proportions;
  // The fingerprint of each realization taken, in order, and the seed of the
  // PCG64 run that GENERATOR.TXT says made it (none: not made by a recorded
  // PCG64 run, so by the default generator).
  std::vector<std::uint64_t> realization_fingerprints;
  std::vector<std::optional<std::int32_t>> pcg64_seeds;
  bool pcg64_run = false;          // every realization taken was made by a recorded PCG64 run
  std::vector<std::string> notes;  // what the reader of the report should know
  // The options beyond the classic method that made the run, as the last
  // line of RUNOPTIONS.TXT gives them (none: the classic method), and the
  // target shares of its proportion control (empty: the marginal
  // proportions).
  std::optional<std::string> run_options;
  std::vector<double> proportion_targets;
  // Classes 1..K as the page draws and names them: from --legend, else from
  // the georeference or LEGEND.TXT that catfield-import wrote, else the
  // palette's colours without names.
  ClassStyles styles;
  // The run's georeference, and the units it gives the grid, when the run
  // directory holds one that fits the sample raster.
  std::optional<tools::RunGeoreference> georeference;
  std::optional<MapUnits> units;
  std::optional<ReferenceMap> reference;
  // The run directory and every file read: what the report folder must never
  // hold, so that replacing an earlier report can never remove the run.
  std::vector<std::filesystem::path> paths_read;
};

// The numbered files base + NN + ".TXT" (NN from 01 to 99) in `directory`,
// in ascending number.
std::vector<std::filesystem::path> find_numbered_files(const std::filesystem::path& directory,
                                                       std::string_view base);

// Reads everything the report shows. A run without realization files (made
// with --no-realization-files) is reported from its summary files. Throws
// RunError for a directory that holds no run, a file that cannot be read or
// is damaged, a legend or reference that does not fit the run, a raster whose
// header does not match PARAMETERS.TXT, or a code that no cell of this run
// can hold.
// Progress of the long steps goes to `progress` (standard error in the
// program) once they take more than a few seconds.
RunReport load_run(const ReportOptions& options, std::ostream& progress);

}  // namespace catfield::report
