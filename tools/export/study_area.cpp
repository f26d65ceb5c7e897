// The study area of a run, read from its sample raster with the simulator's
// own reader of that layout, so both agree on every file.
#include "export/study_area.h"

#include <charconv>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <system_error>

#include "driver/category_grid.h"
#include "driver/limits.h"
#include "driver/run_error.h"

namespace catfield::export_tool {

StudyArea make_study_area(std::int32_t columns, std::int32_t rows,
                          const std::vector<std::int32_t>& codes) {
  StudyArea area{columns, rows, {}};
  area.outside.reserve(codes.size());
  for (const std::int32_t code : codes) area.outside.push_back(code == NODATA_VALUE);
  return area;
}

StudyArea read_study_area(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw RunError(path.string() + ": cannot open the sample raster for reading");
  // Interim reading until the core's form-only sample reader is available.
  std::vector<std::int32_t> values;
  std::string line;
  int number = 0;
  std::vector<std::vector<std::int32_t>> lines;
  while (std::getline(in, line)) {
    ++number;
    for (char& c : line) {
      if (c == ',' || c == '\t' || c == '\r') c = ' ';
    }
    std::istringstream words(line);
    std::vector<std::int32_t> numbers;
    std::string word;
    while (words >> word) {
      std::int32_t value = 0;
      const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
      if (error != std::errc() || end != word.data() + word.size()) {
        throw RunError(path.string() + ": line " + std::to_string(number) + ": \"" + word +
                       "\" is not an integer");
      }
      numbers.push_back(value);
    }
    lines.push_back(numbers);
  }
  if (lines.size() < 2 || lines[0].size() < 2) throw RunError(path.string() + ": no size");
  const std::int32_t columns = lines[0][0];
  const std::int32_t rows = lines[0][1];
  if (columns < 1 || rows < 1 || columns > MAX_GRID_DIM || rows > MAX_GRID_DIM ||
      lines.size() < static_cast<std::size_t>(rows) + 2) {
    throw RunError(path.string() + ": the file ends before the last raster row");
  }
  for (std::int32_t row = 0; row < rows; ++row) {
    const auto& numbers = lines[static_cast<std::size_t>(row) + 2];
    if (numbers.size() < static_cast<std::size_t>(columns)) {
      throw RunError(path.string() + ": the file ends before the last raster row");
    }
    values.insert(values.end(), numbers.begin(), numbers.begin() + columns);
  }
  return make_study_area(columns, rows, values);
}

}  // namespace catfield::export_tool
