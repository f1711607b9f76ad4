/*
 * Feeds read_pbm images held in memory, both well formed and broken, and checks pixels, errors and
 * a round trip through write_pbm.
 */
#include "pbm.h"

#include <gtest/gtest.h>

#include <string>

namespace quilo::sim {
namespace {

std::vector<std::uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }

TEST(Pbm, PlainImageWithCommentsAndPackedDigits) {
  const PbmReadResult r = read_pbm(bytes("P1\n# a comment\n3 2 # more\n101\n0 1 1\n"));
  ASSERT_TRUE(r.ok) << r.error;
  Bitmap want(3, 2);
  want.set(0, 0);
  want.set(2, 0);
  want.set(1, 1);
  want.set(2, 1);
  EXPECT_EQ(r.image, want);
}

// The length 12 is given because the raster holds a zero byte, where a plain C string would end.
TEST(Pbm, RawImageIgnoresRowPaddingBitsAndRoundTrips) {
  // 10 pixels wide: two bytes per row, the last six bits padding (set here, must be ignored).
  const PbmReadResult r = read_pbm(bytes(std::string("P4\n10 2\n\x80\x7f\x00\xc0", 12)));
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.image.at(0, 0), 1);
  EXPECT_EQ(r.image.at(9, 0), 1);
  EXPECT_EQ(r.image.at(8, 0), 0);
  EXPECT_EQ(r.image.at(8, 1), 1);
  EXPECT_EQ(r.image.at(9, 1), 1);
  const PbmReadResult back = read_pbm(write_pbm(r.image));
  ASSERT_TRUE(back.ok);
  EXPECT_EQ(back.image, r.image);
}

TEST(Pbm, BadHeadersAreRefused) {
  // The last three fail late: 99999 is over kPbmMaxSide, '2' is no pixel, and the final P4 stops
  // before its separator.
  const char* cases[] = {"", "P", "P2\n1 1\n1", "P4\n0 5\n", "P4\n5\n", "P4\n99999 1\n",
                         "P1\n2 1\n1 2", "P4\n8 1"};
  for (const char* c : cases) {
    const PbmReadResult r = read_pbm(bytes(c));
    EXPECT_FALSE(r.ok) << c;
    EXPECT_FALSE(r.error.empty()) << c;
  }
}

TEST(Pbm, EveryTruncationOfAnImageIsRefused) {
  Bitmap image(19, 7);
  for (int i = 0; i < 19; ++i) image.set(i, i % 7);
  const std::vector<std::uint8_t> whole = write_pbm(image);
  // The file has 29 bytes, 8 of header and 7 rows of 3, so the cuts fall in the magic, the size
  // and the raster.
  for (std::size_t n = 0; n < whole.size(); ++n) {
    EXPECT_FALSE(read_pbm(std::span(whole).first(n)).ok) << n;
  }
  EXPECT_TRUE(read_pbm(whole).ok);
}

}  // namespace
}  // namespace quilo::sim
