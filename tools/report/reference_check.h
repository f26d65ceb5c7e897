// A run checked against a reference map (the true field, or an independent
// survey) on its own grid: how well the most probable class matches it (a
// confusion matrix, overall accuracy, Cohen's kappa, recall and precision of
// each class) and how well the class probabilities are calibrated
// (a reliability diagram and the Brier score).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "class_styles.h"
#include "common/georeference_sidecar.h"

namespace catfield::report {

// The reference's class (1..K) of every cell of the output grid, row by row
// from the top; 0 where it gives none (no data, or no class).
struct ReferenceMap {
  std::string name;
  std::vector<std::int32_t> classes;
};

// Reads `path` as a reference on the run's grid of columns x rows cells: a
// class raster in the layout of catfield's own rasters or of SAMPLES.TXT
// (codes 1..K; 0, "**" and -9999 give no class), or any raster GDAL reads,
// such as a GeoTIFF, whose codes are the source codes of an imported run's
// classes (`styles`), else the class numbers, its no-data value no class.
// With `georeference`, a GDAL raster must lie on the run's grid. Throws
// RunError naming the file and what does not fit.
ReferenceMap read_reference_map(const std::filesystem::path& path, const std::string& name,
                                std::int32_t columns, std::int32_t rows, const ClassStyles& styles,
                                const std::optional<tools::RunGeoreference>& georeference);

// One bin of forecast probability in the reliability diagram.
struct ReliabilityBin {
  double low = 0.0;  // the bin holds forecasts in [low, high); the last one 1 too
  double high = 0.0;
  std::uint64_t forecasts = 0;  // (cell, class) forecasts in the bin
  double mean_forecast = 0.0;
  double observed = 0.0;  // share of those forecasts whose class the reference holds
};

inline constexpr std::int32_t RELIABILITY_BINS = 10;

struct ReferenceScores {
  std::int32_t class_count = 0;
  // Cells compared, reference class down and mapped class across: the count
  // at (r, m) is confusion[(r - 1) * K + (m - 1)].
  std::vector<std::uint64_t> confusion;
  std::uint64_t cells = 0;
  std::optional<double> overall_accuracy;        // none: no cell compared
  std::optional<double> kappa;                   // none: chance agreement is 1
  std::vector<std::optional<double>> recall;     // per class; none: the reference lacks it
  std::vector<std::optional<double>> precision;  // per class; none: the map lacks it
  // Over the cells compared and every class; empty without probabilities.
  std::vector<ReliabilityBin> reliability;
  std::optional<double> brier;  // mean over the cells of the sum over classes of (p - o)^2
  std::uint64_t count(std::int32_t reference, std::int32_t mapped) const {
    return confusion[static_cast<std::size_t>(reference - 1) *
                         static_cast<std::size_t>(class_count) +
                     static_cast<std::size_t>(mapped - 1)];
  }
};

// Scores the cells `compared` marks (where both the reference and `mapped`
// hold a class 1..K). `probabilities`, when not empty, holds per class 1..K
// the probability of every cell.
ReferenceScores score_against_reference(const std::vector<std::int32_t>& reference,
                                        const std::vector<std::int32_t>& mapped,
                                        const std::vector<std::vector<double>>& probabilities,
                                        const std::vector<bool>& compared,
                                        std::int32_t class_count);

}  // namespace catfield::report
