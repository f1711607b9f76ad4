#include "png_image_data.h"

#include <random>
#include <string>

#include <gtest/gtest.h>
#include <zlib.h>

namespace quilo {
namespace {

/// The PNG rows zlib's own inflater makes of the stream (which checks the Adler-32 too).
std::vector<std::uint8_t> inflated(const std::vector<std::uint8_t>& stream, std::size_t expected) {
  std::vector<std::uint8_t> out(expected + 1);  // one spare byte shows a stream that runs long
  uLongf size = static_cast<uLongf>(out.size());
  const int rc = uncompress(out.data(), &size, stream.data(), static_cast<uLong>(stream.size()));
  EXPECT_EQ(rc, Z_OK);
  out.resize(rc == Z_OK ? size : 0);
  return out;
}

/// What the PNG rows must be: filter type 0, then the row inverted, `copies` times each.
std::vector<std::uint8_t> expected_rows(const PageImage& image, std::uint32_t copies) {
  std::vector<std::uint8_t> out;
  for (std::uint32_t r = 0; r < image.rows; ++r) {
    for (std::uint32_t c = 0; c < copies; ++c) {
      out.push_back(0);
      for (std::size_t k = 0; k < image.stride(); ++k) {
        out.push_back(static_cast<std::uint8_t>(~image.row(r)[k]));
      }
    }
  }
  return out;
}

enum class Fill { white, black, noise, text, stripes, glyphs };

constexpr std::uint8_t kGlyphs[24] = {0x3C, 0x42, 0x81, 0x81, 0xFF, 0x81, 0x42, 0x3C,
                                      0x18, 0x18, 0x18, 0x00, 0x7E, 0x18, 0x18, 0x18,
                                      0xF0, 0x0F, 0xF0, 0x0F, 0x00, 0x00, 0xAA, 0x55};

PageImage make_image(std::uint32_t width, std::uint32_t rows, Fill fill, unsigned seed) {
  PageImage image;
  image.width = width;
  image.rows = rows;
  image.bits.assign(rows * image.stride(), 0);
  std::mt19937 random(seed);
  for (std::uint32_t r = 0; r < rows; ++r) {
    std::uint8_t* row = image.bits.data() + r * image.stride();
    for (std::size_t k = 0; k < image.stride(); ++k) {
      switch (fill) {
        case Fill::white:
          break;
        case Fill::black:
          row[k] = 0xFF;
          break;
        case Fill::noise:
          row[k] = static_cast<std::uint8_t>(random());
          break;
        case Fill::text:  // lines of glyph-like marks with white between and around them
          if (r % 12 < 7 && k > 4 && k + 4 < image.stride() && random() % 3 != 0) {
            row[k] = static_cast<std::uint8_t>(random() % 4 == 0 ? 0xFF : random());
          }
          break;
        case Fill::stripes:  // every row differs from the one above, each a long run
          row[k] = r % 2 == 0 ? 0xFF : 0x00;
          break;
        case Fill::glyphs:  // a few byte patterns over and over, near and far apart
          row[k] = static_cast<std::uint8_t>(kGlyphs[(random() % 3) * 8 + (k + r) % 8]);
          break;
      }
    }
  }
  return image;
}

struct Case {
  std::string name;
  std::uint32_t width;
  std::uint32_t rows;
  Fill fill;
};

TEST(PngImageData, InflatesToTheInvertedRowsOnceOrTwice) {
  // Widths give row lengths (stride + 1) below, at and above the shortest and longest match.
  const Case cases[] = {
      {"A4 text", 1728, 300, Fill::text},
      {"A4 noise", 1728, 40, Fill::noise},
      {"A4 white", 1728, 500, Fill::white},
      {"A4 black", 1728, 20, Fill::black},
      {"A4 stripes", 1728, 30, Fill::stripes},
      {"A4 recurring patterns beyond the window", 1728, 400, Fill::glyphs},
      {"one byte rows", 8, 50, Fill::noise},
      {"row of three bytes, odd width", 13, 50, Fill::text},
      {"row of 259 bytes", 2064, 60, Fill::text},
      {"row of 260 bytes", 2072, 60, Fill::white},
      {"widest rows", kMaxPageWidth, 40, Fill::text},
      {"one row", 1728, 1, Fill::noise},
  };
  for (const Case& c : cases) {
    const PageImage image = make_image(c.width, c.rows, c.fill, c.width + c.rows);
    for (const bool doubled : {false, true}) {
      SCOPED_TRACE(c.name + (doubled ? ", doubled" : ""));
      std::vector<std::uint8_t> stream;
      png_image_data(image, doubled, stream);
      const std::vector<std::uint8_t> want = expected_rows(image, doubled ? 2 : 1);
      EXPECT_EQ(inflated(stream, want.size()), want);
    }
  }
}

TEST(PngImageData, PageWithoutRowsIsOneWhiteRow) {
  PageImage image;
  image.width = 1728;
  for (const std::uint32_t copies : {1u, 2u}) {
    std::vector<std::uint8_t> stream;
    png_image_data(image, copies == 2, stream);
    std::vector<std::uint8_t> want;
    for (std::uint32_t c = 0; c < copies; ++c) {
      want.push_back(0);
      want.insert(want.end(), image.stride(), 0xFF);
    }
    EXPECT_EQ(inflated(stream, want.size()), want) << copies;
  }
}

TEST(PngImageData, RepeatsCostLittle) {
  // A blank A4 page at the normal resolution shown doubled: one back reference per row.
  const PageImage blank = make_image(1728, 1143, Fill::white, 1);
  std::vector<std::uint8_t> stream;
  png_image_data(blank, true, stream);
  EXPECT_LT(stream.size(), 2286u * 4);
  // The same stream reused for another page is replaced, not appended to.
  const PageImage small = make_image(1728, 10, Fill::text, 2);
  png_image_data(small, false, stream);
  const std::vector<std::uint8_t> want = expected_rows(small, 1);
  EXPECT_EQ(inflated(stream, want.size()), want);
}

}  // namespace
}  // namespace quilo
