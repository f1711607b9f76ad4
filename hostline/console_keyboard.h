#pragma once
/// The operator's keyboard: the process's controlling terminal, put in raw non-blocking mode
/// while open and restored when closed, at exit, and on every signal that ends the process by
/// default (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGALRM, SIGUSR1/2, SIGABRT, SIGSEGV, ...: the
/// handler restores the terminal, then re-raises the signal with its default action).
/// Without a controlling terminal there is no keyboard: no key is ever waiting.
///
/// Key codes: an ordinary key gives its character code (ESC is 27). A function or cursor key,
/// which a terminal sends as an escape sequence (ESC [ A, ESC O P, ...), gives a PC scan code
/// times 256 (cursor up 0x4800, F1 0x3B00, ...); an unknown sequence gives 0. A lone ESC is ESC
/// only when no further byte of a sequence follows within a short moment.

#include <cstddef>
#include <memory>

namespace hostline {

class ConsoleKeyboard {
 public:
  virtual ~ConsoleKeyboard() = default;
  /// True when a key is waiting; never waits.
  virtual bool key_waiting() = 0;
  /// The next key; waits for one. -1 when there is no keyboard or it was closed.
  virtual int read_key() = 0;
};

/// Opens the controlling terminal (/dev/tty). Returns a keyboard with no keys when there is none.
[[nodiscard]] std::unique_ptr<ConsoleKeyboard> open_console_keyboard();

}  // namespace hostline

namespace hostline {

/// One step of turning terminal input bytes into key codes (pure; the keyboard's own decoder).
struct KeyDecode {
  int key = 0;          // the key code, as read_key() gives it
  std::size_t used = 0; // bytes taken; 0 when the bytes begin a sequence that is not complete yet
};

/// Decodes the first key of bytes[0..n) (n >= 1). With more_may_follow, an incomplete escape
/// sequence (a lone ESC included) is left waiting (used 0); without it, a lone ESC is ESC and an
/// incomplete sequence is an unknown key (0) that takes all its bytes.
[[nodiscard]] KeyDecode decode_key(const unsigned char* bytes, std::size_t n, bool more_may_follow);

}  // namespace hostline
