/*
 * Converts the DCB between its struct form and the 11-byte packet one byte at a time, so the
 * layout depends on neither struct padding nor host byte order.
 */
#include "dcb.h"

namespace os2 {

DcbBytes encode_dcb(const Dcb& dcb) {
  return {static_cast<std::uint8_t>(dcb.write_timeout & 0xFF),
          static_cast<std::uint8_t>(dcb.write_timeout >> 8),
          static_cast<std::uint8_t>(dcb.read_timeout & 0xFF),
          static_cast<std::uint8_t>(dcb.read_timeout >> 8),
          dcb.handshake,
          dcb.flow_replace,
          dcb.timeout,
          dcb.error_char,
          dcb.break_char,
          dcb.xon_char,
          dcb.xoff_char};
}

Dcb decode_dcb(const DcbBytes& b) {
  Dcb dcb;
  // Low byte first: 6000 is 0x1770, stored as 0x70, 0x17 and rebuilt as 0x70 | 0x1700.
  dcb.write_timeout = static_cast<std::uint16_t>(b[0] | (b[1] << 8));
  dcb.read_timeout = static_cast<std::uint16_t>(b[2] | (b[3] << 8));
  dcb.handshake = b[4];
  dcb.flow_replace = b[5];
  dcb.timeout = b[6];
  dcb.error_char = b[7];
  dcb.break_char = b[8];
  dcb.xon_char = b[9];
  dcb.xoff_char = b[10];
  return dcb;
}

}  // namespace os2
