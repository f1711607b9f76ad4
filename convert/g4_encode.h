#pragma once
/// Encodes a decoded page as CCITT Group 4 (T.6) with libtiff's codec, for embedding in PDF.

#include <cstdint>
#include <vector>

#include "page_decode.h"
#include "status.h"

namespace quilo {

/// The T.6 data of `image` (at least one row: a page without rows becomes one white row), bits
/// most significant first, black runs for 1 bits, without EOFB. `rows` gets the encoded row count.
[[nodiscard]] Status encode_g4(const PageImage& image, std::vector<std::uint8_t>& out,
                               std::uint32_t& rows);

}  // namespace quilo
