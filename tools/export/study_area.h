// Which cells of a run's rasters lie outside the study area, known from the
// run's sample raster: the probability rasters and OPCON.TXT cannot tell
// such a cell from a zero probability or from class 1 by themselves.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace catfield::export_tool {

struct StudyArea {
  std::int32_t columns = 0;  // of the sample raster
  std::int32_t rows = 0;
  std::vector<bool> outside;  // row by row from the top

  // A cell beyond the sample raster is inside: the simulator treats it as a
  // cell to simulate.
  bool is_outside(std::int32_t column, std::int32_t row) const {
    if (column < 1 || row < 1 || column > columns || row > rows) return false;
    return outside[static_cast<std::size_t>(row - 1) * static_cast<std::size_t>(columns) +
                   static_cast<std::size_t>(column - 1)];
  }
};

// The cells of code -9999 in a sample raster of `columns` by `rows` codes
// given row by row from the top.
StudyArea make_study_area(std::int32_t columns, std::int32_t rows,
                          const std::vector<std::int32_t>& codes);

// Reads a sample raster file (the layout of SAMPLES.TXT). Throws RunError
// naming the file, line and value at fault.
StudyArea read_study_area(const std::filesystem::path& path);

}  // namespace catfield::export_tool
