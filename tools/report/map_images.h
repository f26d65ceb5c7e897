// The maps of a run as images: class rasters in the categorical palette,
// probability rasters on the viridis ramp, with the cells outside the study
// area left transparent.
#pragma once

#include <cstdint>
#include <vector>

#include "common/raster_text.h"
#include "png_image.h"

namespace catfield::report {

// What a cell of the output grid is, as the sample raster decides it.
enum class CellKind : std::uint8_t { outside_study_area, not_simulated, simulated };

// The output grid's cells by kind: cells of the sample raster that hold the
// no-data code are outside the study area; cells beyond the sample raster
// are never simulated; every other cell is simulated or known.
struct AreaMask {
  std::int32_t columns = 0;
  std::int32_t rows = 0;
  std::vector<CellKind> cells;  // row by row from the top
  CellKind at(std::int32_t column, std::int32_t row) const;
};

// One pixel per cell: "**" transparent, 0 white, classes 1..class_count in
// their colours, anything else (a failed draw) black.
RgbaImage class_map_image(const tools::IntegerRaster& raster, std::int32_t class_count);

// The most probable class map: as class_map_image, but the mask decides the
// cells that hold no class (the file shows class 1 there).
RgbaImage most_probable_image(const tools::IntegerRaster& raster, const AreaMask& mask,
                              std::int32_t class_count);

// One pixel per cell on the viridis ramp; masked cells transparent or white.
RgbaImage probability_image(const tools::RealRaster& raster, const AreaMask& mask);

// The side in pixels of the mark of a known cell on the sample map: at one
// or two pixels per cell a single known cell would be lost on the page.
inline constexpr std::int32_t KNOWN_CELL_MARK = 7;
// The rim of such a mark, which sets it off from its neighbours.
inline constexpr Rgba KNOWN_CELL_RIM{34, 34, 34, 255};

// On `map`, the sample raster drawn at `scale` pixels per cell, draws every
// known cell (a class 1..class_count) as a square of KNOWN_CELL_MARK pixels
// centred on the cell, in its class colour with a dark rim, when the cells
// are smaller than that; a larger cell is visible as it is and left alone.
// Marks are clipped at the map's edges.
void mark_known_cells(RgbaImage& map, const tools::IntegerRaster& sample, std::int32_t class_count,
                      std::int32_t scale);

// The enlargement that makes the longer side of a columns x rows map at least
// `target_pixels` wide, 1 to 16.
std::int32_t automatic_scale(std::int32_t columns, std::int32_t rows, std::int32_t target_pixels);

// The whole factor by which a columns x rows map is reduced so that its longer
// side is at most `largest_pixels`: 1 for a map that fits.
std::int32_t display_reduction(std::int32_t columns, std::int32_t rows,
                               std::int32_t largest_pixels);

}  // namespace catfield::report
