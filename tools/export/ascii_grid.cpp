// Writer of the standard ASCII grid. Numbers of the header are written in
// their shortest exact decimal form, so a reader gets back the same doubles.
#include "export/ascii_grid.h"

#include <array>
#include <charconv>
#include <stdexcept>

namespace catfield::export_tool {
namespace {

// Turns rows of optional cells into grid text, either as one string for a small layer or through
// AsciiGridWriter into a staged file. Both ways share header_text, row_of and append_row, so a
// layer gives the same text either way. The writer's buffer starts with the header, takes one row
// per write_row call and is handed to the file whenever it has grown large enough. The calls must
// be the constructor, write_row once per row, then finish, which checks the row count before the
// file gets its name.
std::string shortest(double value) {
  std::array<char, 64> text{};
  // Without a format or precision, to_chars picks the shortest text that reads back exactly: 30.0
  // gives "30", 0.1 gives "0.1". No double needs more than 24 characters this way.
  const auto result = std::to_chars(text.data(), text.data() + text.size(), value);
  return std::string(text.data(), result.ptr);
}

std::string header_text(std::int32_t columns, std::int32_t rows, const Georeference& place,
                        std::int32_t nodata) {
  return "ncols " + std::to_string(columns) + "\nnrows " + std::to_string(rows) + "\nxllcorner " +
         shortest(place.x_lower_left) + "\nyllcorner " + shortest(place.y_lower_left) +
         "\ncellsize " + shortest(place.cell_size) + "\nNODATA_value " + std::to_string(nodata) +
         "\n";
}

// Text is handed on once it holds this much: a few rows of a large raster.
constexpr std::size_t TEXT_PIECE_BYTES = std::size_t{1} << 20;

void append_integer(std::string& text, std::int32_t value) {
  // The longest value, -2147483648, takes 11 characters.
  std::array<char, 16> digits{};
  const auto result = std::to_chars(digits.data(), digits.data() + digits.size(), value);
  text.append(digits.data(), result.ptr);
}

void append_cell(std::string& text, const std::optional<std::int32_t>& cell, std::int32_t nodata) {
  append_integer(text, cell.value_or(nodata));
}

// An empty cell is written as the integer, "-9999" and not "-9999.0000", so it matches the
// NODATA_value line of the header. A value of 0.25 becomes "0.2500", never an exponent form.
void append_cell(std::string& text, const std::optional<double>& cell, std::int32_t nodata) {
  if (!cell) {
    append_integer(text, nodata);
    return;
  }
  std::array<char, 64> digits{};
  const auto result = std::to_chars(digits.data(), digits.data() + digits.size(), *cell,
                                    std::chars_format::fixed, 4);
  text.append(digits.data(), result.ptr);
}

// One row's values separated by blanks, and its line end.
template <typename Cell>
void append_row(std::string& text, std::span<const Cell> cells, std::int32_t nodata) {
  for (std::size_t column = 0; column < cells.size(); ++column) {
    if (column > 0) text += ' ';
    append_cell(text, cells[column], nodata);
  }
  text += '\n';
}

// A view into the layer's cells, not a copy, so the layer must outlive it. Rows count from 0 here:
// with 100 columns, row 2 starts at cell 200. The product is taken in size_t, since a large
// raster's cell index can exceed 32 bits.
template <typename Layer>
std::span<const typename decltype(Layer::cells)::value_type> row_of(const Layer& layer,
                                                                    std::int32_t row) {
  const auto columns = static_cast<std::size_t>(layer.columns);
  return std::span(layer.cells).subspan(static_cast<std::size_t>(row) * columns, columns);
}

template <typename Layer>
std::string whole_text(const Layer& layer, const Georeference& place) {
  std::string text = header_text(layer.columns, layer.rows, place, EXPORT_NODATA);
  for (std::int32_t row = 0; row < layer.rows; ++row) {
    append_row(text, row_of(layer, row), EXPORT_NODATA);
  }
  return text;
}

template <typename Layer>
void write_whole_grid(const std::filesystem::path& path, const Layer& layer,
                      const Georeference& place) {
  AsciiGridWriter grid(path, layer.columns, layer.rows, place);
  for (std::int32_t row = 0; row < layer.rows; ++row) grid.write_row(row_of(layer, row));
  grid.finish();
}

}  // namespace

// The header waits in text_ and goes out with the first piece, so a small grid reaches the file in
// the single write of finish.
AsciiGridWriter::AsciiGridWriter(const std::filesystem::path& path, std::int32_t columns,
                                 std::int32_t rows, const Georeference& place, std::int32_t nodata)
    : file_(path), rows_(rows), nodata_(nodata), text_(header_text(columns, rows, place, nodata)) {}

void AsciiGridWriter::write_row(std::span<const std::optional<std::int32_t>> cells) {
  append_row(text_, cells, nodata_);
  end_row();
}

void AsciiGridWriter::write_row(std::span<const std::optional<double>> cells) {
  append_row(text_, cells, nodata_);
  end_row();
}

void AsciiGridWriter::end_row() {
  ++rows_written_;
  // Tested only after a full row, so each piece ends at a line end and the buffer can pass the
  // limit by up to one row.
  if (text_.size() >= TEXT_PIECE_BYTES) {
    file_.write(text_);
    text_.clear();
  }
}

void AsciiGridWriter::finish() {
  // Too many rows are refused as well as too few, as either would contradict the nrows already in
  // the header.
  if (rows_written_ != rows_) throw std::logic_error("an ASCII grid is finished before its rows");
  file_.write(text_);
  text_.clear();
  file_.name_as_new();
}

std::string format_class_ascii(const ClassLayer& layer, const Georeference& place) {
  return whole_text(layer, place);
}

std::string format_probability_ascii(const ProbabilityLayer& layer, const Georeference& place) {
  return whole_text(layer, place);
}

void write_class_ascii(const std::filesystem::path& path, const ClassLayer& layer,
                       const Georeference& place) {
  write_whole_grid(path, layer, place);
}

void write_probability_ascii(const std::filesystem::path& path, const ProbabilityLayer& layer,
                             const Georeference& place) {
  write_whole_grid(path, layer, place);
}

}  // namespace catfield::export_tool
