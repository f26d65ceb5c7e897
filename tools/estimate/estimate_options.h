// The command line of catfield-estimate: the raster to learn from, the file
// to write and the settings written into it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "estimate/model_estimate.h"
#include "estimate/pair_counts.h"

namespace catfield::estimate {

inline constexpr std::int32_t DEFAULT_SEED = 12345;
inline constexpr std::int32_t DEFAULT_REALIZATIONS = 20;
inline constexpr std::int32_t DEFAULT_RADIUS_CAP = 20;

struct EstimateOptions {
  std::string input = "SAMPLES.TXT";
  std::string output = "PARAMETERS.TXT";
  std::optional<std::string> report;  // none: standard output
  bool force = false;
  bool help = false;
  std::int32_t seed = DEFAULT_SEED;
  std::int32_t realizations = DEFAULT_REALIZATIONS;
  std::optional<std::int32_t> radius;        // none: from the raster size
  std::optional<double> radius_map_units;    // --radius-m: in the georeference's units
  std::optional<std::int32_t> grid_columns;  // none: the raster's own
  std::optional<std::int32_t> grid_rows;
  ModelKind model = ModelKind::automatic;
  std::optional<std::int32_t> classes;  // none: the largest class present
  bool cross_validate = false;          // score the model even when it is given
  PairDirection direction = PairDirection::all;
  // The prefix of soft-data rasters to calibrate on the known cells.
  std::optional<std::string> soft_data;
  bool anisotropy = false;           // fit and test a grain from the directional pair counts
  bool shrink_rare_classes = false;  // draw rare classes toward the pooled persistence
};

// Parses the arguments after the program name. Throws RunError with a
// message naming the option and the value for anything it cannot use.
EstimateOptions parse_estimate_options(const std::vector<std::string>& arguments);

// The text of --help.
std::string usage_text();

// The radius used when none is given: min(20, largest side - 1), at least 1.
std::int32_t default_radius(std::int32_t columns, std::int32_t rows);

}  // namespace catfield::estimate
