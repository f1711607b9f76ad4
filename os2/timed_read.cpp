#include "timed_read.h"

#include <algorithm>
#include <cstring>

#include "com.h"
#include "deadline.h"
#include "platform/doscalls.h"

namespace quilo2 {
namespace {

// One empty poll's wait: in poll() for the time left, or 1 ms after a wait that brought nothing.
// "Nothing" is judged by whether a byte can be taken, not by the line's count of waiting bytes:
// a line whose count and read disagree would otherwise wake at once again and again.
void wait_for_input(std::int32_t deadline, bool& woke_empty) {
  if (!woke_empty) {
    const std::int32_t left_ms = std::max<std::int32_t>(deadline_left(deadline) * 10, 1);
    if (com_wait_input(static_cast<std::uint32_t>(left_ms))) {
      woke_empty = com_peek_byte() < 0;
      return;
    }
  }
  os2::DosSleep(1);
  woke_empty = false;
}

}  // namespace

std::uint16_t com_read_timed(std::uint8_t* buffer, std::int16_t count, std::uint16_t seconds) {
  const std::int32_t deadline = deadline_after(static_cast<std::uint16_t>(seconds * 100u));
  std::uint16_t stored = 0;
  bool woke_empty = false;
  do {
    if (com_peek_byte() < 0) {
      wait_for_input(deadline, woke_empty);
    } else {
      // The bytes already held are taken in one go: copying them takes far less than the
      // hundredth of a second the clock resolves, so the deadline test after them cuts a steady
      // stream exactly where a test after every byte would.
      const int wanted = std::max(count - static_cast<int>(stored), 1);
      stored = static_cast<std::uint16_t>(
          stored + com_get_bytes(buffer + stored, static_cast<std::uint16_t>(wanted)));
    }
  } while (static_cast<int>(stored) < count && !deadline_passed(deadline));
  return stored;
}

int com_read_until(std::span<std::uint8_t> buffer, std::int16_t count, std::int32_t seconds,
                   const char* text) {
  if (buffer.empty()) return -1;
  const auto secs = static_cast<std::uint16_t>(seconds & 0xFFFF);
  // Bytes one read may store at held, leaving room for the terminator; 0 when none fit.
  auto fitting = [&](std::size_t held) -> std::int16_t {
    const std::size_t room = buffer.size() - held - 1;
    if (room == 0) return 0;
    const std::size_t wanted = static_cast<std::size_t>(std::max<std::int16_t>(count, 1));
    return static_cast<std::int16_t>(std::min(wanted, std::min<std::size_t>(room, 0x7FFF)));
  };
  buffer[0] = 0;
  if (text == nullptr) {
    const std::int16_t n_max = fitting(0);
    if (n_max == 0) return 0;
    const std::uint16_t n = com_read_timed(buffer.data(), std::min(count, n_max), secs);
    if (n == 0) return 0;
    buffer[n] = 0;
    return n;
  }
  const std::int32_t deadline = deadline_after(static_cast<std::uint16_t>(secs * 100u));
  std::size_t held = 0;
  const char* held_text = reinterpret_cast<const char*>(buffer.data());
  do {
    const std::int16_t n_max = fitting(held);
    if (n_max == 0) break;
    const std::uint16_t n = com_read_timed(buffer.data() + held, std::min(count, n_max), secs);
    if (n > 0) {
      held += n;
      buffer[held] = 0;
    }
  } while (std::strstr(held_text, text) == nullptr && held < kReadUntilLimit &&
           !deadline_passed(deadline));
  if (deadline_passed(deadline) && held == 0) return -1;
  return static_cast<int>(held);
}

}  // namespace quilo2
