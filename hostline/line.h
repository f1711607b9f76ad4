#pragma once
/// The host serial line: one small interface over a local tty (termios) or a network serial port
/// (RFC 2217, Telnet COM-PORT-OPTION), the only place in the system that talks to a real line.
///
/// Results, not exceptions; nothing prints; every wait is bounded by the caller's time-out and
/// waits in poll(), never in a busy loop. A Line is used from one thread.
///
/// Modem status byte, in the 16550 UART's modem status register layout:
///   0x80 DCD (carrier)  0x40 RI (ring)  0x20 DSR  0x10 CTS; the low bits are 0.
///
/// Stream order: a modem state change that the peer reports between two data bytes takes effect
/// when the reader has taken the bytes before it. read_waiting() never returns bytes from beyond
/// a state change that modem_status() does not show yet.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace hostline {

inline constexpr std::uint8_t kModemDcd = 0x80;
inline constexpr std::uint8_t kModemRi = 0x40;
inline constexpr std::uint8_t kModemDsr = 0x20;
inline constexpr std::uint8_t kModemCts = 0x10;

/// What an operation reports: ok, or the errno-style code with a short text of what failed.
struct [[nodiscard]] LineStatus {
  int error = 0;        // 0 on success; an errno value otherwise (ETIMEDOUT, ECONNRESET, ...)
  std::string detail;   // "tcsetattr /dev/ttyS0: Input/output error"; empty on success
  explicit operator bool() const { return error == 0; }
  static LineStatus ok() { return {}; }
};

enum class WaitResult { kReadable, kTimeout, kError };

class Line {
 public:
  virtual ~Line() = default;

  /// Descriptor for poll() by callers that wait on several things; readable does not imply data.
  virtual int native_handle() const = 0;
  /// A short name for messages: the device path or "rfc2217://host:port".
  virtual std::string description() const = 0;

  /// Decoded data bytes that read_waiting() can return now without waiting.
  virtual std::size_t bytes_waiting() = 0;
  /// Copies at most max waiting bytes into buf and returns how many; never waits; 0 when none.
  virtual std::size_t read_waiting(std::uint8_t* buf, std::size_t max) = 0;
  /// Waits at most timeout_ms until data is waiting, the modem state changed, or the line closed.
  virtual WaitResult wait_readable(int timeout_ms) = 0;

  /// Writes all n bytes, waiting at most timeout_ms for room; reports how many went out.
  virtual LineStatus write(const std::uint8_t* data, std::size_t n, int timeout_ms,
                           std::size_t* written) = 0;
  /// Bytes still in the transmit queue (0 where the line cannot tell).
  virtual std::size_t tx_queued() = 0;
  /// Size of the transmit queue as the line reports it (a nominal figure where it has none).
  virtual std::size_t tx_queue_size() const = 0;

  /// Modem status byte (layout above). A closed or reset line reads as carrier lost.
  virtual std::uint8_t modem_status() = 0;

  virtual LineStatus set_dtr(bool on) = 0;
  virtual LineStatus set_rts_cts(bool on) = 0;
  virtual LineStatus set_xon_xoff_off() = 0;
  /// Sets the bit rate and 8 data bits, no parity, 1 stop bit.
  virtual LineStatus set_speed_8n1(long bits_per_second) = 0;
  virtual LineStatus flush_input() = 0;
  virtual LineStatus flush_output() = 0;
  /// Lets a transmitter held by XOFF run again.
  virtual LineStatus resume_output() = 0;
};

struct OpenResult {
  std::unique_ptr<Line> line;  // null on failure
  LineStatus status;
};

/// Opens "rfc2217://HOST:PORT" as a network port, anything else as a tty device path.
[[nodiscard]] OpenResult open_line(const std::string& name);

/// Takes over a descriptor handed in by a parent: a tty is driven with termios, a connected
/// stream socket as an RFC 2217 port. The descriptor stays open when the Line is destroyed; with
/// restore_settings a tty gets back the termios settings it had.
[[nodiscard]] OpenResult adopt_line_fd(int fd, bool restore_settings);

}  // namespace hostline
