#pragma once
/// The built-in test page: A4 at 1728 pixels, with text in a small built-in font and a bar
/// chart, all drawn by code. Each page of a call shows its own number, so pages differ.

#include <string_view>

#include "bitmap.h"

namespace quilo::sim {

/// Page page_number of page_total: 1143 rows, or 2287 (each row twice, one white row more)
/// when fine.
[[nodiscard]] Bitmap draw_test_page(int page_number, int page_total, bool fine);

/// Writes text in the 5x7 font, each font pixel a scale x scale square, top left at (x, y).
/// Lower case is drawn as upper case; characters without a glyph as blanks.
void draw_text(Bitmap& image, int x, int y, int scale, std::string_view text);

}  // namespace quilo::sim
