/*
 * Copies text byte by byte for display, putting three UTF-8 bytes in place of each mark on a
 * terminal; other bytes pass unchanged, even those that are not valid UTF-8.
 */
#include "console_text.h"

namespace quilo {

std::string console_text(std::string_view text, bool is_terminal) {
  if (!is_terminal) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == kMilestoneMark) {
      out += "\xE2\x96\xA0";  // U+25A0 in UTF-8
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace quilo
