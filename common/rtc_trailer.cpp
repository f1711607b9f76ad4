/*
 * Keeps the last nine bytes received across blocks of any size, so that a trailer split over
 * several reads is still found.
 */
#include "rtc_trailer.h"

#include <algorithm>

namespace quilo {

void update_trailer_window(TrailerWindow& window, const std::uint8_t* block, std::size_t n) {
  const std::size_t size = window.size();
  if (n == 0 || block == nullptr) return;
  if (n >= size) {
    std::copy(block + (n - size), block + n, window.begin());
    return;
  }
  // The shift must come first: with n = 2, bytes 2..8 move to 0..6 and the block then fills 7 and
  // 8.
  std::copy(window.begin() + static_cast<std::ptrdiff_t>(n), window.end(), window.begin());
  std::copy(block, block + n, window.end() - static_cast<std::ptrdiff_t>(n));
}

bool is_rtc_trailer(const TrailerWindow& window) { return window == kRtcTrailer; }

}  // namespace quilo
