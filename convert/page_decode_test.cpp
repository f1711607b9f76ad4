/*
 * Builds small pages code by code with MhWriter, decodes them and checks row counts, bad row
 * counts and single pixels. The pages range from a clean one to short rows, surplus EOLs, a cut
 * end, too many rows and no rows at all. Black starts at column 1700 in the marked rows, which
 * shows whether a row landed at its own index.
 */
#include "page_decode.h"

#include <gtest/gtest.h>

#include "mh_test_page.h"

namespace quilo {
namespace {

// Column 1700 is in byte 212 at bit offset 4 from the left, so that byte is shifted right by 3.
bool pixel(const PageImage& image, std::uint32_t row, std::uint32_t x) {
  return (image.row(row)[x / 8] >> (7 - x % 8)) & 1;
}

TEST(PageDecode, RowsAndPixelsOfACleanPage) {
  test::MhWriter w;
  w.white_row();
  w.row_with_black_end();
  w.white_row();
  w.trailer();
  PageImage image;
  const PageDecode d = decode_page(w.take(), {1728, false}, 100, image);
  ASSERT_TRUE(d.ok) << d.error;
  EXPECT_EQ(image.rows, 3u);
  EXPECT_EQ(image.bad_rows, 0u);
  // 1700 white pixels fill columns 0 to 1699, and the 28 black ones fill 1700 to 1727.
  EXPECT_FALSE(pixel(image, 1, 1699));
  EXPECT_TRUE(pixel(image, 1, 1700));
  EXPECT_TRUE(pixel(image, 1, 1727));
  EXPECT_FALSE(pixel(image, 0, 1727));
}

TEST(PageDecode, BadRowIsCountedAndDecodingGoesOn) {
  test::MhWriter w;
  w.white_row();
  w.short_row();
  w.short_row();
  w.row_with_black_end();
  w.short_row();
  w.row_with_black_end();
  w.trailer();
  PageImage image;
  const PageDecode d = decode_page(w.take(), {1728, false}, 100, image);
  ASSERT_TRUE(d.ok) << d.error;
  EXPECT_EQ(image.rows, 6u);
  EXPECT_EQ(image.bad_rows, 3u);
  // The order is good, bad, bad, good, bad, good: the two neighbours make the longest run, and the
  // single one later starts a new run.
  EXPECT_EQ(image.consecutive_bad_rows, 2u);
  EXPECT_TRUE(pixel(image, 3, 1700));
  EXPECT_TRUE(pixel(image, 5, 1727));
}

TEST(PageDecode, ExtraEolsBeforeTheTrailerAreNotRows) {
  for (const bool aligned : {true, false}) {
    SCOPED_TRACE(aligned ? "EOL pairs on byte boundaries" : "EOLs anywhere");
    test::MhWriter w;
    w.row_with_black_end();
    w.white_row();
    for (int k = 0; k < 4; ++k) {
      // eol() pads so that each EOL starts on a byte boundary, while bits() puts them straight
      // after the last code. Neither leaves a whole 00 08 80 group before the trailer, so these
      // EOLs reach the codec and are dropped after decoding.
      if (aligned) {
        w.eol();
      } else {
        w.bits("000000000001");
      }
    }
    w.trailer();
    PageImage image;
    const PageDecode d = decode_page(w.take(), {1728, false}, 100, image);
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_EQ(image.rows, 2u);
    EXPECT_EQ(image.bad_rows, 0u);
  }
}

TEST(PageDecode, IncompletePageGivesTheRowsBeforeTheCut) {
  test::MhWriter w;
  w.row_with_black_end();
  w.row_with_black_end();
  w.row_with_black_end();
  std::vector<std::uint8_t> page = w.take();
  // A row here is 12 + 6 + 8 + 12 = 38 bits, padded to 5 bytes. Two bytes of the last row remain,
  // its EOL and 4 bits of the first code, so the test accepts 2 or 3 rows.
  page.resize(page.size() - 3);  // the call ended inside the last row
  PageImage image;
  const PageDecode d = decode_page(page, {1728, false}, 100, image);
  ASSERT_TRUE(d.ok) << d.error;
  EXPECT_GE(image.rows, 2u);
  EXPECT_LE(image.rows, 3u);
  EXPECT_TRUE(pixel(image, 1, 1700));
}

TEST(PageDecode, RowsBeyondTheLimitAreCut) {
  test::MhWriter w;
  for (int k = 0; k < 10; ++k) {
    w.row_with_black_end();
  }
  w.trailer();
  PageImage image;
  const PageDecode d = decode_page(w.take(), {1728, false}, 4, image);
  ASSERT_TRUE(d.ok) << d.error;
  EXPECT_EQ(image.rows, 4u);
  EXPECT_TRUE(image.cut_at_max_rows);
  // 1728 pixels take 216 bytes. The fifth row, read only to set the flag, is not in the buffer.
  EXPECT_EQ(image.bits.size(), 4u * 216u);
}

TEST(PageDecode, DataWithoutAnyRowGivesNoRowsInAReusedImage) {
  test::MhWriter w;
  w.white_row();
  w.short_row();
  w.row_with_black_end();
  w.trailer();
  PageImage image;
  ASSERT_TRUE(decode_page(w.take(), {1728, false}, 100, image).ok);
  // The image now holds rows and a bad count, which would show up below if decode_page did not
  // reset them.
  ASSERT_EQ(image.bad_rows, 1u);
  // The first two pages are empty once the EOLs are stripped; the 300 zero bytes contain no EOL
  // and do go through libtiff.
  for (const std::vector<std::uint8_t>& page :
       {std::vector<std::uint8_t>{}, std::vector<std::uint8_t>(kRtcTrailer.begin(), kRtcTrailer.end()),
        std::vector<std::uint8_t>(300, 0x00)}) {
    const PageDecode d = decode_page(page, {1728, false}, 100, image);
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_EQ(image.rows, 0u);
    EXPECT_EQ(image.bad_rows, 0u);
    EXPECT_TRUE(image.bits.empty());
  }
}

TEST(PageDecode, StripTrailingEolsRemovesOnlyWholePairsAtTheEnd) {
  // The last three bytes are 80 08 80, which is no pair, so nothing is removed, not even the whole
  // pairs further in front.
  const std::vector<std::uint8_t> page = {0x12, 0x00, 0x08, 0x80, 0x00, 0x08, 0x80, 0x08, 0x80};
  EXPECT_EQ(strip_trailing_eols(page).size(), page.size());
  const std::vector<std::uint8_t> with_pairs = {0x12, 0x00, 0x08, 0x80, 0x00, 0x08, 0x80};
  EXPECT_EQ(strip_trailing_eols(with_pairs).size(), 1u);
}

}  // namespace
}  // namespace quilo
