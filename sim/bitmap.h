#pragma once
/// A bilevel image in memory: one byte per pixel, row by row, 1 for black and 0 for white.

#include <cstdint>
#include <vector>

namespace quilo::sim {

struct Bitmap {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;  // width * height bytes, 0 or 1

  Bitmap() = default;
  Bitmap(int w, int h) : width(w), height(h), pixels(static_cast<std::size_t>(w) * h, 0) {}

  [[nodiscard]] std::uint8_t at(int x, int y) const {
    return pixels[static_cast<std::size_t>(y) * width + x];
  }
  void set(int x, int y, std::uint8_t v = 1) {
    if (x >= 0 && y >= 0 && x < width && y < height) {
      pixels[static_cast<std::size_t>(y) * width + x] = v;
    }
  }
  bool operator==(const Bitmap&) const = default;
};

/// The image widened with white columns on the right to new_width (at least its width).
[[nodiscard]] Bitmap pad_right(const Bitmap& image, int new_width);

}  // namespace quilo::sim
