#pragma once
/// The image data of a fax page's PNG: its zlib stream, made here rather than by zlib's deflate.
///
/// Each PNG row is filter type 0 followed by the page row with its bits inverted (PNG gray 0 is
/// black; our bit 1 is black). Fax pages repeat themselves: white rows follow white rows, and a
/// normal resolution page shown at its true aspect holds every row twice. A general deflate
/// implementation searches for such repeats byte by byte through a 32 KiB window and checksums
/// every byte of every copy; here a row equal to the one before becomes one back reference to it,
/// its checksum is carried over, and only rows that differ are looked at byte by byte (runs of a
/// byte, and spans equal to the row above). The stream is one deflate block with the fixed
/// Huffman codes, which any inflater reads.

#include <cstdint>
#include <vector>

#include "page_decode.h"

namespace quilo {

/// Replaces `out` with the zlib stream of `image`'s PNG rows, each twice when `double_rows`.
/// A page without rows becomes one white row (two when doubled).
void png_image_data(const PageImage& image, bool double_rows, std::vector<std::uint8_t>& out);

}  // namespace quilo
