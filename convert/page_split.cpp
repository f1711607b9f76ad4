#include "page_split.h"

#include <algorithm>

namespace quilo {

void page_split_feed(PageSplitter& splitter, std::span<const std::uint8_t> block) {
  if (splitter.too_many_pages) {
    splitter.consumed += block.size();
    return;
  }
  TrailerWindow& window = splitter.window;
  for (std::size_t i = 0; i < block.size(); ++i) {
    std::copy(window.begin() + 1, window.end(), window.begin());
    window.back() = block[i];
    ++splitter.consumed;
    if (splitter.filled < window.size()) {
      ++splitter.filled;
    }
    if (splitter.filled == window.size() && window == kRtcTrailer) {
      if (splitter.pages.size() == kMaxPages) {
        splitter.too_many_pages = true;
        splitter.consumed += block.size() - i - 1;
        return;
      }
      splitter.pages.push_back({splitter.page_start, splitter.consumed - splitter.page_start});
      splitter.page_start = splitter.consumed;
      splitter.filled = 0;
    }
  }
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
