// The study area of a run, read from its sample raster with the simulator's
// own reader of that layout, so both agree on every file.
#include "export/study_area.h"

#include <fstream>
#include <memory>

#include "core/category_grid.h"
#include "core/limits.h"
#include "core/run_error.h"
#include "input/input_file.h"
#include "input/sample_file.h"

namespace catfield::export_tool {

StudyArea make_study_area(std::int32_t columns, std::int32_t rows,
                          const std::vector<std::int32_t>& codes) {
  StudyArea area{columns, rows, {}};
  area.outside.reserve(codes.size());
  for (const std::int32_t code : codes) area.outside.push_back(code == NODATA_VALUE);
  return area;
}

StudyArea read_study_area(const std::filesystem::path& path) {
  std::int32_t columns = 0;
  std::int32_t rows = 0;
  // A full-capacity grid is a megabyte: on the heap.
  const auto grid = std::make_unique<CategoryGrid>();
  read_input_file(path.string(), [&](std::istream& in) {
    parse_sample_raster(in, path.string(), columns, rows, *grid);
  });
  std::vector<std::int32_t> codes;
  codes.reserve(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows));
  for (std::int32_t row = 1; row <= rows; ++row) {
    for (std::int32_t column = 1; column <= columns; ++column) {
      codes.push_back(grid->at(column, row));
    }
  }
  return make_study_area(columns, rows, codes);
}

}  // namespace catfield::export_tool
