#pragma once
/// The tty backend of Line: a local serial device or pseudo-terminal, driven with termios.
///
/// The line runs raw (no translation of any byte, no echo, no signals, no XON/XOFF) and with
/// CLOCAL, so that neither open nor I/O waits for carrier; carrier is read from the modem lines.
/// Bit rate, data bits, parity, stop bits and RTS/CTS stay as found until set_speed_8n1 or
/// set_rts_cts. A device opened by path gets HUPCL cleared, so closing it does not hang up.
///
/// A pseudo-terminal has no modem lines: it reports DSR and CTS on, carrier while its other end
/// is open (and, on a master side, until the bytes sent before the close are read), and takes
/// DTR changes as done with nothing to do.

#include <memory>
#include <string>

#include "line.h"

namespace hostline {

/// Nominal transmit queue size reported by a tty, which has no figure of its own.
inline constexpr std::size_t kTtyTxQueueSize = 4096;

/// Opens a tty device by path (non-blocking, not as controlling terminal) and makes it raw.
[[nodiscard]] OpenResult open_tty_line(const std::string& path);

/// Takes over an open tty descriptor: makes it raw and non-blocking. On destruction the
/// descriptor stays open and gets its file status flags back; with restore_settings also the
/// termios settings it had.
[[nodiscard]] OpenResult adopt_tty_fd(int fd, bool restore_settings);

}  // namespace hostline
