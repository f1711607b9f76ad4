#pragma once
/// Writes one fax page as a PNG: 1 bit per pixel grayscale with its resolution in pHYs.

#include <cstdint>

#include "page_decode.h"
#include "status.h"

namespace quilo {

struct PngPage {
  const PageImage* image = nullptr;
  double horizontal_dpi = 204.0;
  double vertical_dpi = 98.0;
  bool double_rows = false;  // each row twice, and the vertical resolution doubled with it
};

/// Writes `page` to the open descriptor `fd` (which stays the caller's). `name` is for messages.
[[nodiscard]] Status write_png(int fd, const std::string& name, const PngPage& page);

/// Pixels per metre for a resolution in pixels per inch, as pHYs records it.
[[nodiscard]] std::uint32_t pixels_per_metre(double dpi);

}  // namespace quilo
