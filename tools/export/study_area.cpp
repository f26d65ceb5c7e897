// The study area of a run, read from its sample raster with the simulator's
// own reader of that layout, so both agree on every file.
#include "export/study_area.h"

#include "core/category_grid.h"
#include "core/limits.h"
#include "core/run_error.h"
#include "input/input_file.h"
#include "input/sample_file.h"

namespace catfield::export_tool {

StudyArea read_study_area(const std::filesystem::path& path) {
  std::int32_t columns = 0;
  std::int32_t rows = 0;
  CategoryGrid grid(0, 0);
  read_input_file(path.string(), [&](std::istream& in) {
    parse_sample_raster(in, path.string(), columns, rows, grid);
  });
  // One bit a cell is kept, the codes dropped.
  StudyArea area{columns, rows, {}};
  area.outside.reserve(cell_count(columns, rows));
  for (std::int32_t row = 1; row <= rows; ++row) {
    for (std::int32_t column = 1; column <= columns; ++column) {
      area.outside.push_back(grid.at(column, row) == NODATA_VALUE);
    }
  }
  return area;
}

}  // namespace catfield::export_tool
