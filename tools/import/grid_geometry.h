// The raster a sample file describes on the ground: north-up square cells,
// cell (1, 1) at the upper-left corner, rows counted downwards as in the
// simulator's files.
#pragma once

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

// Throws RunError when the grid has more columns or rows than the simulator
// takes, naming `what`, its size, a cell size that would fit (the smallest
// multiple of `unit` when given, else a round number) and `remedy`.
void check_grid_fits(const GridGeometry& grid, const std::string& what, double unit,
                     const std::string& remedy);

// The smallest cell size that puts `width` by `height` map units into the
// simulator's largest grid: a whole multiple of `unit` when positive, else a
// round number (1, 2, 2.5 or 5 times a power of ten).
double fitting_cell_size(double width, double height, double unit);

// The number of cells of `cell_size` that cover `length`, the last one
// perhaps in part.
std::int32_t cells_across(double length, double cell_size);

// "1 cell", "2 cells": a count with its noun.
std::string counted(std::size_t count, const std::string& noun);

// A number as the shortest text that reads back as the same double.
std::string number_text(double value);

}  // namespace catfield::import_tool
