#pragma once
/// Timed reads on the COM-handle layer, measured on the clock of deadline.h.
///
/// While no byte is waiting they wait in poll() on the line for the time left (the host's
/// replacement for sleeping 1 ms between polls: the same bound, without waking a thousand times
/// a second). A wait that ends without a byte (a modem state change, a closed line) is followed
/// by a plain 1-ms sleep at the next empty poll, so nothing can spin.

#include <cstdint>
#include <span>

namespace quilo2 {

/// Takes bytes into buffer until count are stored or seconds have passed; the first pass always
/// runs (count 0 still takes a waiting byte), and the time is tested after every byte or block
/// of held bytes taken. Returns
/// the number stored; writes no terminator. buffer must hold max(count, 1) bytes.
[[nodiscard]] std::uint16_t com_read_timed(std::uint8_t* buffer, std::int16_t count,
                                           std::uint16_t seconds);

/// Without text: one com_read_timed, then a terminating zero; 0 when nothing came, else the
/// number of bytes. With text: reads of count bytes (each with the full seconds) until text
/// occurs in the zero-terminated buffer, 4095 bytes are held, or seconds (low 16 bits, one
/// deadline for the whole call) have passed; -1 when the time ran out with nothing held, else
/// the number of bytes held. A zero byte received ends the text searched. Never writes past
/// buffer: a read is cut to the room left, and the call ends when no room is left.
[[nodiscard]] int com_read_until(std::span<std::uint8_t> buffer, std::int16_t count,
                                 std::int32_t seconds, const char* text);

inline constexpr std::uint16_t kReadUntilLimit = 4095;

}  // namespace quilo2
