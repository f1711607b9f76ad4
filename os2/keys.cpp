/*
 * Packs keyboard records into 16-bit codes and drains waiting keys to look for ESC.
 */
#include "keys.h"

#include "platform/keyboard.h"

namespace quilo2 {

std::uint16_t key_read() {
  os2::KeyInfo key;
  if (os2::KbdCharIn(&key, true) != 0) return 0;
  if (key.char_code == 0 || key.char_code == 0xE0) {
    // Scan code 27 becomes 0x1B00, which cannot equal ESC's 27.
    return static_cast<std::uint16_t>(key.scan_code << 8);
  }
  return key.char_code;
}

bool key_esc_pressed() {
  os2::KeyInfo key;
  while (os2::KbdPeek(&key)) {
    if (key_read() == kKeyEsc) {
      while (os2::KbdPeek(&key)) (void)key_read();
      return true;
    }
  }
  return false;
}

}  // namespace quilo2
