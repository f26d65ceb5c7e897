// Placement of cells and the size limit of the simulator's grid.
#include "import/grid_geometry.h"

#include <array>
#include <charconv>
#include <cmath>

#include "core/limits.h"
#include "core/run_error.h"

namespace catfield::import_tool {
std::int32_t cells_across(double length, double cell_size) {
  // A length that is a whole number of cells within rounding error takes no
  // extra cell for the rounding.
  return static_cast<std::int32_t>(std::ceil(length / cell_size - 1e-9));
}

std::optional<std::pair<std::int32_t, std::int32_t>> GridGeometry::cell_at(double x,
                                                                           double y) const {
  const double across = std::floor((x - x_left) / cell_size);
  const double down = std::floor((y_top - y) / cell_size);
  if (!(across >= 0.0 && across < columns && down >= 0.0 && down < rows)) return std::nullopt;
  return std::pair{static_cast<std::int32_t>(across) + 1, static_cast<std::int32_t>(down) + 1};
}

double fitting_cell_size(double width, double height, double unit) {
  if (unit > 0.0) {
    for (int factor = 2;; ++factor) {
      const double size = unit * factor;
      if (cells_across(width, size) <= MAX_GRID_DIM && cells_across(height, size) <= MAX_GRID_DIM) {
        return size;
      }
    }
  }
  const double least = std::max(width, height) / MAX_GRID_DIM;
  double decade = std::pow(10.0, std::floor(std::log10(least)));
  for (;; decade *= 10.0) {
    for (const double step : {1.0, 2.0, 2.5, 5.0}) {
      const double size = step * decade;
      if (size >= least && cells_across(width, size) <= MAX_GRID_DIM &&
          cells_across(height, size) <= MAX_GRID_DIM) {
        return size;
      }
    }
  }
}

void check_grid_fits(const GridGeometry& grid, const std::string& what, double unit,
                     const std::string& remedy) {
  if (grid.columns <= MAX_GRID_DIM && grid.rows <= MAX_GRID_DIM) return;
  const double width = grid.columns * grid.cell_size;
  const double height = grid.rows * grid.cell_size;
  const double size = fitting_cell_size(width, height, unit);
  throw RunError(what + ": " + std::to_string(grid.columns) + " x " + std::to_string(grid.rows) +
                 " cells of " + number_text(grid.cell_size) + " is more than the simulator's " +
                 std::to_string(MAX_GRID_DIM) + " x " + std::to_string(MAX_GRID_DIM) +
                 ": give --cell-size " + number_text(size) + " (" +
                 std::to_string(cells_across(width, size)) + " x " +
                 std::to_string(cells_across(height, size)) + " cells)" + remedy);
}

std::string counted(std::size_t count, const std::string& noun) {
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

std::string number_text(double value) {
  std::array<char, 64> text{};
  const auto result = std::to_chars(text.data(), text.data() + text.size(), value);
  return std::string(text.data(), result.ptr);
}

}  // namespace catfield::import_tool
