#pragma once
/// T.4 one-dimensional (Modified Huffman) coding of a page, as a fax modem passes it on.
///
/// Layout of a page (T.4 section 4.1): an EOL, then each scan line followed by an EOL, the last
/// one's EOL being the first of the RTC. Fill bits (0s, T.4 section 4.1.3) go before every EOL
/// so that it ends on a byte boundary; the RTC starts on a byte boundary, so the page ends with
/// 00 08 80 00 08 80 00 08 80. Bits go into each byte least significant first.

#include <cstdint>
#include <span>
#include <vector>

#include "bitmap.h"

namespace quilo::sim {

inline constexpr int kFaxPageWidth = 1728;
inline constexpr int kA4RowsNormal = 1143;
inline constexpr int kA4RowsFine = 2287;

/// A code word: `length` bits, the first one sent being bit length-1 of `bits`.
struct CodeWord {
  std::uint16_t bits = 0;
  std::uint8_t length = 0;
};

/// T.4 table 1: terminating codes for run lengths 0..63.
[[nodiscard]] CodeWord terminating_code(bool black, int run_0_to_63);
/// T.4 table 2: make-up codes for run lengths 64, 128, ... 1728.
[[nodiscard]] CodeWord makeup_code(bool black, int run_multiple_of_64);

/// Appends bits least significant first into bytes.
class BitWriter {
 public:
  void put(CodeWord code);
  /// Adds 0 bits until the bit count is `remainder` modulo 8.
  void fill_to(unsigned remainder);
  [[nodiscard]] std::size_t bit_count() const { return bits_; }
  [[nodiscard]] const std::vector<std::uint8_t>& bytes() const { return bytes_; }
  std::vector<std::uint8_t> take() { return std::move(bytes_); }

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t bits_ = 0;
};

/// Codes one scan line (pixels 0 white, 1 black) as alternating white and black runs,
/// starting with white (a zero-length white run when the line starts black).
void encode_mh_line(std::span<const std::uint8_t> pixels, BitWriter& out);

/// Codes a whole page, EOLs, fill and RTC as described above. Any width up to 1728 works; the
/// caller pads pages to 1728.
[[nodiscard]] std::vector<std::uint8_t> encode_mh_page(const Bitmap& page);

}  // namespace quilo::sim
