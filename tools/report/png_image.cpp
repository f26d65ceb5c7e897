/*
 * Stores RGBA pictures row by row, resizes them by whole factors and encodes them as PNG in
 * memory. encode_png owns the libpng structures and the output, while write_png makes the calls
 * that may jump out on an error. libpng passes encoded bytes to append_to_output and error text to
 * keep_png_error, and both reach the same PngOutput through pointers registered with libpng. A
 * failure comes back to encode_png as false, which frees the structures before it throws.
 */
#include "png_image.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <stdexcept>
#include <utility>

#include "core/run_error.h"

namespace catfield::report {
namespace {

// The casts come before the multiplication, since the pixel count of a large image can exceed 32
// bits.
std::size_t pixel_index(std::int32_t width, std::int32_t x, std::int32_t y) {
  return static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
         static_cast<std::size_t>(x);
}

// The message is a fixed array, so recording an error needs no allocation even when memory has run
// out.
struct PngOutput {
  std::string bytes;
  char message[200] = "";
};

void append_to_output(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<PngOutput*>(png_get_io_ptr(png));
  try {
    out->bytes.append(reinterpret_cast<const char*>(data), length);
  } catch (...) {
    png_error(png, "out of memory");  // no C++ exception may cross libpng's C frames
  }
}

// The string needs no flushing, but a null pointer in its place would select libpng's default,
// which treats the I/O pointer as a FILE.
void flush_nothing(png_structp) {}

// Keeps libpng's message; libpng then jumps back to the setjmp below.
void keep_png_error(png_structp png, png_const_charp message) {
  auto* out = static_cast<PngOutput*>(png_get_error_ptr(png));
  std::snprintf(out->message, sizeof out->message, "%s", message);
}

void ignore_png_warning(png_structp, png_const_charp) {}

// All libpng calls live here, between setjmp and the possible longjmp, with
// no local object that has a destructor. Returns false on a libpng error.
bool write_png(png_structp png, png_infop info, const RgbaImage& image, PngOutput& out) {
  // setjmp returns 0 when first called and nonzero when libpng jumps back, so it has to precede
  // the calls that can fail.
  if (setjmp(png_jmpbuf(png)) != 0) return false;
  png_set_write_fn(png, &out, append_to_output, flush_nothing);
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width),
               static_cast<png_uint_32>(image.height), 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // libpng needs this order: header, then exactly image.height rows from the top, then the end.
  png_write_info(png, info);
  static_assert(sizeof(Rgba) == 4, "Rgba must be four packed bytes for libpng rows");
  for (std::int32_t y = 0; y < image.height; ++y) {
    // libpng takes a non-const row pointer but only reads the row.
    auto* row = const_cast<Rgba*>(&image.at(0, y));
    png_write_row(png, reinterpret_cast<png_bytep>(row));
  }
  png_write_end(png, nullptr);
  return true;
}

}  // namespace

// Pixels start as default Rgba values, which are opaque black.
RgbaImage::RgbaImage(std::int32_t image_width, std::int32_t image_height)
    : width(image_width),
      height(image_height),
      pixels(static_cast<std::size_t>(image_width) * static_cast<std::size_t>(image_height)) {}

Rgba& RgbaImage::at(std::int32_t x, std::int32_t y) {
  return pixels[pixel_index(width, x, y)];
}

const Rgba& RgbaImage::at(std::int32_t x, std::int32_t y) const {
  return pixels[pixel_index(width, x, y)];
}

RgbaImage scale_nearest(const RgbaImage& image, std::int32_t factor) {
  if (factor < 1) throw std::invalid_argument("scale factor below 1");
  // The enlarged width and height must each fit in 32 bits.
  RgbaImage scaled(image.width * factor, image.height * factor);
  for (std::int32_t y = 0; y < scaled.height; ++y) {
    for (std::int32_t x = 0; x < scaled.width; ++x) {
      scaled.at(x, y) = image.at(x / factor, y / factor);
    }
  }
  return scaled;
}

RgbaImage reduce_nearest(const RgbaImage& image, std::int32_t factor) {
  if (factor < 1) throw std::invalid_argument("reduction factor below 1");
  // Rounds up so that a cut block still gets a pixel: width 10 reduced by 4 gives 13 / 4 = 3
  // columns. They sample columns 2, 6 and, because 10 lies beyond the edge, 9.
  RgbaImage reduced((image.width + factor - 1) / factor, (image.height + factor - 1) / factor);
  for (std::int32_t y = 0; y < reduced.height; ++y) {
    const std::int32_t from_y = std::min(y * factor + factor / 2, image.height - 1);
    for (std::int32_t x = 0; x < reduced.width; ++x) {
      reduced.at(x, y) = image.at(std::min(x * factor + factor / 2, image.width - 1), from_y);
    }
  }
  return reduced;
}

std::string encode_png(const RgbaImage& image) {
  if (image.width < 1 || image.height < 1) throw RunError("PNG encoding failed: empty image");
  PngOutput out;
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, &out, keep_png_error, ignore_png_warning);
  if (png == nullptr) throw RunError("PNG encoding failed: out of memory");
  png_infop info = png_create_info_struct(png);
  // A null info skips write_png and leaves the message empty, which the throw below reports as out
  // of memory.
  const bool written = info != nullptr && write_png(png, info, image, out);
  png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
  if (!written) {
    throw RunError(std::string("PNG encoding failed: ") +
                   (out.message[0] != '\0' ? out.message : "out of memory"));
  }
  // A member of a local object is not moved implicitly on return, so without std::move the bytes
  // would be copied.
  return std::move(out.bytes);
}

}  // namespace catfield::report
