// Writers of the raster text files. Each file's whole text is built in memory
// and handed to create_new_file, so a file appears under its name only whole.
#include "output/raster_files.h"

#include "core/file_names.h"
#include "output/file_placement.h"
#include "output/text_format.h"

namespace catfield {
namespace {

constexpr std::string_view LINE_END = "\r\n";
constexpr std::int32_t CODE_FIELD_WIDTH = 2;
constexpr std::int32_t PROBABILITY_FIELD_WIDTH = 8;
constexpr std::int32_t PROBABILITY_DECIMALS = 4;

void append_header_line(std::string& text, std::string_view keyword, std::int32_t value,
                        std::int32_t width) {
  text.append(keyword);
  append_integer_field(text, value, width);
  text.append(LINE_END);
}

std::size_t count_of(std::int32_t n) {
  return n > 0 ? static_cast<std::size_t>(n) : 0;
}

std::filesystem::path in_directory(const std::filesystem::path& directory,
                                   const std::string& name) {
  return directory.empty() ? std::filesystem::path(name) : directory / name;
}

// Creates the next free numbered file of `base` with the header and the rows, if any
// number is free.
template <typename AppendRows>
void write_numbered_raster(const std::filesystem::path& directory, std::string_view base,
                           std::int32_t columns, std::int32_t rows, AppendRows append_rows) {
  const std::optional<std::string> name = next_numbered_name(base, directory);
  if (!name) return;
  std::string text;
  write_raster_header(text, columns, rows);
  append_rows(text);
  create_new_file(in_directory(directory, *name), text);
}

}  // namespace

FloatLayer float_layer(const FloatGrid& grid) {
  return FloatLayer(grid.cells);
}

FloatLayer float_layer(const ClassLayers<float>& layers, std::int32_t k) {
  return FloatLayer(layers.cells.data() + ClassLayers<float>::offset(1, 1, k), GRID_CELLS);
}

void write_raster_header(std::string& text, std::int32_t columns, std::int32_t rows) {
  append_header_line(text, "ncols", columns, 4);
  append_header_line(text, "nrows", rows, 4);
  append_header_line(text, "xllcorner", 0, 4);
  append_header_line(text, "yllcorner", 0, 4);
  append_header_line(text, "cellsize", RASTER_CELL_SIZE, 4);
  append_header_line(text, "NODATA_value", NODATA_VALUE, 8);
}

void write_integer_rows(std::string& text, const CategoryGrid& grid, std::int32_t columns,
                        std::int32_t rows) {
  text.reserve(text.size() + count_of(rows) * (4 + 2 * count_of(columns)));
  for (std::int32_t r = 1; r <= rows; ++r) {
    text.append("  ");
    for (std::int32_t c = 1; c <= columns; ++c) {
      append_integer_field(text, grid.at(c, r), CODE_FIELD_WIDTH);
    }
    text.append(LINE_END);
  }
}

void write_real_rows(std::string& text, FloatLayer cells, std::int32_t columns, std::int32_t rows) {
  text.reserve(text.size() + count_of(rows) * (2 + 8 * count_of(columns)));
  for (std::int32_t r = 1; r <= rows; ++r) {
    for (std::int32_t c = 1; c <= columns; ++c) {
      append_fixed_field(text, cells[grid_offset(c, r)], PROBABILITY_FIELD_WIDTH,
                         PROBABILITY_DECIMALS);
    }
    text.append(LINE_END);
  }
}

std::optional<std::string> next_numbered_name(std::string_view base,
                                              const std::filesystem::path& directory) {
  for (std::int32_t number = 1; number <= MAX_FILE_NUMBER; ++number) {
    std::string name = numbered_file_name(base, number);
    if (!name_is_taken(in_directory(directory, name))) return name;
  }
  return std::nullopt;
}

void write_realization_file(const std::filesystem::path& directory, const CategoryGrid& grid,
                            std::int32_t columns, std::int32_t rows) {
  write_numbered_raster(directory, REALIZATION_BASE, columns, rows,
                        [&](std::string& text) { write_integer_rows(text, grid, columns, rows); });
}

void write_probability_file(const std::filesystem::path& directory,
                            const ClassLayers<float>& class_frequency, std::int32_t k,
                            std::int32_t columns, std::int32_t rows) {
  write_numbered_raster(directory, PROBABILITY_BASE, columns, rows, [&](std::string& text) {
    write_real_rows(text, float_layer(class_frequency, k), columns, rows);
  });
}

std::string realization_file_text(const CategoryGrid& grid, std::int32_t columns,
                                  std::int32_t rows) {
  std::string text;
  write_raster_header(text, columns, rows);
  write_integer_rows(text, grid, columns, rows);
  return text;
}

void write_numbered_file(std::string_view base, std::string_view text) {
  const std::optional<std::string> name = next_numbered_name(base);
  if (!name) return;
  create_new_file(*name, text);
}

void write_realization_file(const CategoryGrid& grid, std::int32_t columns, std::int32_t rows) {
  write_realization_file({}, grid, columns, rows);
}

void write_probability_file(const ClassLayers<float>& class_frequency, std::int32_t k,
                            std::int32_t columns, std::int32_t rows) {
  write_probability_file({}, class_frequency, k, columns, rows);
}

}  // namespace catfield
