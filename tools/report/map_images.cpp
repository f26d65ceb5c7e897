/*
 * Turns rasters into images of one pixel per cell, and marks the known cells on maps that have
 * been scaled. Raster columns and rows count from 1 and pixels from 0, hence the steps of -1
 * throughout. Where an AreaMask is given, it overrides whatever the raster holds, so mask and
 * raster have to share one grid. mark_known_cells needs the scale and reduction with which its map
 * was made, or the marks land on the wrong cells.
 */
#include "map_images.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

namespace catfield::report {
namespace {

bool is_class(std::int32_t code, const ClassColours& colours) {
  return code >= 1 && std::cmp_less_equal(code, colours.size());
}

// Any code other than 0 and 1..K takes the failed colour: with 5 classes that is 6, but also 9 or
// -1.
Rgba code_colour(std::int32_t code, const ClassColours& colours) {
  if (code == 0) return NOT_SIMULATED_COLOUR;
  if (is_class(code, colours)) return colours[static_cast<std::size_t>(code - 1)];
  return FAILED_COLOUR;
}

// Colour of a masked cell, or nothing for a simulated one.
std::optional<Rgba> masked_colour(CellKind kind) {
  switch (kind) {
    case CellKind::outside_study_area:
      return OUTSIDE_COLOUR;
    case CellKind::not_simulated:
      return NOT_SIMULATED_COLOUR;
    case CellKind::simulated:
      break;
  }
  return std::nullopt;
}

}  // namespace

CellKind AreaMask::at(std::int32_t column, std::int32_t row) const {
  // Cells lie row by row: with 10 columns, column 3 of row 2 is at 1 * 10 + 2 = 12. Widening
  // before the multiplication keeps a large grid from overflowing 32 bits.
  return cells[static_cast<std::size_t>(row - 1) * static_cast<std::size_t>(columns) +
               static_cast<std::size_t>(column - 1)];
}

RgbaImage class_map_image(const tools::IntegerRaster& raster, const ClassColours& colours) {
  RgbaImage image(raster.header.columns, raster.header.rows);
  for (std::int32_t row = 1; row <= raster.header.rows; ++row) {
    for (std::int32_t column = 1; column <= raster.header.columns; ++column) {
      const auto code = raster.at(column, row);
      // A cell without a value counts as outside the study area; a code of 0 is a value and goes
      // to code_colour.
      image.at(column - 1, row - 1) = code ? code_colour(*code, colours) : OUTSIDE_COLOUR;
    }
  }
  return image;
}

RgbaImage most_probable_image(const tools::IntegerRaster& raster, const AreaMask& mask,
                              const ClassColours& colours) {
  RgbaImage image = class_map_image(raster, colours);
  for (std::int32_t row = 1; row <= raster.header.rows; ++row) {
    for (std::int32_t column = 1; column <= raster.header.columns; ++column) {
      if (const auto colour = masked_colour(mask.at(column, row))) {
        image.at(column - 1, row - 1) = *colour;
      }
    }
  }
  return image;
}

RgbaImage probability_image(const tools::RealRaster& raster, const AreaMask& mask) {
  RgbaImage image(raster.header.columns, raster.header.rows);
  for (std::int32_t row = 1; row <= raster.header.rows; ++row) {
    for (std::int32_t column = 1; column <= raster.header.columns; ++column) {
      const auto colour = masked_colour(mask.at(column, row));
      image.at(column - 1, row - 1) = colour ? *colour : viridis_colour(raster.at(column, row));
    }
  }
  return image;
}

// Shannon entropy of each cell, divided by its maximum so that it runs from 0 (one class certain)
// to 1 (all equally likely). Two classes at 0.5 each give 0.693 / 0.693 = 1. The rasters have to
// match the first in cell count, as they are read by its indices.
tools::RealRaster entropy_raster(const std::vector<const tools::RealRaster*>& probabilities) {
  tools::RealRaster entropy;
  if (probabilities.empty()) return entropy;
  entropy.header = probabilities.front()->header;
  entropy.cells.assign(probabilities.front()->cells.size(), 0.0);
  // With a single class the maximum is log 1 = 0, and the division below would give no number; the
  // entropy stays 0.
  if (probabilities.size() < 2) return entropy;
  const double most = std::log(static_cast<double>(probabilities.size()));
  for (std::size_t cell = 0; cell < entropy.cells.size(); ++cell) {
    double sum = 0.0;
    for (const tools::RealRaster* raster : probabilities) {
      const double p = raster->cells[cell];
      // A zero share adds nothing, but 0 * log 0 would evaluate to NaN and spoil the sum.
      if (p > 0.0) sum -= p * std::log(p);
    }
    entropy.cells[cell] = sum / most;
  }
  return entropy;
}

void mark_known_cells(RgbaImage& map, const tools::IntegerRaster& sample,
                      const ClassColours& colours, std::int32_t scale, std::int32_t reduction) {
  // Cells drawn at least as large as a mark, and not merged by a reduction, need no marks.
  if (scale >= KNOWN_CELL_MARK && reduction == 1) return;
  // Paints the square of `side` pixels centred on the cell's pixels, clipped
  // to the map.
  const auto paint = [&](std::int32_t column, std::int32_t row, std::int32_t side, Rgba colour) {
    // The divisions drop remainders, so the order of the factors matters. Column 8 at reduction 3
    // and scale 1 falls on pixel 7 / 3 = 2; a side of 5 shifts the start by (1 - 5) / 2 = -2, to
    // pixel 0. Near the border the start can be negative, which the loops clip.
    const std::int32_t left = (column - 1) / reduction * scale + (scale - side) / 2;
    const std::int32_t top = (row - 1) / reduction * scale + (scale - side) / 2;
    for (std::int32_t y = std::max(top, 0); y < std::min(top + side, map.height); ++y) {
      for (std::int32_t x = std::max(left, 0); x < std::min(left + side, map.width); ++x) {
        map.at(x, y) = colour;
      }
    }
  };
  // Rims first, then every mark's inside over them, then each cell itself:
  // a cluster of known cells stays one patch of colour with a rim around it,
  // and no mark covers another known cell.
  for (const std::int32_t pass : {0, 1, 2}) {
    for (std::int32_t row = 1; row <= sample.header.rows; ++row) {
      for (std::int32_t column = 1; column <= sample.header.columns; ++column) {
        const auto code = sample.at(column, row);
        if (!code || !is_class(*code, colours)) continue;
        const Rgba colour = colours[static_cast<std::size_t>(*code - 1)];
        if (pass == 0) paint(column, row, KNOWN_CELL_MARK, KNOWN_CELL_RIM);
        if (pass == 1) paint(column, row, KNOWN_CELL_MARK - 2, colour);
        // A side equal to `scale` covers just the cell's own pixels. Under a reduction several
        // known cells can share them, and the last in row order shows.
        if (pass == 2) paint(column, row, scale, colour);
      }
    }
  }
}

std::int32_t automatic_scale(std::int32_t columns, std::int32_t rows, std::int32_t target_pixels) {
  const std::int32_t longer = std::max({columns, rows, 1});
  // Rounds up, so the longer side reaches the target unless the limit of 16 stops it: 300 cells
  // for 800 pixels give 1099 / 300 = 3, a map of 900 pixels.
  return std::clamp((target_pixels + longer - 1) / longer, 1, 16);
}

std::int32_t display_reduction(std::int32_t columns, std::int32_t rows,
                               std::int32_t largest_pixels) {
  // Held in 64 bits so that the sum below cannot overflow. Rounding up keeps the reduced map
  // within the limit: 5000 cells for 2000 pixels give 6999 / 2000 = 3, where 2 would leave 2500
  // pixels.
  const std::int64_t longer = std::max({columns, rows, 1});
  return static_cast<std::int32_t>((longer + largest_pixels - 1) / largest_pixels);
}

}  // namespace catfield::report
