#pragma once
/// The RTC trailer that ends every page, and the window of the last nine bytes received.
///
/// RTC (T.4 section 4.1.4) is six consecutive EOL codes (000000000001). With bits taken least
/// significant first and the first EOL on a byte boundary, every three bytes hold two EOLs:
/// 00 08 80 00 08 80 00 08 80.

#include <array>
#include <cstddef>
#include <cstdint>

namespace quilo {

using TrailerWindow = std::array<std::uint8_t, 9>;

inline constexpr TrailerWindow kRtcTrailer = {0x00, 0x08, 0x80, 0x00, 0x08, 0x80, 0x00, 0x08, 0x80};

/// quilo fills the window once, when the receiver object is built.
inline constexpr TrailerWindow kDosTrailerFill = {'0', '1', '2', '3', '4', '5', '6', '7', '8'};
/// quilo2 refills the window at the start of the page loop and after every page end.
inline constexpr TrailerWindow kOs2TrailerFill = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};

/// After a block of n bytes: n >= 9 takes the block's last nine bytes; 1..8 shifts the window n
/// places towards its start and appends the block; 0 leaves it as it is (block may then be null).
void update_trailer_window(TrailerWindow& window, const std::uint8_t* block, std::size_t n);

/// True when the window equals the RTC trailer byte for byte.
[[nodiscard]] bool is_rtc_trailer(const TrailerWindow& window);

}  // namespace quilo
