/*
 * Turns a bitmap into the byte stream of a one-dimensionally coded fax page. encode_mh_page walks
 * the rows, encode_mh_line splits each row into runs, and encode_run picks code words from the
 * tables for BitWriter to pack into bytes. All of them append to one BitWriter, whose bit count
 * decides how much fill goes before an EOL, so rows have to be coded in page order.
 */
#include "t4_encoder.h"

#include <array>
#include <string_view>

#include "rtc_trailer.h"

namespace quilo::sim {

namespace {

// The first character becomes the highest bit, so "000111" gives bits 7 and length 6. The length
// must be kept because leading 0s don't show in the number. The longest word in the tables has 13
// bits, which fits the 16-bit field.
constexpr CodeWord code(std::string_view bits) {
  CodeWord c;
  for (char b : bits) c.bits = static_cast<std::uint16_t>((c.bits << 1) | (b == '1' ? 1 : 0));
  c.length = static_cast<std::uint8_t>(bits.size());
  return c;
}

// T.4 table 1, white terminating codes, run lengths 0..63.
constexpr std::array<std::string_view, 64> kWhiteTerminating = {
    "00110101", "000111",   "0111",     "1000",     "1011",     "1100",     "1110",
    "1111",     "10011",    "10100",    "00111",    "01000",    "001000",   "000011",
    "110100",   "110101",   "101010",   "101011",   "0100111",  "0001100",  "0001000",
    "0010111",  "0000011",  "0000100",  "0101000",  "0101011",  "0010011",  "0100100",
    "0011000",  "00000010", "00000011", "00011010", "00011011", "00010010", "00010011",
    "00010100", "00010101", "00010110", "00010111", "00101000", "00101001", "00101010",
    "00101011", "00101100", "00101101", "00000100", "00000101", "00001010", "00001011",
    "01010010", "01010011", "01010100", "01010101", "00100100", "00100101", "01011000",
    "01011001", "01011010", "01011011", "01001010", "01001011", "00110010", "00110011",
    "00110100"};

// T.4 table 1, black terminating codes, run lengths 0..63.
constexpr std::array<std::string_view, 64> kBlackTerminating = {
    "0000110111",   "010",          "11",           "10",           "011",
    "0011",         "0010",         "00011",        "000101",       "000100",
    "0000100",      "0000101",      "0000111",      "00000100",     "00000111",
    "000011000",    "0000010111",   "0000011000",   "0000001000",   "00001100111",
    "00001101000",  "00001101100",  "00000110111",  "00000101000",  "00000010111",
    "00000011000",  "000011001010", "000011001011", "000011001100", "000011001101",
    "000001101000", "000001101001", "000001101010", "000001101011", "000011010010",
    "000011010011", "000011010100", "000011010101", "000011010110", "000011010111",
    "000001101100", "000001101101", "000011011010", "000011011011", "000001010100",
    "000001010101", "000001010110", "000001010111", "000001100100", "000001100101",
    "000001010010", "000001010011", "000000100100", "000000110111", "000000111000",
    "000000100111", "000000101000", "000001011000", "000001011001", "000000101011",
    "000000101100", "000001011010", "000001100110", "000001100111"};

// T.4 table 2, white make-up codes, run lengths 64, 128, ... 1728.
constexpr std::array<std::string_view, 27> kWhiteMakeup = {
    "11011",     "10010",     "010111",    "0110111",   "00110110",  "00110111",  "01100100",
    "01100101",  "01101000",  "01100111",  "011001100", "011001101", "011010010", "011010011",
    "011010100", "011010101", "011010110", "011010111", "011011000", "011011001", "011011010",
    "011011011", "010011000", "010011001", "010011010", "011000",    "010011011"};

// T.4 table 2, black make-up codes, run lengths 64, 128, ... 1728.
constexpr std::array<std::string_view, 27> kBlackMakeup = {
    "0000001111",    "000011001000",  "000011001001",  "000001011011",  "000000110011",
    "000000110100",  "000000110101",  "0000001101100", "0000001101101", "0000001001010",
    "0000001001011", "0000001001100", "0000001001101", "0000001110010", "0000001110011",
    "0000001110100", "0000001110101", "0000001110110", "0000001110111", "0000001010010",
    "0000001010011", "0000001010100", "0000001010101", "0000001011010", "0000001011011",
    "0000001100100", "0000001100101"};

// T.4 section 4.1.2: end of line, eleven 0s and a 1.
constexpr CodeWord kEol = code("000000000001");

// Splits a run into make-up codes and one closing terminating code, which is sent even when
// nothing is left: 100 gives 64 and 36, 1728 gives 1728 and 0. Past 1728 the largest make-up code
// goes first and the loop carries on: 2000 gives 1728, 256 and 16.
void encode_run(bool black, int run, BitWriter& out) {
  while (run >= 64) {
    const int makeup = run > kFaxPageWidth ? kFaxPageWidth : run - run % 64;
    out.put(makeup_code(black, makeup));
    run -= makeup;
  }
  out.put(terminating_code(black, run));
}

}  // namespace

CodeWord terminating_code(bool black, int run_0_to_63) {
  return code((black ? kBlackTerminating : kWhiteTerminating)[static_cast<std::size_t>(run_0_to_63)]);
}

// The tables start at 64, so 64 maps to index 0 and 1728 to index 26. The argument must be a
// multiple of 64 in that range, as the index is used unchecked.
CodeWord makeup_code(bool black, int run_multiple_of_64) {
  const auto index = static_cast<std::size_t>(run_multiple_of_64 / 64 - 1);
  return code((black ? kBlackMakeup : kWhiteMakeup)[index]);
}

// The word's highest bit goes out first, into the lowest unused bit of the last byte. In an empty
// writer "000111" sets bits 3 to 5, which gives 0x38.
void BitWriter::put(CodeWord c) {
  for (int i = c.length - 1; i >= 0; --i) {
    if (bits_ % 8 == 0) bytes_.push_back(0);
    if ((c.bits >> i) & 1) bytes_.back() = static_cast<std::uint8_t>(bytes_.back() | (1u << (bits_ % 8)));
    ++bits_;
  }
}

// Only the count moves within a byte, since new bytes start as 0. With 5 bits written, fill_to(4)
// goes on to 12; at the wanted remainder it adds nothing.
void BitWriter::fill_to(unsigned remainder) {
  while (bits_ % 8 != remainder % 8) {
    if (bits_ % 8 == 0) bytes_.push_back(0);
    ++bits_;
  }
}

void encode_mh_line(std::span<const std::uint8_t> pixels, BitWriter& out) {
  bool black = false;
  std::size_t x = 0;
  // The body runs at least once, so an empty row still gets a white 0. In a row that starts black
  // the first pass finds no white pixel, codes white 0 and flips the colour without moving x.
  do {
    std::size_t end = x;
    while (end < pixels.size() && (pixels[end] != 0) == black) ++end;
    encode_run(black, static_cast<int>(end - x), out);
    x = end;
    black = !black;
  } while (x < pixels.size());
}

std::vector<std::uint8_t> encode_mh_page(const Bitmap& page) {
  BitWriter out;
  const auto width = static_cast<std::size_t>(page.width);
  for (int y = 0; y < page.height; ++y) {
    out.fill_to(8 - kEol.length % 8);  // so that the EOL ends on a byte boundary
    out.put(kEol);
    encode_mh_line(std::span(page.pixels).subspan(static_cast<std::size_t>(y) * width, width), out);
  }
  // The RTC is appended as whole bytes, past the BitWriter, so the last row must be filled up to a
  // byte first.
  out.fill_to(0);
  // take() moves the bytes out but leaves the bit count as it was, so nothing may be written to
  // out after this.
  std::vector<std::uint8_t> bytes = out.take();
  bytes.insert(bytes.end(), kRtcTrailer.begin(), kRtcTrailer.end());
  return bytes;
}

}  // namespace quilo::sim
