/*
 * Answers key peeks and reads from one process-wide console keyboard, which is opened by the first
 * call that needs it. A peek has to take the key out of the console, so the key is parked in
 * peeked and the next read hands it out first; keys thus keep their order.
 */
#include "keyboard.h"

#include <optional>

namespace os2 {
namespace {

struct KeyboardState {
  std::unique_ptr<hostline::ConsoleKeyboard> keyboard;
  std::optional<KeyInfo> peeked;  // a key taken from the console to answer KbdPeek
};

KeyboardState& state() {
  static KeyboardState s;
  return s;
}

hostline::ConsoleKeyboard& keyboard() {
  kbd_open_console();
  return *state().keyboard;
}

KeyInfo to_key_info(int code) {
  KeyInfo key;
  // 0x4800 gives scan code 0x48 and character 0; 27 gives character 27.
  if (code >= 0x100) {
    key.scan_code = static_cast<std::uint8_t>(code >> 8);
  } else {
    key.char_code = static_cast<std::uint8_t>(code);
  }
  return key;
}

}  // namespace

void kbd_open_console() {
  if (!state().keyboard) state().keyboard = hostline::open_console_keyboard();
}

void set_keyboard(std::unique_ptr<hostline::ConsoleKeyboard> kb) {
  state().keyboard = std::move(kb);
  // A key parked from the old keyboard must not reach callers of the new one.
  state().peeked.reset();
}

bool KbdPeek(KeyInfo* key) {
  KeyboardState& s = state();
  if (!s.peeked) {
    if (!keyboard().key_waiting()) return false;
    const int code = keyboard().read_key();
    if (code < 0) return false;
    s.peeked = to_key_info(code);
  }
  *key = *s.peeked;
  return true;
}

std::uint16_t KbdCharIn(KeyInfo* key, bool wait) {
  KeyboardState& s = state();
  if (s.peeked) {
    *key = *s.peeked;
    s.peeked.reset();
    return 0;
  }
  if (!wait && !keyboard().key_waiting()) return kErrorNoKey;
  const int code = keyboard().read_key();
  if (code < 0) return kErrorNoKey;
  *key = to_key_info(code);
  return 0;
}

}  // namespace os2
