#pragma once
/// Splits the body of a fax file into pages, counting them the way the receivers do.
///
/// A page is the span of body bytes that ends with the 9-byte RTC trailer. The body is scanned
/// byte by byte; each time the last nine bytes equal the trailer a page ends there, and the next
/// page's trailer must lie wholly after it (a trailer never shares bytes with the one before).
/// Bytes after the last trailer are an incomplete page.
///
/// The splitter is fed the body in blocks of any size, so a file is never held whole in memory.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "rtc_trailer.h"

namespace quilo {

/// A page's place in the body: offset from the first body byte, and length (trailer included).
struct PageSpan {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

/// The receivers count pages in a 16-bit word; a body with more trailers is not one they wrote.
inline constexpr std::size_t kMaxPages = 65535;

struct PageSplitter {
  std::size_t matched = 0;         // trailer bytes matched by the newest bytes of the page
  std::uint64_t consumed = 0;      // body bytes fed so far
  std::uint64_t page_start = 0;    // body offset where the current page began
  std::vector<PageSpan> pages;     // complete pages found so far
  bool too_many_pages = false;     // a trailer beyond kMaxPages was seen; the rest is not split
};

/// Feeds the next block of body bytes.
void page_split_feed(PageSplitter& splitter, std::span<const std::uint8_t> block);

/// Bytes after the last complete page (the incomplete page), 0 when the body ends with a trailer.
[[nodiscard]] std::uint64_t page_split_trailing(const PageSplitter& splitter);

/// Convenience for a body held in memory.
[[nodiscard]] PageSplitter split_pages(std::span<const std::uint8_t> body);

}  // namespace quilo
