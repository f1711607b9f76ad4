#pragma once
/// The COM-handle layer: quilo2's use of the serial-port handle it inherits from the mailer.
///
/// One process-wide instance: the handle, a linear receive buffer of up to 8192 bytes (its size
/// from RBUF), a read index and a fill count. Bytes leave the COM driver's receive queue in
/// blocks, with one no-wait DosRead, and are handed on one at a time from the buffer; only when
/// every byte has been handed on do both indices go back to 0. The layer never changes bit rate,
/// line format or hardware handshake, never sends a break and never closes the handle.
/// Nothing here prints; every call reports through its result. Single-threaded.

#include <cstdint>

namespace quilo2 {

inline constexpr std::uint16_t kNoComHandle = 0xFFFF;
inline constexpr std::uint16_t kReceiveBufferMax = 8192;

/// Stores the handle from the command line (kNoComHandle for none). Before com_init.
void com_set_handle(std::uint16_t handle);
/// The stored handle, kNoComHandle once released.
[[nodiscard]] std::uint16_t com_handle();

/// Sizes the receive buffer (RBUF), switches off XON/XOFF and character replacement, sets
/// no-wait reads and 10-second timeouts, and sends one carriage return. Returns the number of
/// bytes that final write sent: 1, or 0 when it failed.
std::uint16_t com_init();
/// True while the modem's carrier detect is on; false without a handle or when the query fails.
[[nodiscard]] bool com_carrier();
/// Sends one byte, waiting (1 ms at a time) for room while carrier holds. 0, or the OS/2 error.
std::uint16_t com_put_byte(std::uint8_t byte);
/// The next received byte (0..255) without taking it, or -1 when none is waiting.
[[nodiscard]] int com_peek_byte();
/// The next received byte (0..255), taken, or -1 when none is waiting.
[[nodiscard]] int com_get_byte();
/// Takes up to max received bytes into dst, as that many com_get_byte calls would (refilling
/// only when the buffer is empty), and returns how many; 0 when none is waiting.
[[nodiscard]] std::uint16_t com_get_bytes(std::uint8_t* dst, std::uint16_t max);
/// Lowers or raises DTR through the DCB; true when the DCB was written.
bool com_drop_dtr();
bool com_raise_dtr();
/// Discards the driver's transmit queue and restarts a held transmitter.
void com_flush_output();
/// Empties the receive buffer and, with a handle, the driver's receive queue.
void com_flush_input();
/// Waits while carrier holds until the transmit queue is empty, flushes both ways and forgets
/// the handle (not closing it). Always true.
bool com_release();

/// Host addition: waits at most timeout_ms until a byte may be waiting; returns at once when
/// the receive buffer holds one. False when the handle cannot be waited on (then it did not wait).
bool com_wait_input(std::uint32_t timeout_ms);

// ---- inside the layer; public for its tests -------------------------------------------------

/// Moves what the driver holds into the receive buffer: 1 when bytes came, -1 otherwise.
int com_refill();
/// Bytes held and not yet handed on; when none, the bytes waiting in the driver (0 on failure).
[[nodiscard]] std::uint16_t com_rx_count();
/// True when the driver's receive queue holds more than the receive mark.
[[nodiscard]] bool com_rx_half_full();
/// True when the transmit queue is empty or cannot be queried.
[[nodiscard]] bool com_tx_idle();
void com_resume_transmit();
/// The DCB of the handle (11 bytes) into dcb; true on success.
bool com_get_dcb(std::uint8_t* dcb);
bool com_set_dcb(const std::uint8_t* dcb);
/// Switches off XON/XOFF both ways (when the DCB can be read) and restarts the transmitter.
void com_flow_off();

/// Buffer size and receive mark in use (0 before com_init).
[[nodiscard]] std::uint16_t com_buffer_size();
[[nodiscard]] std::uint16_t com_receive_mark();
/// Back to the state before com_init, with no handle (tests).
void com_reset();

}  // namespace quilo2
