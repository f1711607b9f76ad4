/*
 * Writes one fax page as a one-bit gray PNG. The image data is compressed first, then libpng
 * writes the header and wraps the data in chunks, handing its bytes to an FdWriter through a
 * callback. A libpng error jumps back into encode, which returns false, and write_png turns the
 * saved message into a Status after freeing libpng's structures.
 */
#include "png_writer.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <string>
#include <vector>

#include <png.h>

#include "fd_writer.h"
#include "png_image_data.h"

namespace quilo {

namespace {

// Largest IDAT chunk written; a page is usually a few of them at most.
constexpr std::size_t kIdatChunkBytes = 1 << 20;

// Both libpng user pointers, for errors and for output, lead to this one object, so it must
// outlive the png struct.
struct PngSink {
  FdWriter out;
  char error[256] = {};
};

// libpng requires that this does not return. The message is copied first because it is used after
// the jump; the zeroed last byte of `error` is left alone and ends the string.
void on_png_error(png_structp png, png_const_charp message) {
  auto* sink = static_cast<PngSink*>(png_get_error_ptr(png));
  std::strncpy(sink->error, message, sizeof sink->error - 1);
  png_longjmp(png, 1);
}

void on_png_warning(png_structp, png_const_charp) {}

void on_png_write(png_structp png, png_bytep data, png_size_t length) {
  auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
  fd_write(sink->out, std::span<const std::uint8_t>(data, length));
}

void on_png_flush(png_structp) {}

// Everything that libpng may jump out of, with only plain data live across the jump.
bool encode(png_structp png, png_infop info, const PngPage& page, std::uint32_t out_rows,
            double out_dpi, const std::vector<std::uint8_t>& image_data) {
  // A libpng error in the calls below comes back here with a nonzero value. The caller owns the
  // structures and the data, so nothing is freed here.
  if (setjmp(png_jmpbuf(png))) {
    return false;
  }
  png_set_IHDR(png, info, page.image->width, out_rows, 1, PNG_COLOR_TYPE_GRAY,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_pHYs(png, info, pixels_per_metre(page.horizontal_dpi), pixels_per_metre(out_dpi),
               PNG_RESOLUTION_METER);
  png_write_info(png, info);
  // The image data is compressed already (png_image_data.h), so it goes out as chunks; IEND
  // follows it the same way, as libpng's own ending expects rows written through libpng.
  std::size_t at = 0;
  // Consecutive IDAT chunks form one zlib stream, so it may be cut anywhere: 2,500,000 bytes go
  // out as 1,048,576 twice and then 402,848.
  do {
    const std::size_t n = std::min(kIdatChunkBytes, image_data.size() - at);
    png_write_chunk(png, reinterpret_cast<png_const_bytep>("IDAT"), image_data.data() + at, n);
    at += n;
  } while (at < image_data.size());
  png_write_chunk(png, reinterpret_cast<png_const_bytep>("IEND"), nullptr, 0);
  return true;
}

}  // namespace

std::uint32_t pixels_per_metre(double dpi) {
  // Rounded to the nearest whole number: 204 dpi is 8031.496 and becomes 8031.
  return static_cast<std::uint32_t>(std::lround(dpi / 0.0254));
}

Status write_png(int fd, const std::string& name, const PngPage& page) {
  PngSink sink;
  sink.out.fd = fd;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, on_png_error,
                                            on_png_warning);
  if (png == nullptr) {
    return Status::failure("cannot write " + name + ": out of memory");
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return Status::failure("cannot write " + name + ": out of memory");
  }
  png_set_write_fn(png, &sink, on_png_write, on_png_flush);
  // An empty page counts as one row because png_image_data makes one white row of it, and the
  // header's height must match the data.
  const std::uint32_t rows = page.image->rows > 0 ? page.image->rows : 1;
  const std::uint32_t out_rows = page.double_rows ? rows * 2 : rows;
  // Doubling rows and resolution together keeps the physical height: 1143 rows at 98 dpi are as
  // tall as 2286 at 196.
  const double out_dpi = page.double_rows ? page.vertical_dpi * 2 : page.vertical_dpi;
  std::vector<std::uint8_t> image_data;
  png_image_data(*page.image, page.double_rows, image_data);
  const bool encoded = encode(png, info, page, out_rows, out_dpi, image_data);
  png_destroy_write_struct(&png, &info);
  if (!encoded) {
    return Status::failure("cannot write " + name + ": " + sink.error);
  }
  return fd_writer_flush(sink.out, name);
}

}  // namespace quilo
