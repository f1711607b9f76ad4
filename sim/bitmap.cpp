/*
 * Copies the image into a wider, zero-filled Bitmap; a width no larger than its own returns it
 * unchanged.
 */
#include "bitmap.h"

namespace quilo::sim {

Bitmap pad_right(const Bitmap& image, int new_width) {
  if (new_width <= image.width) return image;
  Bitmap out(new_width, image.height);
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) out.set(x, y, image.at(x, y));
  }
  return out;
}

}  // namespace quilo::sim
