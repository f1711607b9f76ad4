#pragma once
/// Stand-ins for the OS/2 keyboard calls KbdPeek and KbdCharIn, over the console keyboard
/// (hostline/console_keyboard.h: the controlling terminal, or no keys at all without one).
/// An extended key (function or cursor key) comes as character code 0 with its scan code.

#include <cstdint>
#include <memory>

#include "console_keyboard.h"

namespace os2 {

struct KeyInfo {
  std::uint8_t char_code = 0;
  std::uint8_t scan_code = 0;
};

/// True with *key filled when a key is waiting; the key stays waiting. Never waits.
[[nodiscard]] bool KbdPeek(KeyInfo* key);

/// Takes the next key into *key; with wait, waits for one. Returns 0, or kErrorNoKey when no
/// key was waiting (without wait) or there is no keyboard.
inline constexpr std::uint16_t kErrorNoKey = 1;
[[nodiscard]] std::uint16_t KbdCharIn(KeyInfo* key, bool wait);

/// Opens the console keyboard now (raw mode from here on), unless one is installed already.
void kbd_open_console();

/// Installs keyboard for the calls above (tests); it replaces any open one.
void set_keyboard(std::unique_ptr<hostline::ConsoleKeyboard> keyboard);

}  // namespace os2
