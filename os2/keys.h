#pragma once
/// The operator's keyboard, through the keyboard stand-ins (platform/keyboard.h).
///
/// Key codes: an ordinary key gives its character code (ESC is 27); an extended key, delivered
/// as code 0 or 0xE0 with a scan code, gives the scan code times 256.

#include <cstdint>

namespace quilo2 {

inline constexpr std::uint16_t kKeyEsc = 27;

/// The next key, without echo; waits for one. 0 when there is no keyboard.
[[nodiscard]] std::uint16_t key_read();

/// Reads every key waiting; true when ESC was among them (the keys after it are discarded too).
/// Never waits.
[[nodiscard]] bool key_esc_pressed();

}  // namespace quilo2
