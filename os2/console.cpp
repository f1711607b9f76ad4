/*
 * Formats text in two passes, measuring and then filling, and writes it unbuffered to standard
 * error after conversion for a terminal or a file.
 */
#include "console.h"

#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>

#include "console_text.h"

namespace quilo2 {

std::string format_text(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  // The measuring pass uses up args, so the second pass needs its own copy.
  va_copy(again, args);
  const int n = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string out;
  if (n > 0) {
    // One extra place for the terminating zero, cut off again below.
    out.resize(static_cast<std::size_t>(n) + 1);
    std::vsnprintf(out.data(), out.size(), format, again);
    out.resize(static_cast<std::size_t>(n));
  }
  va_end(again);
  return out;
}

void console_write(std::string_view text) {
  static const bool is_terminal = ::isatty(STDERR_FILENO) == 1;
  const std::string shown = quilo::console_text(text, is_terminal);
  const char* p = shown.data();
  std::size_t left = shown.size();
  while (left > 0) {
    // A write may take only part of the text; the loop sends the rest.
    const ssize_t n = ::write(STDERR_FILENO, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

}  // namespace quilo2
