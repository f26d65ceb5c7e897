// Pictures of rasters: an RGBA image built cell by cell, enlarged without
// blurring, and encoded as PNG with libpng.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "palette.h"

namespace catfield::report {

struct RgbaImage {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<Rgba> pixels;  // row by row from the top

  RgbaImage() = default;
  RgbaImage(std::int32_t image_width, std::int32_t image_height);
  Rgba& at(std::int32_t x, std::int32_t y);  // both from 0
  const Rgba& at(std::int32_t x, std::int32_t y) const;
};

// Every pixel becomes a block of factor x factor equal pixels (nearest
// neighbour), so that each cell of a small raster stays a sharp square.
RgbaImage scale_nearest(const RgbaImage& image, std::int32_t factor);

// The image reduced by a whole factor for display: one pixel for every block
// of factor x factor, the one nearest the block's centre (a class map keeps
// its classes, never a blend of them); blocks at the right and bottom edges
// may be cut.
RgbaImage reduce_nearest(const RgbaImage& image, std::int32_t factor);

// The PNG file bytes (8-bit RGBA, not interlaced). Throws RunError when
// libpng fails or the image is empty.
std::string encode_png(const RgbaImage& image);

}  // namespace catfield::report
