#include "com_device.h"

#include <termios.h>
#include <unistd.h>

#include <map>

namespace os2 {
namespace {

struct Slot {
  bool tried = false;
  ComDevice device;
};

std::map<std::uint16_t, Slot>& devices() {
  static std::map<std::uint16_t, Slot> table;
  return table;
}

// True when fd is the process's controlling terminal: the operator's console, not a modem line
// (a handle number such as 0 given by mistake from an interactive shell).
bool is_controlling_terminal(int fd) {
  const pid_t session = ::tcgetsid(fd);
  return session != -1 && session == ::getsid(0);
}

Dcb adopted_dcb() {
  Dcb dcb;
  dcb.write_timeout = 6000;
  dcb.read_timeout = 6000;
  dcb.handshake = kDcbHandshakeDtr;
  dcb.timeout = kDcbReadNormal;
  dcb.xon_char = 0x11;
  dcb.xoff_char = 0x13;
  return dcb;
}

}  // namespace

ComDevice* com_device(std::uint16_t handle) {
  Slot& slot = devices()[handle];
  if (!slot.tried) {
    slot.tried = true;
    // The tty gets its settings back when the table goes at exit: a handle number that names
    // the operator's terminal by mistake must not leave it raw.
    if (!is_controlling_terminal(handle)) {
      hostline::OpenResult opened = hostline::adopt_line_fd(handle, true);
      slot.device.line = std::move(opened.line);
    }
    slot.device.dcb = adopted_dcb();
  }
  return slot.device.line ? &slot.device : nullptr;
}

void attach_com_line(std::uint16_t handle, std::unique_ptr<hostline::Line> line) {
  Slot& slot = devices()[handle];
  slot.tried = true;
  slot.device = ComDevice{};
  slot.device.line = std::move(line);
  slot.device.dcb = adopted_dcb();
}

void detach_all_com_lines() { devices().clear(); }

}  // namespace os2
