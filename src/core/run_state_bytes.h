// The memory a run's state takes, in bytes per cell of the raster each part
// is sized by, by the layer that holds the part. The memory estimate of a run
// is made while its input files are read, before anything large is
// allocated, and by catfield-import for the raster it is about to write; both
// sit below the engine and the output layer, so the figures are kept here,
// and each of those layers checks its own against the types it allocates
// (engine/state_bytes.h, output/state_bytes.h): a change of layout there that
// is not carried here stops the build.
#pragma once

#include <cstdint>
#include <limits>

namespace catfield {

// `bytes` for every `cells` cells: a whole number of bytes a cell (cells 1),
// or one byte for a number of cells (bytes 1).
struct BytesPerCells {
  std::uint64_t bytes = 0;
  std::uint64_t cells = 1;

  // The bytes of `count` cells, a started byte left out.
  constexpr std::uint64_t of(std::uint64_t count) const { return count / cells * bytes; }
};

// What the engine holds for each realization in flight.
struct EngineStateBytes {
  // Per cell of the raster that covers the sample raster and the grid: the
  // working raster's class code, and a row bit and a column bit of the map of
  // informed cells.
  static constexpr BytesPerCells working_raster{4};
  static constexpr BytesPerCells occupancy_bits{1, 4};
  // Per cell of the sample raster: an entry of the list of unknown cells
  // (its column and row, every cell at most), the random path's bit with its
  // count tree, and the neighbour search's code byte.
  static constexpr BytesPerCells unknown_cell_entry{8};
  static constexpr BytesPerCells path_bits{1, 8};
  static constexpr BytesPerCells path_count_tree{1, 16};
  static constexpr BytesPerCells search_codes{1};
  // The visit tables: the lag of every squared distance up to the largest
  // radius (2 MiB at most) and the transition rows (laid out only within
  // 4 MiB).
  static constexpr std::uint64_t visit_tables = 6U << 20U;
};

// What the output layer holds for the whole run.
struct OutputStateBytes {
  // Per grid cell at the end of the run: the most probable class and its
  // probability.
  static constexpr BytesPerCells end_rasters{8};
  // Per realization and class: the cells of the class and their proportion;
  // per realization: its fingerprint in the generator record.
  static constexpr std::uint64_t class_proportion_entry = 12;
  static constexpr std::uint64_t realization_fingerprint = 8;
  // The text of one realization raster, handed from a realization in flight
  // to the ordered writer: two bytes a grid cell and a line end a row.
  static constexpr BytesPerCells realization_text{2};
  static constexpr std::uint64_t realization_text_row = 4;
};

// Bytes of one class count per grid cell and class: the narrowest unsigned
// width that holds realization_count.
constexpr std::int32_t class_count_width(std::int32_t realization_count) {
  if (realization_count <= std::numeric_limits<std::uint8_t>::max()) return 1;
  if (realization_count <= std::numeric_limits<std::uint16_t>::max()) return 2;
  return 4;
}

}  // namespace catfield
