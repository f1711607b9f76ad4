/*
 * Puts a Port handle and one shared status value on top of the process's FOSSIL driver. An open
 * takes a free table slot, a heap record and then the driver's port; the Port and the table both
 * point to that record until release frees it. Later operations turn the Port into a driver port
 * number, or -1 when it is closed, in which case the driver is left alone. g_status is overwritten
 * by the next operation that sets it, so a caller reads it straight after the call.
 */
#include "serial_kit.h"

#include <poll.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <new>

#include "tick_clock.h"

namespace quilo::dos {

/// The kit's record of an open port, taken from the heap.
struct PortRecord {
  std::uint8_t port_number = 0;
};

namespace {

std::uint16_t g_status = kStatusOk;
// A nullptr entry is a free slot. The table lets close_all_ports reach the records without the
// Port objects, which may be gone by then.
std::array<PortRecord*, kPortSlots> g_open_ports{};
bool g_exit_handler = false;
constexpr int kLongestWaitMs = 100;

void close_all_ports() {
  for (PortRecord*& r : g_open_ports) {
    if (r == nullptr) continue;
    fossil().deinit(r->port_number);
    delete r;
    r = nullptr;
  }
}

PortRecord** free_slot() {
  for (PortRecord*& r : g_open_ports) {
    if (r == nullptr) return &r;
  }
  return nullptr;
}

// Does nothing on a closed port. It leaves g_status alone, so a failing open can release first and
// then set its own code.
void release(Port& port) {
  if (port.record == nullptr) return;
  fossil().deinit(port.record->port_number);
  for (PortRecord*& r : g_open_ports) {
    if (r == port.record) r = nullptr;
  }
  delete port.record;
  port.record = nullptr;
}

int port_index(const Port& port) { return port.record != nullptr ? port.record->port_number : -1; }

}  // namespace

std::string port_status_text(std::uint16_t status) {
  switch (status_code(status)) {
    case kStatusOk: return "Ok";
    case kStatusNoMemory: return "Insufficient memory";
    case kStatusNoSlots: return "Cannot open port, no slots available";
    case kStatusShortBlock: return "Block shorter than requested";
    case kStatusNoCharacters: return "No characters to get";
    case kStatusTimedOut: return "Timed out waiting for data";
    case kStatusStringTooLong: return "String longer than 255";
    case kStatusNoFossil: return "No FOSSIL found";
    case kStatusBadPort: return "Out-of-range port number";
    case kStatusBadBaud: return "Bad baud rate for this device";
    default: return "Unknown error code " + std::to_string(status);
  }
}

std::uint16_t port_status() { return g_status; }

Terminators terminators(std::initializer_list<unsigned char> chars) {
  Terminators set;
  for (unsigned char c : chars) set.set(c);
  return set;
}

void port_open_keep(Port& port, std::uint8_t port_number, std::size_t, std::size_t) {
  // An open Port is closed first, even if the new port number is then refused; otherwise its old
  // record and slot would stay taken with no Port pointing to them.
  release(port);
  if (port_number >= kFossilPorts) {
    g_status = kStatusBadPort;
    return;
  }
  PortRecord** slot = free_slot();
  if (slot == nullptr) {
    g_status = kStatusNoSlots;
    return;
  }
  // Memory is taken before the driver is asked, so running out of it leaves no port to release;
  // nothrow turns the failure into status 8 instead of an exception.
  auto* record = new (std::nothrow) PortRecord;
  if (record == nullptr) {
    g_status = kStatusNoMemory;
    return;
  }
  FossilDriver& driver = fossil();
  if (driver.init(port_number) != kFossilSignature) {
    delete record;
    g_status = kStatusNoFossil;
    return;
  }
  // Registered once, at the first successful open. If atexit refuses, the flag stays false and the
  // next open tries again.
  if (!g_exit_handler) g_exit_handler = std::atexit(close_all_ports) == 0;
  record->port_number = port_number;
  *slot = record;
  port.record = record;
  g_status = kStatusOk;
}

void port_open_line(Port& port, std::uint8_t port_number, long speed, Parity parity,
                    int data_bits, int stop_bits, std::size_t input_size,
                    std::size_t output_size) {
  port_open_keep(port, port_number, input_size, output_size);
  if (g_status != kStatusOk) return;
  const int rate = fossil_rate_code(speed);
  if (rate < 0) {
    release(port);
    g_status = kStatusBadBaud;
    return;
  }
  const std::uint8_t parameters = fossil_line_parameters(
      static_cast<std::uint8_t>(rate), parity == Parity::kNone, stop_bits == 1, data_bits);
  // The range tests come first, so a format such as 9 data bits never reaches set_line. The port
  // is already open here and has to be released on failure.
  if (data_bits < 5 || data_bits > 8 || (stop_bits != 1 && stop_bits != 2) ||
      !fossil().set_line(port_number, parameters)) {
    release(port);
    g_status = kStatusBadPort;
    return;
  }
  g_status = kStatusOk;
}

void port_close(Port& port) {
  release(port);
  g_status = kStatusOk;
}

std::string port_host_error(std::uint8_t port_number) { return fossil().host_error(port_number); }

bool port_driver_info(Port& port, std::uint8_t (&block)[kFossilInfoSize]) {
  std::fill(std::begin(block), std::end(block), std::uint8_t{0});
  const int index = port_index(port);
  if (index < 0) {
    g_status = kStatusBadPort;
    return false;
  }
  fossil().driver_info(index, block, static_cast<std::uint16_t>(kFossilInfoSize));
  g_status = kStatusOk;
  return true;
}

std::string driver_ident_text(const std::uint8_t (&block)[kFossilInfoSize]) {
  // The far pointer is little-endian, offset before segment: bytes 34 12 00 F0 give offset 0x1234
  // and segment 0xF000, joined as 0xF0001234.
  const std::uint32_t offset = static_cast<std::uint32_t>(block[4] | block[5] << 8);
  const std::uint32_t segment = static_cast<std::uint32_t>(block[6] | block[7] << 8);
  const char* text = fossil().far_text(segment << 16 | offset);
  return text != nullptr ? text : "";
}

std::uint8_t port_modem_status(Port& port) {
  const int index = port_index(port);
  g_status = kStatusOk;
  if (index < 0) return 0;
  return fossil().modem_status(index);
}

void port_enable_hw_flow(Port& port, std::uint16_t, std::uint16_t, std::uint8_t options) {
  const int index = port_index(port);
  g_status = kStatusOk;
  if (index < 0) return;
  const bool rts_cts = (options & (kFlowUseRts | kFlowRequireCts)) != 0;
  fossil().set_flow_control(index, rts_cts ? kFossilFlowRtsCts : 0);
}

void port_send_byte(Port& port, std::uint8_t byte) {
  const int index = port_index(port);
  g_status = kStatusOk;
  if (index >= 0) fossil().send_wait(index, byte);
}

bool port_byte_waiting(Port& port) {
  const int index = port_index(port);
  g_status = kStatusOk;
  if (index < 0) return false;
  return fossil().data_ready(index);
}

std::size_t port_read_waiting(Port& port, std::uint8_t* buffer, std::size_t max,
                              const Terminators& stop) {
  const int index = port_index(port);
  std::size_t n = 0;
  if (index >= 0) {
    // Without terminators one block copy will do. With them bytes are taken singly, because
    // whatever follows the terminator must stay in the driver for the next read.
    if (stop.none()) {
      n = fossil().read_block(index, buffer, max);
    } else {
      while (n < max) {
        const int c = fossil().receive(index);
        if (c < 0) break;
        buffer[n++] = static_cast<std::uint8_t>(c);
        if (stop.test(static_cast<std::size_t>(c))) break;
      }
    }
  }
  // A count below max is short even when a terminator ended the read; a closed port or a max of 0
  // gives 2922.
  g_status = n == 0 ? kStatusNoCharacters : n < max ? kStatusShortBlock : kStatusOk;
  return n;
}

void port_read_line(Port& port, std::string& line, const Terminators& stop,
                    std::uint32_t timeout_ticks) {
  line.clear();
  const int index = port_index(port);
  TickClock& clock = bios_clock();
  while (line.size() < kPortLineMax) {
    const TickTimer timer = tick_timer_start(clock.ticks(), timeout_ticks);
    int c = index >= 0 ? fossil().receive(index) : -1;
    while (c < 0) {
      const std::uint32_t now = clock.ticks();
      if (tick_timer_expired(timer, now)) {
        g_status = kErrorClass + kStatusTimedOut;
        return;
      }
      // The timer expires once the elapsed ticks exceed the length, hence the + 1, and left is at
      // least 1 here. With length 54 and 54 elapsed, one tick is left, rounded up to 55 ms; with
      // 50 elapsed, five ticks are 275 ms, cut to 100.
      const std::uint32_t left = timer.length_ticks + 1 - tick_timer_elapsed(timer, now);
      const int wait_ms = static_cast<int>(std::min<std::uint32_t>(ticks_to_ms(left), kLongestWaitMs));
      if (index >= 0) {
        fossil().wait_received(index, wait_ms);
        c = fossil().receive(index);
      } else {
        poll(nullptr, 0, wait_ms);  // a closed port never delivers; the time-out still runs
      }
    }
    line.push_back(static_cast<char>(c));
    // Tested with the int, not the stored char: where char is signed, byte 0xFF would turn into a
    // huge index.
    if (stop.test(static_cast<std::size_t>(c))) {
      g_status = kStatusOk;
      return;
    }
  }
  g_status = kErrorClass + kStatusStringTooLong;
}

void port_set_dtr(Port& port, bool on) {
  const int index = port_index(port);
  g_status = kStatusOk;
  if (index >= 0) fossil().set_dtr(index, on);
}

// A closed port counts as empty, so a loop that waits for the output to drain ends. port_status is
// not changed.
bool port_output_empty(Port& port) {
  const int index = port_index(port);
  if (index < 0) return true;
  return fossil().output_empty(index);
}

// On a closed port this returns at once, without waiting out timeout_ms. port_status is not
// changed.
bool port_wait_for_data(Port& port, int timeout_ms) {
  const int index = port_index(port);
  if (index < 0) return false;
  return fossil().wait_received(index, timeout_ms);
}

}  // namespace quilo::dos
