#pragma once
/// The COM devices behind handle numbers: which host line each handle drives, and the DCB the
/// driver keeps for it. Used by the DOSCALLS stand-ins; a test attaches its own line to a handle
/// number before the receiver uses it.

#include <cstdint>
#include <memory>

#include "dcb.h"
#include "line.h"

namespace os2 {

struct ComDevice {
  std::unique_ptr<hostline::Line> line;  // null: the handle is not a serial port
  Dcb dcb;
  bool xon_xoff_switched_off = false;
};

/// The device of handle; adopts the descriptor of that number on first use. Null when the
/// descriptor is neither a tty nor a connected stream socket, or is the controlling terminal.
[[nodiscard]] ComDevice* com_device(std::uint16_t handle);

/// Puts line behind handle (replacing whatever was there), with a freshly adopted handle's DCB.
void attach_com_line(std::uint16_t handle, std::unique_ptr<hostline::Line> line);

/// Forgets every device (their lines are destroyed; adopted descriptors stay open).
void detach_all_com_lines();

}  // namespace os2
