/*
 * Feeds byte blocks of many sizes into the trailer window and checks after which of them a page
 * end is seen. The check runs once per read, so a trailer counts only when it ends a read. The
 * tests also show how the starting fill, and refilling or not refilling after a page end, change
 * what the next few bytes can trigger.
 */
#include "rtc_trailer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace quilo {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Reads = std::vector<Bytes>;

const Bytes kTrailer(kRtcTrailer.begin(), kRtcTrailer.end());

Bytes join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

/// Feeds the reads one after the other and notes after which of them the window held the trailer.
std::vector<bool> page_ends(TrailerWindow& window, const Reads& reads) {
  std::vector<bool> ends;
  for (const Bytes& read : reads) {
    // An empty read may pass a null pointer here, which the window update accepts when the size is
    // 0.
    update_trailer_window(window, read.data(), read.size());
    ends.push_back(is_rtc_trailer(window));
  }
  return ends;
}

TEST(RtcTrailer, EveryByteOfTheWindowIsCompared) {
  TrailerWindow window = kRtcTrailer;
  EXPECT_TRUE(is_rtc_trailer(window));
  for (std::size_t at = 0; at < window.size(); ++at) {
    TrailerWindow damaged = kRtcTrailer;
    // Flipping a single bit in one position is enough to break the match, so no byte can be left
    // out of the comparison.
    damaged[at] ^= 0x01;
    EXPECT_FALSE(is_rtc_trailer(damaged)) << at;
  }
  EXPECT_FALSE(is_rtc_trailer(kDosTrailerFill));
  EXPECT_FALSE(is_rtc_trailer(kOs2TrailerFill));
}

TEST(RtcTrailer, PageEndIsSeenOnlyWhenTheTrailerEndsARead) {
  const Bytes page = {0x12, 0x34, 0x00, 0x80, 0x08, 0x55, 0xAA};
  struct Case {
    const char* what;
    Reads reads;
    std::vector<bool> ends;
  };
  // Each entry of ends belongs to the read at the same place. In "trailer followed by more bytes"
  // the trailer has already moved one place when the check runs, so it is missed; with the extra
  // byte in a read of its own, the first check still sees it.
  const Case cases[] = {
      {"trailer as the last nine bytes of a read", {join({page, kTrailer})}, {true}},
      {"trailer alone", {kTrailer}, {true}},
      {"split 4 + 5", {join({page, Bytes(kTrailer.begin(), kTrailer.begin() + 4)}),
                       Bytes(kTrailer.begin() + 4, kTrailer.end())}, {false, true}},
      {"split 8 + 1", {Bytes(kTrailer.begin(), kTrailer.end() - 1), Bytes{0x80}}, {false, true}},
      {"byte by byte", {{0x00}, {0x08}, {0x80}, {0x00}, {0x08}, {0x80}, {0x00}, {0x08}, {0x80}},
       {false, false, false, false, false, false, false, false, true}},
      {"trailer followed by more bytes", {join({page, kTrailer, Bytes{0x01}})}, {false}},
      {"more bytes in the next read", {kTrailer, Bytes{0x01}}, {true, false}},
      {"empty read keeps the window", {kTrailer, Bytes{}, Bytes{}}, {true, true, true}},
      {"two pages", {join({page, kTrailer}), join({page, page, kTrailer})}, {true, true}},
  };
  for (const auto& c : cases) {
    TrailerWindow window = kDosTrailerFill;
    EXPECT_EQ(page_ends(window, c.reads), c.ends) << c.what;
  }
}

TEST(RtcTrailer, QuiloWindowKeepsTheTrailerAfterAPageEnd) {
  struct Case {
    Bytes next_read;
    bool another_page;
  };
  // The trailer repeats every three bytes, so without a refill a shift by three or six places,
  // filled with the same pattern, matches again at once. A shift by one or two puts the pattern
  // out of step.
  const Case cases[] = {
      {{0x00, 0x08, 0x80}, true},  // the window still ends in 00 08 80 00 08 80
      {{0x00}, false},
      {{0x00, 0x08}, false},
      {{0x00, 0x08, 0x80, 0x00, 0x08, 0x80}, true},
  };
  for (const auto& c : cases) {
    TrailerWindow window = kDosTrailerFill;
    EXPECT_EQ(page_ends(window, {kTrailer, c.next_read}),
              (std::vector<bool>{true, c.another_page}))
        << c.next_read.size() << " bytes";
  }
}

TEST(RtcTrailer, Quilo2RefillAfterAPageEndNeedsAWholeNewTrailer) {
  TrailerWindow window = kOs2TrailerFill;
  EXPECT_EQ(page_ends(window, {kTrailer}), std::vector<bool>{true});
  // The refill removes the old trailer bytes. After the first three new bytes the window holds '4'
  // to '9' and 00 08 80, so it takes all nine to match.
  window = kOs2TrailerFill;
  EXPECT_EQ(page_ends(window, {{0x00, 0x08, 0x80}, {0x00, 0x08, 0x80}, {0x00, 0x08, 0x80}}),
            (std::vector<bool>{false, false, true}));
}

TEST(RtcTrailer, FewerThanNineBytesLeaveTheRestOfTheFill) {
  TrailerWindow window = kDosTrailerFill;
  const Bytes read = {0x00, 0x08, 0x80, 0x00, 0x08};
  update_trailer_window(window, read.data(), read.size());
  EXPECT_EQ(window, (TrailerWindow{'5', '6', '7', '8', 0x00, 0x08, 0x80, 0x00, 0x08}));
  update_trailer_window(window, nullptr, 0);
  EXPECT_EQ(window, (TrailerWindow{'5', '6', '7', '8', 0x00, 0x08, 0x80, 0x00, 0x08}));
}

TEST(RtcTrailer, WindowAlwaysHoldsTheLastNineBytesOfTheStream) {
  // The fixed seed makes every run use the same streams, so a failure can be repeated from its
  // round and read number.
  std::mt19937 random(20261220);
  for (int round = 0; round < 200; ++round) {
    // The model stream starts with the fill, so it has nine bytes to compare even when the first
    // reads are short or empty.
    Bytes stream(kDosTrailerFill.begin(), kDosTrailerFill.end());
    TrailerWindow window = kDosTrailerFill;
    const int reads = 1 + static_cast<int>(random() % 20);
    for (int r = 0; r < reads; ++r) {
      // Lengths run from 0 to 23 and so reach all three cases: no change, shift and append, and
      // full replacement.
      Bytes read(random() % 24);
      for (auto& b : read) b = static_cast<std::uint8_t>(random());
      update_trailer_window(window, read.data(), read.size());
      stream.insert(stream.end(), read.begin(), read.end());
      TrailerWindow last_nine;
      std::copy(stream.end() - 9, stream.end(), last_nine.begin());
      ASSERT_EQ(window, last_nine) << "round " << round << " read " << r;
    }
  }
}

}  // namespace
}  // namespace quilo
