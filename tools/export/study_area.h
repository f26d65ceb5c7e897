// Which cells of a run's rasters hold no result, known from the run's sample
// raster: cells outside the study area, and cells of the output grid beyond
// the sample raster, which the simulator never simulates. The probability
// rasters and OPCON.TXT cannot tell such a cell from a zero probability or
// from class 1 by themselves.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace catfield::export_tool {

struct StudyArea {
  std::int32_t columns = 0;  // of the sample raster
  std::int32_t rows = 0;
  std::vector<bool> outside;  // row by row from the top

  // True for a cell outside the study area and for a cell beyond the sample
  // raster: the simulator visits only the unknown cells of the sample raster,
  // so a cell beyond it keeps code 0 in every realization, probability 0 and
  // class 1 in the summaries, none of which is a result.
  bool holds_no_result(std::int32_t column, std::int32_t row) const {
    if (column < 1 || row < 1 || column > columns || row > rows) return true;
    return outside[static_cast<std::size_t>(row - 1) * static_cast<std::size_t>(columns) +
                   static_cast<std::size_t>(column - 1)];
  }
};

// The cells of code -9999 in a sample raster file (the layout of
// SAMPLES.TXT). Throws RunError naming the file, line and value at fault.
StudyArea read_study_area(const std::filesystem::path& path);

}  // namespace catfield::export_tool
