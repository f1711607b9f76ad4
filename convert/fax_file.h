#pragma once
/// Reads a received fax file: its header, its pages, and the bytes of one page at a time.
///
/// open_fax_file refuses what is not a fax file (too short, another signature or constants, a
/// width no fax has) and scans the body once, in blocks, to find the pages (page_split.h). The
/// file stays open; read_page_bytes then reads one page on demand, so a file of any length is
/// never held in memory. Oddities that do not stop a conversion are returned as warnings.

#include <cstdint>
#include <string>
#include <vector>

#include "fax_header.h"
#include "page_decode.h"
#include "page_split.h"
#include "status.h"

namespace quilo {

/// Width assumed when the header says 0 (unknown): the A4 width of T.4.
inline constexpr std::uint16_t kDefaultPageWidth = 1728;
/// A page longer than this is not page data a fax modem sends.
inline constexpr std::uint64_t kMaxPageBytes = 16 * 1024 * 1024;

/// Horizontal and vertical resolution of fax pages, in pixels per inch (TIFF Class F values).
inline constexpr double kHorizontalDpi = 204.0;
inline constexpr double kNormalDpi = 98.0;
inline constexpr double kFineDpi = 196.0;

struct FaxFile {
  FaxFile() = default;
  FaxFile(const FaxFile&) = delete;
  FaxFile& operator=(const FaxFile&) = delete;
  ~FaxFile();

  int fd = -1;
  std::string path;
  FaxHeader header;
  bool fine = false;
  PageCoding coding;
  std::uint64_t body_bytes = 0;
  std::vector<PageSpan> pages;         // complete pages, in body order
  std::uint64_t trailing_bytes = 0;    // bytes of the incomplete page after the last trailer
  std::vector<std::string> warnings;

  [[nodiscard]] double vertical_dpi() const { return fine ? kFineDpi : kNormalDpi; }
  /// The incomplete page as a span (length 0 when there is none).
  [[nodiscard]] PageSpan trailing_page() const {
    return {body_bytes - trailing_bytes, trailing_bytes};
  }
};

/// Opens and scans `path`. On failure the message says why (the driver adds the file name).
[[nodiscard]] Status open_fax_file(const std::string& path, FaxFile& file);

/// Reads the bytes of `page` into `out`. Refuses a page longer than kMaxPageBytes.
[[nodiscard]] Status read_page_bytes(const FaxFile& file, const PageSpan& page,
                                     std::vector<std::uint8_t>& out);

}  // namespace quilo
