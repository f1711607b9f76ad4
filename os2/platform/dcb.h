#pragma once
/// The COM driver's 11-byte device control block (DCB), as category 1 functions 0x73 (query) and
/// 0x53 (set) pass it, and what each bit does on the host line behind a COM handle.
///
///   byte 0-1  write timeout, hundredths of a second (little-endian)
///   byte 2-3  read timeout, hundredths of a second
///   byte 4    handshake: bit 0 DTR control mode, low bit
///   byte 5    flow/replace: bit 0 automatic transmit XON/XOFF, bit 1 automatic receive
///             XON/XOFF, bit 2 error replacement character, bit 3 null stripping, bit 4 break
///             replacement character, bits 5-7 receive flow-control and RTS control mode
///   byte 6    timeout: bit 0 infinite write timeout, bits 1-2 read timeout processing
///             (01 normal, 10 wait for something, 11 no wait)
///   byte 7-10 error replacement, break replacement, XON and XOFF characters
///
/// Mapping onto the host line (hostline::Line):
///   handshake bit 0      DTR on (1) or off (0): set_dtr() whenever the bit changes.
///   flow bits 0-1        both clear: set_xon_xoff_off(), once per handle. The host line has no
///                        way to switch XON/XOFF on, so setting them is kept in the DCB only.
///   flow bits 2-4        kept in the DCB only: the host line is always transparent (no
///                        replacement characters, no null stripping).
///   flow bits 5-7        kept in the DCB only: the hardware handshake stays as the parent set it.
///   timeout bit 0        DosWrite waits for room as long as it takes (bounded by carrier loss in
///                        the line) instead of for the write timeout.
///   timeout bits 1-2     11: DosRead returns at once with what is waiting; otherwise it waits up
///                        to the read timeout for a first byte.
///   write/read timeout   the bounds of DosWrite and DosRead, in hundredths.
///   bytes 7-10           kept in the DCB only.
/// A freshly adopted handle reports DTR on, no XON/XOFF, normal read timeout processing and
/// timeouts of 60 seconds.

#include <array>
#include <cstddef>
#include <cstdint>

namespace os2 {

inline constexpr std::size_t kDcbSize = 11;

inline constexpr std::uint8_t kDcbHandshakeDtr = 0x01;
inline constexpr std::uint8_t kDcbFlowTxXonXoff = 0x01;
inline constexpr std::uint8_t kDcbFlowRxXonXoff = 0x02;
inline constexpr std::uint8_t kDcbFlowErrorChar = 0x04;
inline constexpr std::uint8_t kDcbFlowNullStrip = 0x08;
inline constexpr std::uint8_t kDcbFlowBreakChar = 0x10;
inline constexpr std::uint8_t kDcbTimeoutInfiniteWrite = 0x01;
inline constexpr std::uint8_t kDcbReadTimeoutMask = 0x06;
inline constexpr std::uint8_t kDcbReadNormal = 0x02;
inline constexpr std::uint8_t kDcbReadWaitSomething = 0x04;
inline constexpr std::uint8_t kDcbReadNoWait = 0x06;

struct Dcb {
  std::uint16_t write_timeout = 0;
  std::uint16_t read_timeout = 0;
  std::uint8_t handshake = 0;
  std::uint8_t flow_replace = 0;
  std::uint8_t timeout = 0;
  std::uint8_t error_char = 0;
  std::uint8_t break_char = 0;
  std::uint8_t xon_char = 0;
  std::uint8_t xoff_char = 0;
};

using DcbBytes = std::array<std::uint8_t, kDcbSize>;

[[nodiscard]] DcbBytes encode_dcb(const Dcb& dcb);
[[nodiscard]] Dcb decode_dcb(const DcbBytes& bytes);

}  // namespace os2
