// A class raster read with GDAL into the cells of the sample grid: band 1,
// its no-data (GDAL's mask) outside the study area, optionally a window cut
// out and coarser cells taking the majority of the cells they cover.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/class_palette.h"
#include "import/grid_geometry.h"
#include "import/import_options.h"

class GDALDataset;
class GDALRasterBand;

namespace catfield::import_tool {

// The source code of each cell of a grid, or none, in one byte a cell: the
// cell holds the place of its code in a table of the distinct codes met, 0
// for none. A grid of the simulator's largest size is thus held in 2 GB,
// and a run has far fewer classes than the table's 255 places.
class CodeCells {
 public:
  static constexpr std::size_t MAX_CODES = 255;

  // `count` cells without a code.
  void assign(std::size_t count);
  std::size_t size() const { return cells_.size(); }
  std::optional<std::int32_t> operator[](std::size_t cell) const {
    const std::uint8_t place = cells_[cell];
    if (place == 0) return std::nullopt;
    return table_[place - 1U];
  }
  bool has_code(std::size_t cell) const { return cells_[cell] != 0; }
  // The cell's place in table() from 1, 0 for none.
  std::uint8_t place(std::size_t cell) const { return cells_[cell]; }
  // Gives the cell `code`; false (and the cell unchanged) when the table
  // holds MAX_CODES other codes.
  [[nodiscard]] bool set(std::size_t cell, std::int32_t code);
  void set(std::size_t cell, std::nullopt_t) { cells_[cell] = 0; }
  // The distinct codes met, in the order they were first set.
  const std::vector<std::int32_t>& table() const { return table_; }
  // Every cell's code, for comparisons in tests.
  std::vector<std::optional<std::int32_t>> values() const;
  // Lets the cells' memory go.
  void release();

 private:
  std::vector<std::uint8_t> cells_;
  std::vector<std::int32_t> table_;
  std::int32_t last_code_ = 0;  // the code last set and its place, for runs of one code
  std::uint8_t last_place_ = 0;
};

// The source codes of a grid, or none outside the study area, row by row
// from the top.
struct CodedGrid {
  GridGeometry geometry;
  CodeCells codes;
};

struct ClassRaster {
  CodedGrid grid;
  std::map<std::int32_t, std::string> names;    // from category names or the attribute table
  std::map<std::int32_t, tools::Rgba> colours;  // from the colour table
  std::vector<std::string> notes;               // what the import did, for its report
};

// The class names of a band, from its category names, else its attribute
// table (the column of name usage, else the first text column), and its
// colours from the colour table.
void read_names_and_colours(GDALRasterBand& band, std::map<std::int32_t, std::string>& names,
                            std::map<std::int32_t, tools::Rgba>& colours);

// Reads the raster as `window` and `cell_size` ask. Throws RunError naming
// the file, and the cell for a value that is not a whole number, and
// refusing a grid larger than the simulator takes or a cell size finer than
// the raster's.
ClassRaster read_class_raster(GDALDataset& dataset, const std::filesystem::path& path,
                              const std::optional<Extent>& window,
                              const std::optional<double>& cell_size);

}  // namespace catfield::import_tool
