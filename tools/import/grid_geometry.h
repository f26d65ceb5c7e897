// The raster a sample file describes on the ground: north-up square cells,
// cell (1, 1) at the upper-left corner, rows counted downwards as in the
// simulator's files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace catfield::import_tool {

struct GridGeometry {
  std::int32_t columns = 0;
  std::int32_t rows = 0;
  double x_left = 0.0;  // outer edge of column 1
  double y_top = 0.0;   // outer edge of row 1
  double cell_size = 0.0;
  std::string crs_wkt;  // empty: none known

  double centre_x(std::int32_t column) const { return x_left + (column - 0.5) * cell_size; }
  double centre_y(std::int32_t row) const { return y_top - (row - 0.5) * cell_size; }

  // The cell (column, row) from 1 that holds the point: a cell holds its
  // left and upper edges. std::nullopt for a point beyond the grid.
  std::optional<std::pair<std::int32_t, std::int32_t>> cell_at(double x, double y) const;

  std::size_t cell_count() const {
    return static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows);
  }
  std::size_t index(std::int32_t column, std::int32_t row) const {
    return static_cast<std::size_t>(row - 1) * static_cast<std::size_t>(columns) +
           static_cast<std::size_t>(column - 1);
  }
};

// The most cells a grid may have: the simulator's largest raster, and no
// more than a run with one class and one realization fits in `available`
// bytes when that is known.
std::int64_t most_grid_cells(std::optional<std::uint64_t> available);

// How the size checks below advise a coarser grid, before the cell size that
// fits: "give --cell-size 30 (400 x 300 cells)". The grid of --like is
// changed through another raster instead.
inline constexpr const char* CELL_SIZE_ADVICE = "give --cell-size ";
inline constexpr const char* LIKE_RASTER_ADVICE = "give a --like raster with cells of ";

// Throws RunError when a grid of `columns` x `rows` cells of `cell_size`,
// covering `width` x `height` map units, is more than the simulator's
// largest raster, naming `what`, the size, a cell size that would fit the
// extent (in most_grid_cells(available); the smallest multiple of `unit`
// when it is positive, else a round number) and `remedy`. The extent is
// given apart from the counts, which stop at a bound far beyond any raster:
// the advice for a cell size that makes counts beyond it still fits.
void check_grid_size(std::int64_t columns, std::int64_t rows, double cell_size, double width,
                     double height, const std::string& what, double unit, const std::string& remedy,
                     std::optional<std::uint64_t> available,
                     const std::string& resize = CELL_SIZE_ADVICE);

// The most memory the import itself holds for a grid of `cells` cells: the
// codes read (a byte a cell), the cells with a class for --known-fraction,
// the masks; the sample raster's text is written a block of rows at a time.
std::uint64_t import_peak_bytes(std::size_t cells);

// Throws RunError when a run of the simulator on the grid with
// `class_count` classes and one realization would need more memory than
// `available` bytes (no check when unknown), or the import itself
// (import_peak_bytes) would, with a cell size that fits.
void check_run_memory(const GridGeometry& grid, std::int32_t class_count,
                      std::optional<std::uint64_t> available, const std::string& what, double unit,
                      const std::string& remedy, const std::string& resize = CELL_SIZE_ADVICE);

// The smallest cell size that puts `width` by `height` map units into at
// most `most_cells` cells: a whole multiple (2 or more) of `unit` when it is
// positive, else a round number (1, 2, 2.5 or 5 times a power of ten).
double fitting_cell_size(double width, double height, double unit, std::int64_t most_cells);

// The number of cells of `cell_size` that cover `length`, the last one
// perhaps in part; lengths within rounding error of a whole number of cells
// take no cell more.
std::int64_t cells_across(double length, double cell_size);

// "1 cell", "2 cells": a count with its noun.
std::string counted(std::size_t count, const std::string& noun);

// A number as the shortest text that reads back as the same double.
std::string number_text(double value);

}  // namespace catfield::import_tool
