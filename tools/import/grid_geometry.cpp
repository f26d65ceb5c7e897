// Placement of cells and the size limits of the simulator's raster: its
// largest cell count, and the memory a run on the grid would need.
#include "import/grid_geometry.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>

#include "core/limits.h"
#include "core/run_error.h"
#include "input/run_memory.h"

namespace catfield::import_tool {
namespace {

// Far beyond any raster: counts above it are not told apart.
constexpr double MOST_COUNTED = 1e15;

// Counts the cells that cover an extent, finds the cell size that keeps a grid within a limit, and
// refuses grids too large for the simulator or for memory. The two checks return silently when the
// grid fits; otherwise they pass the extent and a cell limit to fitting_advice, which searches
// with fitting_cell_size and words the result. The search and the advice count through
// cells_across, so the counts shown belong to the size advised. The limits handed to the search
// are at least 1, which one cell over the whole extent can meet, so the search ends.
std::int64_t cells_of(double width, double height, double cell_size) {
  return cells_across(width, cell_size) * cells_across(height, cell_size);
}

std::string size_text(std::int64_t columns, std::int64_t rows) {
  return std::to_string(columns) + " x " + std::to_string(rows) + " cells";
}

// "give --cell-size 30 (400 x 300 cells)" for the grid's extent.
std::string fitting_advice(double width, double height, double unit, std::int64_t most_cells,
                           const std::string& resize) {
  const double size = fitting_cell_size(width, height, unit, most_cells);
  return resize + number_text(size) + " (" +
         size_text(cells_across(width, size), cells_across(height, size)) + ")";
}

}  // namespace

std::int64_t cells_across(double length, double cell_size) {
  // A quotient of 3.0000000000000004 counts as 3 cells, while 100 units in cells of 30 give 3.33
  // and so 4. A length of 0 gives 0 cells.
  const double count = std::ceil(length / cell_size - 1e-9);
  // Clamped before the cast, because converting a double beyond the range of int64 is undefined.
  return static_cast<std::int64_t>(std::clamp(count, 0.0, MOST_COUNTED));
}

std::optional<std::pair<std::int32_t, std::int32_t>> GridGeometry::cell_at(double x,
                                                                           double y) const {
  const double across = std::floor((x - x_left) / cell_size);
  const double down = std::floor((y_top - y) / cell_size);
  // Tested as doubles before the casts, so that far points and NaN yield no cell. With x_left 0
  // and cells of 30, x = 30 falls in column 2; the grid's right and lower edges are already
  // outside.
  if (!(across >= 0.0 && across < columns && down >= 0.0 && down < rows)) return std::nullopt;
  return std::pair{static_cast<std::int32_t>(across) + 1, static_cast<std::int32_t>(down) + 1};
}

double fitting_cell_size(double width, double height, double unit, std::int64_t most_cells) {
  if (unit > 0.0) {
    // Doubling to a factor that fits, then halving the gap to the least one.
    std::int64_t high = 2;
    while (cells_of(width, height, unit * static_cast<double>(high)) > most_cells) high *= 2;
    // From here `high` fits and `low` does not, unless `low` is 1, which is never tried. For 100 x
    // 100 units, unit 1 and at most 100 cells, doubling stops at 16 (7 x 7); the halving tries 12
    // (fits), 10 (fits) and 9 (144 cells, too many), and leaves 10.
    std::int64_t low = high / 2;
    while (high - low > 1) {
      const std::int64_t middle = low + (high - low) / 2;
      (cells_of(width, height, unit * static_cast<double>(middle)) > most_cells ? low : high) =
          middle;
    }
    return unit * static_cast<double>(std::max<std::int64_t>(high, 2));
  }
  // Each side's root apart: their product may underflow, and from a least
  // size of 0 no power of ten would ever grow.
  double least = std::sqrt(width) * std::sqrt(height) / std::sqrt(static_cast<double>(most_cells));
  // The negated test catches 0, values too small and NaN alike.
  if (!(least >= std::numeric_limits<double>::min())) least = std::numeric_limits<double>::min();
  // Starts a decade below the ideal size, so rounding in the logarithm skips no candidate. For
  // 12000 x 9000 units and 120000 cells the ideal is 30: the sizes 1 to 20 fail, 25 gives 480 x
  // 360 = 172800 cells, and 50 gives 43200 and is returned.
  for (double decade = std::pow(10.0, std::floor(std::log10(least))) / 10.0;; decade *= 10.0) {
    for (const double step : {1.0, 2.0, 2.5, 5.0}) {
      const double size = step * decade;
      if (cells_of(width, height, size) <= most_cells) return size;
    }
  }
}

std::int64_t most_grid_cells(std::optional<std::uint64_t> available) {
  if (!available) return MAX_GRID_CELLS;
  constexpr std::int32_t SIDE = 1000;
  RunSize size{SIDE, SIDE, SIDE, SIDE, 1, 1};
  // The estimate for a million cells is taken as proportional: if it came to 20 MB, a cell would
  // cost 20 bytes, and 1 GB would allow 50 million cells before the cap.
  const double bytes_per_cell = static_cast<double>(estimated_run_bytes(size, 1)) / (SIDE * SIDE);
  const double cells = static_cast<double>(*available) / bytes_per_cell;
  return static_cast<std::int64_t>(std::clamp(cells, 1.0, static_cast<double>(MAX_GRID_CELLS)));
}

void check_grid_size(std::int64_t columns, std::int64_t rows, double cell_size, double width,
                     double height, const std::string& what, double unit, const std::string& remedy,
                     std::optional<std::uint64_t> available, const std::string& resize) {
  // The sides are tested first: both within int32, their product cannot overflow int64.
  if (columns <= INT32_MAX && rows <= INT32_MAX && columns * rows <= MAX_GRID_CELLS) return;
  // An extent of no width (points on one line) still needs a cell across.
  width = std::max(width, cell_size);
  // With a side of 0 every size would count 0 cells, and the first one tried would be advised.
  height = std::max(height, cell_size);
  throw RunError(what + ": " + size_text(columns, rows) + " of " + number_text(cell_size) +
                 " is more than the simulator's largest raster of " +
                 std::to_string(MAX_GRID_CELLS) + " cells: " +
                 fitting_advice(width, height, unit, most_grid_cells(available), resize) + remedy);
}

void check_run_memory(const GridGeometry& grid, std::int32_t class_count,
                      std::optional<std::uint64_t> available, const std::string& what, double unit,
                      const std::string& remedy, const std::string& resize) {
  RunSize size;
  size.sample_columns = grid.columns;
  size.sample_rows = grid.rows;
  size.grid_columns = grid.columns;
  size.grid_rows = grid.rows;
  size.class_count = class_count;
  size.realization_count = 1;
  const std::uint64_t run_needs = estimated_run_bytes(size, 1);
  const std::uint64_t import_needs = import_peak_bytes(grid.cell_count());
  // The larger need decides, not the sum: the import and the run are taken as not holding memory
  // at the same time.
  const std::uint64_t needed = std::max(run_needs, import_needs);
  if (!available || needed <= *available) return;
  // Scales the cells by the share of memory there is: 100 million cells needing 8 GB with 2 GB
  // available give 25 million. `needed` exceeds `available` here, so it is not 0.
  const double fitting_cells = static_cast<double>(grid.cell_count()) *
                               (static_cast<double>(*available) / static_cast<double>(needed));
  const auto most_cells = static_cast<std::int64_t>(
      std::clamp(fitting_cells, 1.0, static_cast<double>(MAX_GRID_CELLS)));
  throw RunError(what + ": " +
                 (import_needs > run_needs ? "the import of " : "a run of the simulator on ") +
                 size_text(grid.columns, grid.rows) + " needs about " + memory_text(needed) +
                 " of memory, but only " + memory_text(*available) + " is available: " +
                 fitting_advice(grid.columns * grid.cell_size, grid.rows * grid.cell_size, unit,
                                most_cells, resize) +
                 remedy);
}

std::uint64_t import_peak_bytes(std::size_t cells) {
  // Six bytes a cell, the mask bits rounded up to a whole byte. It has to follow any change in
  // what the import holds for each cell, such as the type in CodeCells.
  constexpr std::uint64_t per_cell = sizeof(std::uint8_t)     // the codes read, a byte each
                                     + sizeof(std::uint32_t)  // cells with a class, shuffled
                                     + 1;                     // the masks, a bit each
  return static_cast<std::uint64_t>(cells) * per_cell;
}

std::string counted(std::size_t count, const std::string& noun) {
  // Only for nouns whose plural adds a plain "s"; a count of 0 takes the plural.
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

std::string number_text(double value) {
  // The shortest form of a double needs at most 24 characters, so the conversion cannot run out of
  // room. It ignores the locale: 30.0 becomes "30", with a point as the decimal sign elsewhere.
  std::array<char, 64> text{};
  const auto result = std::to_chars(text.data(), text.data() + text.size(), value);
  return std::string(text.data(), result.ptr);
}

}  // namespace catfield::import_tool
