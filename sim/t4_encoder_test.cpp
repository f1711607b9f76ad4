/*
 * Checks the code tables and the page layout against bit strings written out as text. The table
 * tests come first and turn code words back into '0' and '1' with bits_of. The page tests build
 * the whole expected stream as such a string, pack it with pack_lsb_first, add the RTC bytes and
 * compare the result with encode_mh_page.
 */
#include "t4_encoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quilo::sim {
namespace {

/// Packs a string of '0'/'1' into bytes least significant bit first, the way a fax modem
/// sends them: an independent check on BitWriter.
std::vector<std::uint8_t> pack_lsb_first(const std::string& bits) {
  std::vector<std::uint8_t> out((bits.size() + 7) / 8, 0);
  for (std::size_t i = 0; i < bits.size(); ++i) {
    if (bits[i] == '1') out[i / 8] = static_cast<std::uint8_t>(out[i / 8] | (1u << (i % 8)));
  }
  return out;
}

// Goes by the length, not the value, so leading 0s survive: bits 7 with length 6 gives "000111".
std::string bits_of(CodeWord c) {
  std::string s;
  for (int i = c.length - 1; i >= 0; --i) s += ((c.bits >> i) & 1) ? '1' : '0';
  return s;
}

const std::string kEol = "000000000001";
// Six EOLs back to back: each three bytes, read from the lowest bit up, hold eleven 0s and a 1
// twice.
const std::vector<std::uint8_t> kRtc = {0x00, 0x08, 0x80, 0x00, 0x08, 0x80, 0x00, 0x08, 0x80};

TEST(T4Codes, EachColourTableIsPrefixFreeAndDistinctFromEol) {
  for (bool black : {false, true}) {
    // The EOL joins the list of 64 terminating and 27 make-up codes, so it is tested in both
    // directions: no code may begin with it, nor it with a code.
    std::vector<std::string> codes{kEol};
    for (int run = 0; run < 64; ++run) codes.push_back(bits_of(terminating_code(black, run)));
    for (int run = 64; run <= kFaxPageWidth; run += 64) codes.push_back(bits_of(makeup_code(black, run)));
    for (std::size_t i = 0; i < codes.size(); ++i) {
      for (std::size_t j = 0; j < codes.size(); ++j) {
        if (i == j) continue;
        // rfind with position 0 can only match at the start, so a result of 0 means a prefix. Two
        // equal codes under different indexes fail here too.
        EXPECT_NE(codes[j].rfind(codes[i], 0), 0u)
            << (black ? "black " : "white ") << codes[i] << " is a prefix of " << codes[j];
      }
    }
  }
}

TEST(T4Codes, SpotChecksAgainstTheRecommendation) {
  struct Row { bool black; int run; const char* bits; };
  const Row rows[] = {
      {false, 0, "00110101"}, {false, 63, "00110100"}, {false, 1728, "010011011"},
      {false, 64, "11011"},   {true, 0, "0000110111"}, {true, 2, "11"},
      {true, 63, "000001100111"}, {true, 1728, "0000001100101"}, {true, 64, "0000001111"},
  };
  for (const Row& r : rows) {
    const CodeWord c = r.run < 64 ? terminating_code(r.black, r.run) : makeup_code(r.black, r.run);
    EXPECT_EQ(bits_of(c), r.bits) << (r.black ? "black " : "white ") << r.run;
  }
}

TEST(T4Encoder, PagesHaveByteAlignedEolsAndEndWithRtc) {
  struct Case {
    const char* name;
    int width;
    std::vector<std::vector<std::uint8_t>> rows;
    std::string line_bits;  // the coded lines, each as bits, joined by '|'
  };
  const Case cases[] = {
      // 8 pixels: white 8 ("10011").
      {"white line", 8, {{0, 0, 0, 0, 0, 0, 0, 0}}, "10011"},
      // Starts black: white 0, black 3 ("10"), white 5 ("1100").
      {"starts black", 8, {{1, 1, 1, 0, 0, 0, 0, 0}}, "00110101" "10" "1100"},
      // Two lines: white 2 black 2 white 4, then black 8 after a white 0.
      {"two lines", 8, {{0, 0, 1, 1, 0, 0, 0, 0}, {1, 1, 1, 1, 1, 1, 1, 1}},
       "0111" "11" "1011" "|" "00110101" "000101"},
  };
  // Traced for "two lines": 4 fill bits, the EOL and 10 code bits make 26; 2 more fill bits and
  // the next EOL reach 40; 14 code bits make 54, padded to 56. That is 7 bytes, and 16 with the
  // RTC.
  for (const Case& c : cases) {
    Bitmap page(c.width, static_cast<int>(c.rows.size()));
    for (std::size_t y = 0; y < c.rows.size(); ++y) {
      for (int x = 0; x < c.width; ++x) page.set(x, static_cast<int>(y), c.rows[y][static_cast<std::size_t>(x)]);
    }
    std::string expected;
    std::string lines = c.line_bits;
    std::size_t start = 0;
    while (true) {
      const std::size_t bar = lines.find('|', start);
      while (expected.size() % 8 != 4) expected += '0';  // the EOL then ends on a byte boundary
      // For the last line bar is npos, so the count is huge and substr simply runs to the end of
      // the text.
      expected += kEol + lines.substr(start, bar - start);
      if (bar == std::string::npos) break;
      start = bar + 1;
    }
    while (expected.size() % 8 != 0) expected += '0';  // RTC starts on a byte boundary
    std::vector<std::uint8_t> want = pack_lsb_first(expected);
    want.insert(want.end(), kRtc.begin(), kRtc.end());
    EXPECT_EQ(encode_mh_page(page), want) << c.name;
  }
}

TEST(T4Encoder, FullWidthRunsUseMakeupThenTerminatingCode) {
  Bitmap page(kFaxPageWidth, 1);
  for (int x = 100; x < kFaxPageWidth; ++x) page.set(x, 0);
  // White 100 = make-up 64 + terminating 36; black 1628 = make-up 1600 + terminating 28.
  const std::string line = bits_of(makeup_code(false, 64)) + bits_of(terminating_code(false, 36)) +
                           bits_of(makeup_code(true, 1600)) + bits_of(terminating_code(true, 28));
  // Fill and EOL take 16 bits and the codes 5 + 8 + 13 + 12 = 38, so 54 bits are padded to 56
  // before the RTC. The code words may come from the encoder's own tables because this test is
  // about how a run is split.
  std::string expected = "0000" + kEol + line;
  while (expected.size() % 8 != 0) expected += '0';
  std::vector<std::uint8_t> want = pack_lsb_first(expected);
  want.insert(want.end(), kRtc.begin(), kRtc.end());
  EXPECT_EQ(encode_mh_page(page), want);
}

}  // namespace
}  // namespace quilo::sim
