// The maps of a run as images: class rasters in the colours of the run's
// classes, probability and uncertainty rasters on the viridis ramp, with the
// cells outside the study area left transparent.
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

// The colours of classes 1..K, class 1 first.
using ClassColours = std::vector<Rgba>;

// One pixel per cell: "**" transparent, 0 white, classes 1..K in their
// colours, anything else (a failed draw) black.
RgbaImage class_map_image(const tools::IntegerRaster& raster, const ClassColours& colours);

// The most probable class map: as class_map_image, but the mask decides the
// cells that hold no class (the file shows class 1 there).
RgbaImage most_probable_image(const tools::IntegerRaster& raster, const AreaMask& mask,
                              const ClassColours& colours);

// One pixel per cell on the viridis ramp; masked cells transparent or white.
RgbaImage probability_image(const tools::RealRaster& raster, const AreaMask& mask);

// The uncertainty of every cell: the entropy of its class probabilities
// (one raster per class 1..K, all of one size) over ln K, so 0 where one
// class is certain and 1 where all K are equally likely; 0 for K = 1.
// Probabilities of 0 add nothing; negative ones are taken as 0.
tools::RealRaster entropy_raster(const std::vector<const tools::RealRaster*>& probabilities);

// The side in pixels of the mark of a known cell on the sample map: at one
// or two pixels per cell a single known cell would be lost on the page.
inline constexpr std::int32_t KNOWN_CELL_MARK = 7;
// The rim of such a mark, which sets it off from its neighbours.
inline constexpr Rgba KNOWN_CELL_RIM{34, 34, 34, 255};

// On `map`, the sample raster drawn at `scale` pixels per cell, or reduced to
// one pixel per `reduction` x `reduction` block of cells (scale 1), draws
// every known cell (a class 1..K) as a square of KNOWN_CELL_MARK pixels
// centred on its pixel, in its class colour with a dark rim, when the cells
// are smaller than that; a larger cell is visible as it is and left alone.
// On a reduced map each pixel of a block that holds a known cell shows a
// known cell's class, so that no known cell is lost to the reduction. Marks
// are clipped at the map's edges.
void mark_known_cells(RgbaImage& map, const tools::IntegerRaster& sample,
                      const ClassColours& colours, std::int32_t scale, std::int32_t reduction = 1);

// The enlargement that makes the longer side of a columns x rows map at least
// `target_pixels` wide, 1 to 16.
std::int32_t automatic_scale(std::int32_t columns, std::int32_t rows, std::int32_t target_pixels);

// The whole factor by which a columns x rows map is reduced so that its longer
// side is at most `largest_pixels`: 1 for a map that fits.
std::int32_t display_reduction(std::int32_t columns, std::int32_t rows,
                               std::int32_t largest_pixels);

}  // namespace catfield::report
