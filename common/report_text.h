#pragma once
/// Small text routines used to take the modem's report lines apart.

#include <string>
#include <string_view>

namespace quilo {

/// Cuts every trailing character that is not above blank, taken as a signed 8-bit value: blanks,
/// control codes and codes 128..255 all go.
void trim_right(std::string& text);

/// Removes leading blanks (code 32 only; a tab stays).
void trim_left(std::string& text);

/// Removes every character with a code of 32 or less from both ends (quilo's trim).
void trim_controls(std::string& text);

/// The character after the first occurrence of c, or '\0' when c does not occur or is last. The
/// text ends at its first zero byte, as a C string would; c = '\0' gives '\0'.
[[nodiscard]] char char_after(std::string_view text, char c);

}  // namespace quilo
