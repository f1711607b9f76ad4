/*
 * Writes pages of pseudo-random bits to a temporary file with write_png, reads them back through
 * libpng's simplified API and compares each pixel with the source bits. read_back asks for 8-bit
 * gray, so the comparison needs no knowledge of how the rows are packed in the file. The table
 * covers a plain, a doubled and an empty page.
 */
#include "png_writer.h"

#include <cstdio>
#include <random>
#include <vector>

#include <gtest/gtest.h>
#include <png.h>

namespace quilo {
namespace {

/// The file as libpng's reader sees it: 8-bit gray pixels, 255 white.
struct ReadBack {
  bool ok = false;
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  std::vector<png_byte> gray;
};

ReadBack read_back(std::FILE* f) {
  ReadBack out;
  // The stream shares its file offset with the descriptor given to write_png, so reading has to
  // start over from the beginning.
  std::rewind(f);
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_stdio(&image, f) == 0) {
    ADD_FAILURE() << image.message;
    return out;
  }
  image.format = PNG_FORMAT_GRAY;
  out.gray.resize(PNG_IMAGE_SIZE(image));
  out.ok = png_image_finish_read(&image, nullptr, out.gray.data(), 0, nullptr) != 0;
  EXPECT_TRUE(out.ok) << image.message;
  out.width = image.width;
  out.height = image.height;
  return out;
}

TEST(PngWriter, PixelsReadBackThroughLibpng) {
  // The noise page compresses to more than one IDAT chunk.
  struct Case {
    const char* name;
    std::uint32_t width;
    std::uint32_t rows;
    bool doubled;
  };
  const Case cases[] = {
      {"noise, several chunks", 2432, 4000, false},
      {"doubled rows", 1728, 50, true},
      {"no rows", 1728, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PageImage image;
    image.width = c.width;
    image.rows = c.rows;
    image.bits.resize(c.rows * image.stride());
    // Seeded with the row count, so a failing case gets the same bits on each run.
    std::mt19937 random(c.rows);
    for (auto& b : image.bits) {
      b = static_cast<std::uint8_t>(random());
    }
    PngPage page;
    page.image = &image;
    page.double_rows = c.doubled;
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(write_png(fileno(f), "test.png", page).ok);
    const ReadBack got = read_back(f);
    std::fclose(f);
    ASSERT_TRUE(got.ok);
    const std::uint32_t copies = c.doubled ? 2 : 1;
    // An empty page is expected as one white row, which doubling turns into a height of 2.
    const std::uint32_t rows = c.rows > 0 ? c.rows : 1;
    ASSERT_EQ(got.width, c.width);
    ASSERT_EQ(got.height, rows * copies);
    std::size_t wrong = 0;
    for (std::uint32_t y = 0; y < got.height; ++y) {
      for (std::uint32_t x = 0; x < c.width; ++x) {
        // The leftmost pixel is the top bit: x = 10 is in byte 1, shifted right by 5. With no rows
        // the condition stops before image.row().
        const bool black = c.rows > 0 && ((image.row(y / copies)[x / 8] >> (7 - x % 8)) & 1) != 0;
        wrong += got.gray[y * c.width + x] != (black ? 0 : 255) ? 1 : 0;
      }
    }
    EXPECT_EQ(wrong, 0u);
  }
}

}  // namespace
}  // namespace quilo
