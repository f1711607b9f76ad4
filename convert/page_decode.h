#pragma once
/// Decodes one page of received Group 3 data with libtiff's CCITT codec.
///
/// The page bytes are given to libtiff as the single strip of a TIFF held in memory (Compression
/// 3, fill order least significant bit first, T4 options for one- or two-dimensional coding).
/// Rows are read one by one until the data ends; the RTC and any extra EOL pairs at the end are
/// not part of the image. A row during which the codec complains (bad code word, wrong length) is
/// counted as bad, and decoding goes on where the codec finds the next EOL.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace quilo {

/// Pixels per row and coding of the page data.
struct PageCoding {
  std::uint32_t width = 1728;
  bool two_dimensional = false;
};

/// A decoded page: packed rows, 1 bit per pixel, 1 = black, leftmost pixel in the high bit.
struct PageImage {
  std::uint32_t width = 0;
  std::uint32_t rows = 0;
  std::uint32_t bad_rows = 0;
  std::uint32_t consecutive_bad_rows = 0;  // longest run of bad rows
  bool cut_at_max_rows = false;            // the data held more rows than the decoder keeps
  std::vector<std::uint8_t> bits;          // rows * stride() bytes
  [[nodiscard]] std::size_t stride() const { return (width + 7u) / 8u; }
  [[nodiscard]] const std::uint8_t* row(std::uint32_t r) const { return bits.data() + r * stride(); }
};

struct PageDecode {
  bool ok = false;
  std::string error;  // when !ok: libtiff refused the page data outright
};

/// Widest row decoded; wider than any fax page (A3 at 400 pels per inch is 4864).
inline constexpr std::uint32_t kMaxPageWidth = 8192;

/// Decodes `page` (its RTC included or not) into `image`, whose buffer is reused from page to
/// page. Keeps at most `max_rows` rows; more set cut_at_max_rows. `coding.width` must be
/// 1..kMaxPageWidth.
[[nodiscard]] PageDecode decode_page(std::span<const std::uint8_t> page, const PageCoding& coding,
                                     std::uint32_t max_rows, PageImage& image);

/// The page data without the RTC trailer and any EOL pairs (00 08 80) right before it.
[[nodiscard]] std::span<const std::uint8_t> strip_trailing_eols(std::span<const std::uint8_t> page);

}  // namespace quilo
