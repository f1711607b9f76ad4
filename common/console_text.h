#pragma once
/// Console text for display: the milestone mark 0xFE is one byte in the fax receivers' own
/// character set; a UTF-8 terminal shows it as the small filled square U+25A0 instead.

#include <string>
#include <string_view>

namespace quilo {

inline constexpr char kMilestoneMark = '\xFE';

/// The text with every byte 0xFE turned into the UTF-8 of U+25A0 when is_terminal; the text
/// unchanged otherwise (output to a file or pipe keeps the byte 0xFE).
[[nodiscard]] std::string console_text(std::string_view text, bool is_terminal);

}  // namespace quilo
