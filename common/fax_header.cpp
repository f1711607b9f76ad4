/*
 * Converts the fax header between its struct and its 16-byte file form. Encoding writes whatever
 * the struct holds, so a header must go through the set-up function first or decoding will refuse
 * the result. Decoding checks length, signature and constants in that order and fills the header
 * only when all three pass.
 */
#include "fax_header.h"

#include <algorithm>

namespace quilo {

namespace {

constexpr std::array<char, 6> kSignature = {'Z', 'y', 'X', 'E', 'L', '\0'};
constexpr std::uint16_t kConstant90 = 90;
constexpr std::uint16_t kConstant2 = 2;

// 2432 is 0x0980 and is stored as 0x80, 0x09. Writing byte by byte keeps the file layout
// independent of the machine's byte order.
void put_word(std::array<std::uint8_t, kFaxHeaderSize>& out, std::size_t at, std::uint16_t value) {
  out[at] = static_cast<std::uint8_t>(value & 0xFF);
  out[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

// Does no bounds check; the caller must make sure that at + 1 lies inside the span.
std::uint16_t get_word(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

}  // namespace

// The whole record is reset first, so a second call also clears the width, count and flags of an
// earlier fax.
void fax_header_set_up(FaxHeader& header) {
  header = FaxHeader{};
  header.signature = kSignature;
  header.constant_90 = kConstant90;
  header.constant_2 = kConstant2;
}

std::array<std::uint8_t, kFaxHeaderSize> encode_fax_header(const FaxHeader& header) {
  std::array<std::uint8_t, kFaxHeaderSize> out{};
  for (std::size_t i = 0; i < header.signature.size(); ++i) {
    out[i] = static_cast<std::uint8_t>(header.signature[i]);
  }
  put_word(out, 6, header.constant_90);
  put_word(out, 8, header.constant_2);
  put_word(out, 10, header.page_width);
  put_word(out, 12, header.page_count);
  put_word(out, 14, header.flags);
  return out;
}

FaxHeaderDecode decode_fax_header(std::span<const std::uint8_t> bytes) {
  FaxHeaderDecode result;
  // This test must stay first: the signature comparison and get_word both read without checking
  // the length.
  if (bytes.size() < kFaxHeaderSize) {
    result.error = "too short for a fax file header: " + std::to_string(bytes.size()) +
                   " of 16 bytes";
    return result;
  }
  // Both sides are compared as unsigned bytes, so the result does not depend on whether char is
  // signed.
  const auto same = [](char want, std::uint8_t got) {
    return static_cast<std::uint8_t>(want) == got;
  };
  if (!std::equal(kSignature.begin(), kSignature.end(), bytes.begin(), same)) {
    result.error = "not a fax file: no \"ZyXEL\" signature";
    return result;
  }
  const std::uint16_t c90 = get_word(bytes, 6);
  const std::uint16_t c2 = get_word(bytes, 8);
  if (c90 != kConstant90 || c2 != kConstant2) {
    result.error = "not a fax file: constants are " + std::to_string(c90) + " and " +
                   std::to_string(c2) + ", expected 90 and 2";
    return result;
  }
  result.header.signature = kSignature;
  result.header.constant_90 = c90;
  result.header.constant_2 = c2;
  result.header.page_width = get_word(bytes, 10);
  result.header.page_count = get_word(bytes, 12);
  result.header.flags = get_word(bytes, 14);
  result.ok = true;
  return result;
}

}  // namespace quilo
