/*
 * Checks where the splitter places page ends, first with a table of short bodies given in one
 * piece, then with one body cut into blocks of every size, and last at the page count limit.
 * Offsets, lengths, trailing bytes and the consumed count are compared, as later reads of a page
 * depend on these positions.
 */
#include "page_split.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quilo {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes trailer() { return Bytes(kRtcTrailer.begin(), kRtcTrailer.end()); }

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) {
    out.insert(out.end(), p.begin(), p.end());
  }
  return out;
}

// One body with the pages expected in it and the number of bytes expected after the last of them.
struct SplitCase {
  std::string name;
  Bytes body;
  std::vector<PageSpan> pages;
  std::uint64_t trailing;
};

std::vector<SplitCase> split_cases() {
  // Five bytes without a trailer, so a page of data and trailer is 5 + 9 = 14 long, and one with
  // the data twice is 19. It starts with 00, as the trailer does, which begins a match that then
  // has to be given up.
  const Bytes data = {0x00, 0x80, 0x4d, 0x18, 0x12};
  return {
      {"EmptyBodyHasNoPages", {}, {}, 0},
      {"TrailerAloneIsOnePage", trailer(), {{0, 9}}, 0},
      {"PageEndsWithItsTrailer", cat({data, trailer()}), {{0, 14}}, 0},
      {"TwoPagesEachKeepTheirBytes", cat({data, trailer(), data, data, trailer()}),
       {{0, 14}, {14, 19}}, 0},
      {"BytesAfterTheLastTrailerAreIncomplete", cat({data, trailer(), data}), {{0, 14}}, 5},
      {"CutTrailerIsNoPageEnd", Bytes(kRtcTrailer.begin(), kRtcTrailer.begin() + 8), {}, 8},
      // Three more bytes would make the last nine bytes a trailer again, but they share six
      // bytes with the trailer before: no second page.
      {"TrailerNeverSharesBytesWithThePrevious", cat({trailer(), {0x00, 0x08, 0x80}}), {{0, 9}}, 3},
      {"TrailersBackToBackAreTwoPages", cat({trailer(), trailer()}), {{0, 9}, {9, 9}}, 0},
  };
}

TEST(PageSplit, TableOfBodies) {
  for (const SplitCase& c : split_cases()) {
    SCOPED_TRACE(c.name);
    const PageSplitter s = split_pages(c.body);
    // An ASSERT, because the loop below indexes both lists by the expected count.
    ASSERT_EQ(s.pages.size(), c.pages.size());
    for (std::size_t k = 0; k < c.pages.size(); ++k) {
      EXPECT_EQ(s.pages[k].offset, c.pages[k].offset) << "page " << k;
      EXPECT_EQ(s.pages[k].length, c.pages[k].length) << "page " << k;
    }
    EXPECT_EQ(page_split_trailing(s), c.trailing);
    EXPECT_EQ(s.consumed, c.body.size());
  }
}

TEST(PageSplit, BlockBoundariesDoNotMatter) {
  // Pages of 3 + 9 = 12 and 4 + 9 = 13 bytes, then one loose byte: 26 bytes in all.
  const Bytes body = cat({{1, 2, 3}, trailer(), {4, 5, 6, 7}, trailer(), {8}});
  const PageSplitter whole = split_pages(body);
  for (std::size_t block = 1; block <= body.size(); ++block) {
    SCOPED_TRACE("block size " + std::to_string(block));
    // One splitter takes all the blocks, so a trailer cut by a block boundary is found only if the
    // matched count carries over between calls. Block size 1 cuts at every position.
    PageSplitter s;
    for (std::size_t at = 0; at < body.size(); at += block) {
      // The last block may be shorter: with size 4 the one at offset 24 has 2 bytes.
      page_split_feed(s, std::span(body).subspan(at, std::min(block, body.size() - at)));
    }
    ASSERT_EQ(s.pages.size(), 2u);
    EXPECT_EQ(s.pages[1].offset, whole.pages[1].offset);
    EXPECT_EQ(s.pages[1].length, whole.pages[1].length);
    EXPECT_EQ(page_split_trailing(s), 1u);
  }
}

TEST(PageSplit, MoreTrailersThanAPageCountHoldsAreFlagged) {
  Bytes body;
  for (std::size_t k = 0; k < kMaxPages; ++k) {
    body.insert(body.end(), kRtcTrailer.begin(), kRtcTrailer.end());
  }
  // Exactly kMaxPages trailers still fit; the flag is for the one after that.
  EXPECT_FALSE(split_pages(body).too_many_pages);
  body.insert(body.end(), kRtcTrailer.begin(), kRtcTrailer.end());
  const PageSplitter s = split_pages(body);
  EXPECT_TRUE(s.too_many_pages);
  EXPECT_EQ(s.pages.size(), kMaxPages);
  // Splitting stops at the extra trailer, but the whole block is still counted as consumed.
  EXPECT_EQ(s.consumed, body.size());
}

}  // namespace
}  // namespace quilo
