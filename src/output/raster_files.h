// Raster text files: the six-line header, fixed-width rows, and the numbered
// REALIZnn.TXT / PROBABnn.TXT files under the lowest free number.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/category_grid.h"
#include "output/realization_statistics.h"

namespace catfield {

// One raster of floats as stored: a FloatGrid or one class layer of a
// ClassLayers<float>, (column, row) from 1 at grid_offset.
using FloatLayer = std::span<const float, GRID_CELLS>;

FloatLayer float_layer(const FloatGrid& grid);
FloatLayer float_layer(const ClassLayers<float>& layers, std::int32_t k);

// Appends the six header lines (ncols, nrows, xllcorner, yllcorner, cellsize,
// NODATA_value), each ending in CR LF.
void write_raster_header(std::string& text, std::int32_t columns, std::int32_t rows);

// Appends rows 1..rows, each two blanks and one 2-character field per column
// (codes that do not fit, -9999 among them, show as "**"), then CR LF.
void write_integer_rows(std::string& text, const CategoryGrid& grid, std::int32_t columns,
                        std::int32_t rows);

// Appends rows 1..rows, each one 8-character field with 4 decimals per column,
// then CR LF.
void write_real_rows(std::string& text, FloatLayer cells, std::int32_t columns, std::int32_t rows);

// base + NN + ".TXT" for the lowest NN from 01 to 99 under which `directory`
// (empty: the current directory) holds no entry at all, a dangling symbolic
// link counting as an entry; no name when all 99 are taken.
std::optional<std::string> next_numbered_name(std::string_view base,
                                              const std::filesystem::path& directory = {});

// Writes the grid region to the next free REALIZnn.TXT in the current
// directory; writes nothing when all 99 numbers are taken. Throws RunError
// when the file cannot be created or written.
void write_realization_file(const CategoryGrid& grid, std::int32_t columns, std::int32_t rows);

// Writes class k of class_frequency to the next free PROBABnn.TXT, likewise.
void write_probability_file(const ClassLayers<float>& class_frequency, std::int32_t k,
                            std::int32_t columns, std::int32_t rows);

// The whole text of a realization's raster file: header and integer rows.
std::string realization_file_text(const CategoryGrid& grid, std::int32_t columns,
                                  std::int32_t rows);

// Creates the next free numbered file of `base` ("REALIZ" or "PROBAB") in the
// current directory with `text`; nothing when all 99 numbers are taken. Lets
// the text be prepared away from the moment its name is chosen.
void write_numbered_file(std::string_view base, std::string_view text);

// The same two writers in `directory` (empty: the current directory).
void write_realization_file(const std::filesystem::path& directory, const CategoryGrid& grid,
                            std::int32_t columns, std::int32_t rows);
void write_probability_file(const std::filesystem::path& directory,
                            const ClassLayers<float>& class_frequency, std::int32_t k,
                            std::int32_t columns, std::int32_t rows);

}  // namespace catfield
