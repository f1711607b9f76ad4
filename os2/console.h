#pragma once
/// quilo2's console: every text goes to standard error at once, in one write. The mark 0xFE is
/// written as that byte, or shown as U+25A0 when standard error is a terminal.

#include <string>
#include <string_view>

namespace quilo2 {

/// printf-style formatting into a text of any length.
[[nodiscard]] std::string format_text(const char* format, ...) __attribute__((format(printf, 1, 2)));

/// Writes text to standard error. Failures are not reported (there is nowhere to report them).
void console_write(std::string_view text);

}  // namespace quilo2
