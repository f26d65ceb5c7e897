// The report's PNG files read back with libpng itself, for tests that check
// the colours a map shows.
#pragma once

#include <gtest/gtest.h>
#include <png.h>

#include <string>

#include "png_image.h"

namespace catfield::report {

inline RgbaImage decode_png(const std::string& bytes) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()) == 0) {
    ADD_FAILURE() << "not a PNG: " << image.message;
    return {};
  }
  image.format = PNG_FORMAT_RGBA;
  RgbaImage decoded(static_cast<std::int32_t>(image.width),
                    static_cast<std::int32_t>(image.height));
  if (png_image_finish_read(&image, nullptr, decoded.pixels.data(), 0, nullptr) == 0) {
    ADD_FAILURE() << "PNG does not decode: " << image.message;
  }
  return decoded;
}

}  // namespace catfield::report
