// The program's options. With no argument it runs exactly as the plain
// program does; --threads only changes how fast, never what is written;
// --generator chooses the source of randomness.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/anisotropic_lag.h"
#include "core/proportion_targets.h"
#include "engine/indicator_kriging.h"
#include "engine/run_generator.h"

namespace catfield {

struct CommandLine {
  bool show_help = false;
  std::int32_t threads = 0;                // 0: one worker per hardware thread
  std::optional<GeneratorKind> generator;  // nothing: the default generator
  // Without them a run writes only the summary files (and the probability
  // rasters, or the realizations); the statistics are complete either way.
  bool realization_files = true;
  bool probability_files = true;
  // Proportion control's strength (nothing: off), its rule and the file of target
  // proportions (nothing: the marginal proportions of PARAMETERS.TXT).
  std::optional<std::int32_t> proportion_control;
  ControlRule proportion_rule = ControlRule::running_share;
  std::optional<std::string> target_proportions;
  // The prefix of the soft-data rasters (PREFIX01.TXT ...) and their weight.
  std::optional<std::string> soft_data;
  std::optional<double> soft_weight;
  bool soft_likelihood = false;
  // Where the results go (empty: beside the inputs, in the working directory).
  std::filesystem::path output_directory;
  // With --kriged-map the run also writes the indicator-kriged map and
  // scores it against the simulation's rule on the known cells.
  std::optional<KrigingSettings> kriged_map;
  // Nothing: every lag isotropic, the run as without the option.
  std::optional<GeometricAnisotropy> anisotropy;
};

// Throws RunError for an unknown option, a bad thread count, an unknown
// generator, an empty output directory, an anisotropy that is not
// AZIMUTH,RATIO within range, and an option given twice.
CommandLine parse_command_line(const std::vector<std::string>& arguments);

std::string usage_text();

// The anisotropy of "AZIMUTH,RATIO": an azimuth from 0 up to 180 degrees and
// a ratio from SMALLEST_ANISOTROPY_RATIO to 1. Throws UsageError otherwise.
GeometricAnisotropy parse_anisotropy(const std::string& text);

}  // namespace catfield
