// Writer of the standard ASCII grid. Numbers of the header are written in
// their shortest exact decimal form, so a reader gets back the same doubles.
#include "export/ascii_grid.h"

#include <array>
#include <charconv>
#include <optional>
#include <string>

#include "output/file_placement.h"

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

// Text is handed on once it holds this much: a few rows of a large raster.
constexpr std::size_t TEXT_PIECE_BYTES = std::size_t{1} << 20;

// The header, then the rows, each cell's text made by `format_cell`; the text
// goes to `emit` a piece at a time, never more than a few rows of it at once.
template <typename Layer, typename FormatCell, typename Emit>
void format_grid(const Layer& layer, const Georeference& place, FormatCell format_cell, Emit emit) {
  std::string text = header_text(layer.columns, layer.rows, place);
  std::size_t index = 0;
  for (std::int32_t row = 0; row < layer.rows; ++row) {
    for (std::int32_t column = 0; column < layer.columns; ++column, ++index) {
      if (column > 0) text += ' ';
      format_cell(text, layer.cells[index]);
    }
    text += '\n';
    if (text.size() >= TEXT_PIECE_BYTES) {
      emit(text);
      text.clear();
    }
  }
  emit(text);
}

void format_class_cell(std::string& text, const std::optional<std::int32_t>& cell) {
  text += std::to_string(cell.value_or(EXPORT_NODATA));
}

void format_probability_cell(std::string& text, const std::optional<double>& cell) {
  if (!cell) {
    text += std::to_string(EXPORT_NODATA);
    return;
  }
  std::array<char, 64> digits{};
  const auto result = std::to_chars(digits.data(), digits.data() + digits.size(), *cell,
                                    std::chars_format::fixed, 4);
  text.append(digits.data(), result.ptr);
}

// The whole text, for a small grid.
template <typename Layer, typename FormatCell>
std::string whole_text(const Layer& layer, const Georeference& place, FormatCell format_cell) {
  std::string whole;
  format_grid(layer, place, format_cell, [&](const std::string& piece) { whole += piece; });
  return whole;
}

// A new file written a piece at a time under a temporary identity.
template <typename Layer, typename FormatCell>
void write_new_grid(const std::filesystem::path& path, const Layer& layer,
                    const Georeference& place, FormatCell format_cell) {
  StagedFile file(path);
  format_grid(layer, place, format_cell, [&](const std::string& piece) { file.write(piece); });
  file.name_as_new();
}

}  // namespace

std::string format_class_ascii(const ClassLayer& layer, const Georeference& place) {
  return whole_text(layer, place, format_class_cell);
}

std::string format_probability_ascii(const ProbabilityLayer& layer, const Georeference& place) {
  return whole_text(layer, place, format_probability_cell);
}

void write_class_ascii(const std::filesystem::path& path, const ClassLayer& layer,
                       const Georeference& place) {
  write_new_grid(path, layer, place, format_class_cell);
}

void write_probability_ascii(const std::filesystem::path& path, const ProbabilityLayer& layer,
                             const Georeference& place) {
  write_new_grid(path, layer, place, format_probability_cell);
}

}  // namespace catfield::export_tool
