/*
 * Trims report lines in place and looks up the character that follows a given letter.
 */
#include "report_text.h"

namespace quilo {

namespace {

// The cast settles the sign, which plain char leaves to the platform: 0xE9 becomes -23 and is cut.
bool above_blank_signed(char c) { return static_cast<signed char>(c) > ' '; }

// Unsigned here, so 0xE9 is 233 and stays.
bool is_control_or_blank(char c) { return static_cast<unsigned char>(c) <= ' '; }

}  // namespace

void trim_right(std::string& text) {
  std::size_t end = text.size();
  while (end > 0 && !above_blank_signed(text[end - 1])) --end;
  text.resize(end);
}

void trim_left(std::string& text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) {
    text.clear();
  } else {
    text.erase(0, first);
  }
}

void trim_controls(std::string& text) {
  std::size_t end = text.size();
  while (end > 0 && is_control_or_blank(text[end - 1])) --end;
  std::size_t begin = 0;
  while (begin < end && is_control_or_blank(text[begin])) ++begin;
  text = text.substr(begin, end - begin);
}

char char_after(std::string_view text, char c) {
  // Without a zero byte find returns npos, and substr then keeps the whole text.
  text = text.substr(0, text.find('\0'));
  const std::size_t at = text.find(c);
  if (c == '\0' || at == std::string_view::npos || at + 1 >= text.size()) return '\0';
  return text[at + 1];
}

}  // namespace quilo
