/*
 * Turns rasters into RGBA images of one pixel per cell and computes the factors for enlarging or
 * reducing them. Raster and mask cells count from 1 but image pixels from 0, so the loops subtract
 * one when they write a pixel. Colours come from the class code or the probability, and where a
 * mask is given, a masked cell's colour wins. mark_known_cells works on a map already enlarged and
 * needs the same scale that enlarged it.
 */
#include "map_images.h"

#include <algorithm>
#include <cstddef>

namespace catfield::report {
namespace {

// With five classes, 3 gets its class colour, while 6 and -1 both get FAILED_COLOUR. The range
// test keeps codes beyond class_count away from class_colour.
Rgba code_colour(std::int32_t code, std::int32_t class_count) {
  if (code == 0) return NOT_SIMULATED_COLOUR;
  if (code >= 1 && code <= class_count) return class_colour(code);
  return FAILED_COLOUR;
}

// Colour of a masked cell, or nothing for a simulated one.
std::optional<Rgba> masked_colour(CellKind kind) {
  // Without a default label, a compiler can warn when CellKind gains a value that is not handled
  // here.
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

// Both indices count from 1 and are not checked. In a mask 10 columns wide, column 3 of row 2 is
// element 1 * 10 + 2 = 12.
CellKind AreaMask::at(std::int32_t column, std::int32_t row) const {
  return cells[static_cast<std::size_t>(row - 1) * static_cast<std::size_t>(columns) +
               static_cast<std::size_t>(column - 1)];
}

RgbaImage class_map_image(const tools::IntegerRaster& raster, std::int32_t class_count) {
  RgbaImage image(raster.header.columns, raster.header.rows);
  for (std::int32_t row = 1; row <= raster.header.rows; ++row) {
    for (std::int32_t column = 1; column <= raster.header.columns; ++column) {
      const auto code = raster.at(column, row);
      image.at(column - 1, row - 1) = code ? code_colour(*code, class_count) : OUTSIDE_COLOUR;
    }
  }
  return image;
}

RgbaImage most_probable_image(const tools::IntegerRaster& raster, const AreaMask& mask,
                              std::int32_t class_count) {
  // Colours every cell by its code first, then paints over the masked ones; the mask must
  // therefore cover at least the raster's columns and rows.
  RgbaImage image = class_map_image(raster, class_count);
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

void mark_known_cells(RgbaImage& map, const tools::IntegerRaster& sample, std::int32_t class_count,
                      std::int32_t scale) {
  if (scale >= KNOWN_CELL_MARK) return;
  // Paints the square of `side` pixels centred on the cell, clipped to the map.
  const auto paint = [&](std::int32_t column, std::int32_t row, std::int32_t side, Rgba colour) {
    // Division truncates toward zero. At scale 2 a mark of 7 pixels is shifted by (2 - 7) / 2 =
    // -2, so column 3, whose own pixels are 4 and 5, gets a mark from 2 to 8. In column 1 the mark
    // would start at -2 and is clipped to 0.
    const std::int32_t left = (column - 1) * scale + (scale - side) / 2;
    const std::int32_t top = (row - 1) * scale + (scale - side) / 2;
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
        if (!code || *code < 1 || *code > class_count) continue;
        if (pass == 0) paint(column, row, KNOWN_CELL_MARK, KNOWN_CELL_RIM);
        if (pass == 1) paint(column, row, KNOWN_CELL_MARK - 2, class_colour(*code));
        if (pass == 2) paint(column, row, scale, class_colour(*code));
      }
    }
  }
}

std::int32_t automatic_scale(std::int32_t columns, std::int32_t rows, std::int32_t target_pixels) {
  // The 1 in the list prevents a division by zero for an empty map.
  const std::int32_t longer = std::max({columns, rows, 1});
  // Rounds up: 300 cells and a target of 800 give 1099 / 300 = 3, hence 900 pixels. The upper
  // clamp wins over the target, so 20 cells stop at 16 and reach only 320.
  return std::clamp((target_pixels + longer - 1) / longer, 1, 16);
}

std::int32_t display_reduction(std::int32_t columns, std::int32_t rows,
                               std::int32_t largest_pixels) {
  // 64 bits keep the sum below from overflowing. A longer side of 5000 with a limit of 2000 gives
  // 6999 / 2000 = 3.
  const std::int64_t longer = std::max({columns, rows, 1});
  return static_cast<std::int32_t>((longer + largest_pixels - 1) / largest_pixels);
}

}  // namespace catfield::report
