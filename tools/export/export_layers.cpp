// Masking of a run's rasters with its study area, a row at a time.
#include "export/export_layers.h"

namespace catfield::export_tool {

// Puts no data into the cells of one row that the study area marks as holding no result. Class
// cells are changed in place, while probabilities are copied from plain doubles into a second
// buffer. Columns count from 1 for the study area and from 0 in the vectors.
void mask_class_row(std::vector<std::optional<std::int32_t>>& cells, std::int32_t row,
                    const StudyArea* study_area) {
  if (study_area == nullptr) return;
  const auto columns = static_cast<std::int32_t>(cells.size());
  for (std::int32_t column = 1; column <= columns; ++column) {
    if (study_area->holds_no_result(column, row)) {
      cells[static_cast<std::size_t>(column - 1)] = std::nullopt;
    }
  }
}

void mask_probability_row(const std::vector<double>& values, std::int32_t row,
                          const StudyArea* study_area, std::vector<std::optional<double>>& cells) {
  // The loop assigns every element, so a buffer reused from an earlier row keeps none of its old
  // cells.
  cells.resize(values.size());
  const auto columns = static_cast<std::int32_t>(values.size());
  for (std::int32_t column = 1; column <= columns; ++column) {
    const auto index = static_cast<std::size_t>(column - 1);
    if (study_area != nullptr && study_area->holds_no_result(column, row)) {
      cells[index] = std::nullopt;
    } else {
      cells[index] = values[index];
    }
  }
}

}  // namespace catfield::export_tool
