#pragma once
/// Our FOSSIL driver on the host: the functions of the serial driver interface (software
/// interrupt 14h) that the serial kit calls, for the ports COM1..COM4 (port numbers 0..3), each
/// driving one host line: the device path or rfc2217://HOST:PORT in QUILO_COM1..QUILO_COM4, by
/// default /dev/ttyS0../dev/ttyS3. Like a resident driver it exists once in the process
/// (fossil()); a test may install another one, with its own way of opening lines.
///
/// Received bytes are taken from the host line into the driver's receive buffer. The carrier it
/// reports is the one the line showed when those bytes were taken, until the program has taken
/// them all: a carrier drop is never seen ahead of the page data that came before it.
///
/// Nothing prints; a port that could not be opened or set keeps the host's reason (host_error).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "line.h"

namespace quilo::dos {

inline constexpr int kFossilPorts = 4;
/// Function 04h answers this when the driver has taken the port.
inline constexpr std::uint16_t kFossilSignature = 0x1954;
inline constexpr std::size_t kFossilInfoSize = 19;
inline constexpr std::size_t kFossilReceiveBuffer = 8192;

// Function 03h, AH: line status.
inline constexpr std::uint8_t kFossilDataReady = 0x01;
inline constexpr std::uint8_t kFossilOutputRoom = 0x20;
inline constexpr std::uint8_t kFossilOutputEmpty = 0x40;
// Function 03h, AL: modem status (DCD 0x80, RI 0x40, DSR 0x20, CTS 0x10), as the line gives it.
inline constexpr std::uint8_t kFossilCarrier = 0x80;

// Function 0Fh, AL: flow control.
inline constexpr std::uint8_t kFossilFlowXonXoffTransmit = 0x01;
inline constexpr std::uint8_t kFossilFlowRtsCts = 0x02;
inline constexpr std::uint8_t kFossilFlowXonXoffReceive = 0x08;

/// Function 00h parameter byte: bit rate code in bits 7-5, parity 4-3, stop bits 2, length 1-0.
[[nodiscard]] std::uint8_t fossil_line_parameters(std::uint8_t rate_code, bool parity_none,
                                                  bool one_stop_bit, int data_bits);
/// The bit rate code of function 00h for bits_per_second; -1 for a rate it does not offer
/// (it offers 300, 600, 1200, 2400, 4800, 9600, 19200, 38400).
[[nodiscard]] int fossil_rate_code(long bits_per_second);

/// The host line of a COM port: QUILO_COMn, or /dev/ttyS(n-1) when it is not set.
[[nodiscard]] std::string com_line_name(int port);

using LineOpener = std::function<hostline::OpenResult(const std::string& name)>;

class FossilDriver {
 public:
  explicit FossilDriver(LineOpener opener = hostline::open_line);
  ~FossilDriver();
  FossilDriver(const FossilDriver&) = delete;
  FossilDriver& operator=(const FossilDriver&) = delete;

  /// 04h: initialises the port (raises DTR); kFossilSignature when it is ready, 0 when not.
  [[nodiscard]] std::uint16_t init(int port);
  /// 05h: releases the port.
  void deinit(int port);
  /// 00h: sets rate and format. The host lines take 8N1 only; false when the line refused.
  [[nodiscard]] bool set_line(int port, std::uint8_t parameters);
  /// 01h: sends a byte, waiting (at most 2 s) for room; returns the status word of 03h.
  std::uint16_t send_wait(int port, std::uint8_t byte);
  /// 0Bh: sends a byte when there is room; 1 when it was taken, 0 when not.
  std::uint16_t send_no_wait(int port, std::uint8_t byte);
  /// 02h: the next received byte. The stand-in never waits: -1 when none is waiting.
  [[nodiscard]] int receive(int port);
  /// 18h: copies at most max received bytes, in arrival order; returns how many.
  [[nodiscard]] std::size_t read_block(int port, std::uint8_t* buffer, std::size_t max);
  /// 03h: AH line status, AL modem status.
  [[nodiscard]] std::uint16_t status(int port);
  /// Parts of 03h, each without asking the line for the others: AL, AH bit 0, AH bit 6.
  [[nodiscard]] std::uint8_t modem_status(int port);
  [[nodiscard]] bool data_ready(int port);
  [[nodiscard]] bool output_empty(int port);
  /// 06h: raises or lowers DTR.
  void set_dtr(int port, bool on);
  /// 0Fh: flow control, AL bits as above.
  void set_flow_control(int port, std::uint8_t flags);
  /// 1Bh: copies at most size bytes of the 19-byte information block; returns how many.
  std::uint16_t driver_info(int port, std::uint8_t* buffer, std::uint16_t size);
  /// The zero-terminated text that a far pointer of the information block points to; nullptr
  /// when it points nowhere we know.
  [[nodiscard]] const char* far_text(std::uint32_t far_pointer) const;

  /// Host addition: waits at most timeout_ms, in poll, until a received byte is waiting or the
  /// modem state changed; true when a byte is waiting.
  bool wait_received(int port, int timeout_ms);
  /// Why the last init or set_line of the port failed ("open /dev/ttyS0: No such file...").
  [[nodiscard]] const std::string& host_error(int port) const;

 private:
  struct Port;
  Port* open_port(int port) const;
  void fill(Port& p);

  LineOpener opener_;
  std::unique_ptr<Port> ports_[kFossilPorts];
};

/// The driver of this process.
[[nodiscard]] FossilDriver& fossil();
/// Installs another driver (a test's); nullptr puts the process's own back.
void install_fossil(FossilDriver* driver);

}  // namespace quilo::dos
