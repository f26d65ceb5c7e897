// Writer of the standard ASCII grid. Numbers of the header are written in
// their shortest exact decimal form, so a reader gets back the same doubles.
#include "export/ascii_grid.h"

#include <array>
#include <charconv>

namespace catfield::export_tool {
namespace {

std::string shortest(double value) {
  std::array<char, 64> text{};
  const auto result = std::to_chars(text.data(), text.data() + text.size(), value);
  return std::string(text.data(), result.ptr);
}

std::string header_text(std::int32_t columns, std::int32_t rows, const Georeference& place) {
  return "ncols " + std::to_string(columns) + "\nnrows " + std::to_string(rows) + "\nxllcorner " +
         shortest(place.x_lower_left) + "\nyllcorner " + shortest(place.y_lower_left) +
         "\ncellsize " + shortest(place.cell_size) + "\nNODATA_value " +
         std::to_string(EXPORT_NODATA) + "\n";
}

// Writes the rows, each cell's text made by `format_cell`.
template <typename Layer, typename FormatCell>
std::string format_grid(const Layer& layer, const Georeference& place, FormatCell format_cell) {
  std::string text = header_text(layer.columns, layer.rows, place);
  std::size_t index = 0;
  for (std::int32_t row = 0; row < layer.rows; ++row) {
    for (std::int32_t column = 0; column < layer.columns; ++column, ++index) {
      if (column > 0) text += ' ';
      format_cell(text, layer.cells[index]);
    }
    text += '\n';
  }
  return text;
}

}  // namespace

std::string format_class_ascii(const ClassLayer& layer, const Georeference& place) {
  return format_grid(layer, place, [](std::string& text, const auto& cell) {
    text += std::to_string(cell.value_or(EXPORT_NODATA));
  });
}

std::string format_probability_ascii(const ProbabilityLayer& layer, const Georeference& place) {
  return format_grid(layer, place, [](std::string& text, const auto& cell) {
    if (!cell) {
      text += std::to_string(EXPORT_NODATA);
      return;
    }
    std::array<char, 64> digits{};
    const auto result = std::to_chars(digits.data(), digits.data() + digits.size(), *cell,
                                      std::chars_format::fixed, 4);
    text.append(digits.data(), result.ptr);
  });
}

}  // namespace catfield::export_tool
