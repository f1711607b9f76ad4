#pragma once
/// The RFC 2217 backend of Line: a network serial port, Telnet with COM-PORT-OPTION over TCP.
///
/// Opening asks for TRANSMIT-BINARY both ways and COM-PORT-OPTION, sends SET-MODEMSTATE-MASK
/// 0xFF, polls the modem state and waits for the server's first NOTIFY-MODEMSTATE; only then is
/// the line open (a DONT COM-PORT-OPTION fails it). The first state holds from the start of the
/// stream. Telnet options other than these are refused.
///
/// Received data and modem state changes are kept in stream order: bytes_waiting() and
/// read_waiting() stop at the next state change, which shows in modem_status() once the bytes
/// before it have been read. The end of the connection (closed or reset) is such a change, to a
/// modem status of 0 (no carrier). Received data is buffered up to kMaxBufferedRx bytes; beyond
/// that it is left in the socket, so TCP flow control holds the server back.
///
/// Control calls send their COM-PORT-OPTION command and do not wait for the server's answer.
/// set_xon_xoff_off asks the server for its flow-control setting and switches flow control off
/// only if the answer is XON/XOFF, so that RTS/CTS set by someone else stays.

#include <memory>
#include <string>

#include "line.h"

namespace hostline {

inline constexpr std::size_t kMaxBufferedRx = 1 << 20;

struct Rfc2217Options {
  /// Bound on connecting plus negotiating, up to the first NOTIFY-MODEMSTATE.
  int open_timeout_ms = 5000;
  /// Bound on sending a control command.
  int command_timeout_ms = 2000;
};

/// Connects to host:port and negotiates.
[[nodiscard]] OpenResult open_rfc2217_line(const std::string& host, int port,
                                           const Rfc2217Options& options = {});

/// Negotiates over an already connected stream socket. With owns_fd the socket is closed when
/// the line is destroyed; otherwise it stays open and gets its file status flags back.
[[nodiscard]] OpenResult adopt_rfc2217_socket(int fd, bool owns_fd, std::string name,
                                              const Rfc2217Options& options = {});

}  // namespace hostline
