#include "page_split.h"

namespace quilo {

void page_split_feed(PageSplitter& splitter, std::span<const std::uint8_t> block) {
  if (splitter.too_many_pages) {
    splitter.consumed += block.size();
    return;
  }
  // The trailer repeats with a period of three bytes (00 08 80), so after a mismatch the longest
  // part of it that can still be matched is three bytes shorter (a string search automaton).
  std::size_t matched = splitter.matched;
  for (std::size_t i = 0; i < block.size(); ++i) {
    const std::uint8_t byte = block[i];
    while (matched > 0 && kRtcTrailer[matched] != byte) {
      matched = matched >= 3 ? matched - 3 : 0;
    }
    if (kRtcTrailer[matched] == byte) {
      ++matched;
    }
    if (matched == kRtcTrailer.size()) {
      matched = 0;
      const std::uint64_t end = splitter.consumed + i + 1;
      if (splitter.pages.size() == kMaxPages) {
        splitter.too_many_pages = true;
        break;
      }
      splitter.pages.push_back({splitter.page_start, end - splitter.page_start});
      splitter.page_start = end;
    }
  }
  splitter.matched = matched;
  splitter.consumed += block.size();
}

std::uint64_t page_split_trailing(const PageSplitter& splitter) {
  return splitter.consumed - splitter.page_start;
}

PageSplitter split_pages(std::span<const std::uint8_t> body) {
  PageSplitter splitter;
  page_split_feed(splitter, body);
  return splitter;
}

}  // namespace quilo
