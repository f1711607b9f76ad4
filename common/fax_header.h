#pragma once
/// The 16-byte header at the start of every fax file, and the page-flag bits.
///
/// Layout (all words unsigned 16-bit, least significant byte first):
///   0  6  signature "ZyXEL" and a zero byte
///   6  2  constant 90
///   8  2  constant 2
///  10  2  page width in pixels (1728, 2048, 2432; 0 = unknown)
///  12  2  page count (pages that ended with the RTC trailer)
///  14  2  flags: bit 0 fine resolution, bit 1 two-dimensional coding
/// The body (page data exactly as the modem sent it) follows at offset 16 to the end of the file.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace quilo {

inline constexpr std::size_t kFaxHeaderSize = 16;
inline constexpr std::uint16_t kFaxFlagFine = 0x0001;
inline constexpr std::uint16_t kFaxFlagTwoDimensional = 0x0002;

/// The header record each receiver keeps in memory for the whole run.
struct FaxHeader {
  std::array<char, 6> signature{};  // "ZyXEL\0" once set up
  std::uint16_t constant_90 = 0;
  std::uint16_t constant_2 = 0;
  std::uint16_t page_width = 0;
  std::uint16_t page_count = 0;
  std::uint16_t flags = 0;
};

/// Sets signature and the two constants; width, count and flags become 0.
void fax_header_set_up(FaxHeader& header);

/// The exact 16 bytes of the header as they stand in the file.
[[nodiscard]] std::array<std::uint8_t, kFaxHeaderSize> encode_fax_header(const FaxHeader& header);

/// Result of reading a header back from the start of a file.
struct FaxHeaderDecode {
  bool ok = false;
  FaxHeader header;
  std::string error;  // why the bytes are not a fax file header, when !ok
};

/// Decodes the first 16 bytes. Refuses fewer than 16 bytes, another signature or other constants.
[[nodiscard]] FaxHeaderDecode decode_fax_header(std::span<const std::uint8_t> bytes);

}  // namespace quilo
