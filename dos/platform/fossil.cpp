/*
 * Provides FOSSIL serial driver calls for numbered ports on top of host lines. init opens a port's
 * line and returns the signature; until then the other calls find no open port and return a
 * neutral answer. Received bytes pass through a buffer per port that is refilled only when empty,
 * and the modem state is sampled just before each refill. While bytes are unread, callers see that
 * sample, so a carrier drop does not overtake data that came before it. fossil() hands out the
 * installed driver or a built-in one.
 */
#include "fossil.h"

#include <poll.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace quilo::dos {
namespace {

// Bit rate codes of function 00h, bits 7-5.
constexpr long kRates[8] = {19200, 38400, 300, 600, 1200, 2400, 4800, 9600};
// Limit in milliseconds that send_wait gives the line for its byte; send_no_wait gives 0.
constexpr int kSendWaitMs = 2000;
// The far pointer of a port's identification text: segment 0xF000 + port, offset 0.
constexpr std::uint32_t kIdentSegment = 0xF000;

// host_error returns a reference, so a port out of range needs a string that outlives the call.
const std::string kNoError;

// Low byte first: 0x1234 is stored as 0x34, 0x12.
void put_word(std::uint8_t* at, std::uint16_t value) {
  at[0] = static_cast<std::uint8_t>(value & 0xFF);
  at[1] = static_cast<std::uint8_t>(value >> 8);
}

}  // namespace

// A port is open exactly while line is set. The unread bytes lie from received_at up to
// received_end, and modem_at_fill belongs to them: it was sampled before they were read.
struct FossilDriver::Port {
  std::unique_ptr<hostline::Line> line;
  std::string ident;
  std::string host_error;
  std::uint8_t rate_code = 0;
  std::vector<std::uint8_t> received = std::vector<std::uint8_t>(kFossilReceiveBuffer);
  std::size_t received_at = 0;
  std::size_t received_end = 0;
  std::uint8_t modem_at_fill = 0;

  std::size_t buffered() const { return received_end - received_at; }
};

// Packs rate, parity, stop and data bits into one byte. Rate code 7 (9600) with no parity, one
// stop bit and 8 data bits gives 0xE0 | 0x03 = 0xE3.
std::uint8_t fossil_line_parameters(std::uint8_t rate_code, bool parity_none, bool one_stop_bit,
                                    int data_bits) {
  std::uint8_t p = static_cast<std::uint8_t>((rate_code & 0x07) << 5);
  if (!parity_none) p |= 0x18;  // even parity
  if (!one_stop_bit) p |= 0x04;
  p |= static_cast<std::uint8_t>((data_bits - 5) & 0x03);
  return p;
}

// The code is the index in kRates, so 2400 gives 5. Test for -1 before packing it: masked to three
// bits it would turn into 7, the code for 9600.
int fossil_rate_code(long bits_per_second) {
  for (int code = 0; code < 8; ++code) {
    if (kRates[code] == bits_per_second) return code;
  }
  return -1;
}

// Port 0 looks at QUILO_COM1 and falls back to /dev/ttyS0. A variable set to an empty text counts
// as unset.
std::string com_line_name(int port) {
  const std::string variable = "QUILO_COM" + std::to_string(port + 1);
  const char* value = std::getenv(variable.c_str());
  if (value != nullptr && *value != '\0') return value;
  return "/dev/ttyS" + std::to_string(port);
}

FossilDriver::FossilDriver(LineOpener opener) : opener_(std::move(opener)) {
  // Allocated for the driver's whole life, so range-checked code can dereference an entry even
  // when its line is closed.
  for (auto& p : ports_) p = std::make_unique<Port>();
}

FossilDriver::~FossilDriver() = default;

FossilDriver::Port* FossilDriver::open_port(int port) const {
  if (port < 0 || port >= kFossilPorts) return nullptr;
  Port* p = ports_[port].get();
  return p->line ? p : nullptr;
}

std::uint16_t FossilDriver::init(int port) {
  if (port < 0 || port >= kFossilPorts) return 0;
  Port& p = *ports_[port];
  // A repeated init leaves the open line, its unread bytes and its rate alone.
  if (p.line) return kFossilSignature;
  const std::string name = com_line_name(port);
  hostline::OpenResult opened = opener_(name);
  if (!opened.line) {
    // The line stays null, so the port remains closed while host_error can still tell why.
    p.host_error = opened.status.detail.empty() ? "cannot open " + name : opened.status.detail;
    return 0;
  }
  p.line = std::move(opened.line);
  p.host_error.clear();
  p.ident = "Quilo host FOSSIL on " + p.line->description();
  p.received_at = p.received_end = 0;
  p.rate_code = 0;
  (void)p.line->set_dtr(true);
  // Gives wait_received a first state to compare with, taken after DTR was raised.
  p.modem_at_fill = p.line->modem_status();
  return kFossilSignature;
}

void FossilDriver::deinit(int port) {
  if (Port* p = open_port(port)) {
    p->line.reset();
    // Unread bytes are dropped; the Port itself stays and init can open it again.
    p->received_at = p->received_end = 0;
  }
}

bool FossilDriver::set_line(int port, std::uint8_t parameters) {
  Port* p = open_port(port);
  if (p == nullptr) return false;
  // The low five bits hold data bits, stop bit and parity. 0xE3 passes, since 0xE3 & 0x1F is 0x03.
  const bool eight_n_one = (parameters & 0x1F) == 0x03;
  if (!eight_n_one) {
    p->host_error = p->line->description() + ": only 8 data bits, no parity, 1 stop bit";
    return false;
  }
  const std::uint8_t code = static_cast<std::uint8_t>(parameters >> 5);
  // Shifting a byte right by five leaves 0 to 7, so the index stays inside kRates.
  const hostline::LineStatus s = p->line->set_speed_8n1(kRates[code]);
  if (!s) {
    p->host_error = s.detail;
    return false;
  }
  p->rate_code = code;
  return true;
}

std::uint16_t FossilDriver::send_wait(int port, std::uint8_t byte) {
  if (Port* p = open_port(port)) {
    std::size_t written = 0;
    (void)p->line->write(&byte, 1, kSendWaitMs, &written);
  }
  // The outcome of the write is not reported; the caller gets the port's state after it.
  return status(port);
}

std::uint16_t FossilDriver::send_no_wait(int port, std::uint8_t byte) {
  Port* p = open_port(port);
  if (p == nullptr) return 0;
  std::size_t written = 0;
  (void)p->line->write(&byte, 1, 0, &written);
  return written == 1 ? 1 : 0;
}

void FossilDriver::fill(Port& p) {
  // Refilling early would replace modem_at_fill while older bytes still depend on it.
  if (p.buffered() > 0) return;
  // The modem state first: the bytes read next all came before any change it does not show yet.
  p.modem_at_fill = p.line->modem_status();
  p.received_at = 0;
  p.received_end = p.line->read_waiting(p.received.data(), p.received.size());
}

int FossilDriver::receive(int port) {
  Port* p = open_port(port);
  if (p == nullptr) return -1;
  fill(*p);
  if (p->buffered() == 0) return -1;
  return p->received[p->received_at++];
}

std::size_t FossilDriver::read_block(int port, std::uint8_t* buffer, std::size_t max) {
  Port* p = open_port(port);
  if (p == nullptr) return 0;
  // One fill at most: a second one could reach past a carrier change into what follows it.
  fill(*p);
  // Returns what one fill brought: 3 buffered bytes with max 10 give 3, and 0 means nothing was
  // waiting.
  const std::size_t n = std::min(max, p->buffered());
  std::memcpy(buffer, p->received.data() + p->received_at, n);
  p->received_at += n;
  return n;
}

// Returns line status in the high byte and modem status in the low byte. The fill comes first so
// that bytes still in the host line count as data ready.
std::uint16_t FossilDriver::status(int port) {
  Port* p = open_port(port);
  if (p == nullptr) return 0;
  fill(*p);
  std::uint8_t line_status = 0;
  if (p->buffered() > 0) line_status |= kFossilDataReady;
  const std::size_t queued = p->line->tx_queued();
  if (queued < p->line->tx_queue_size()) line_status |= kFossilOutputRoom;
  if (queued == 0) line_status |= kFossilOutputEmpty;
  const std::uint8_t modem = p->buffered() > 0 ? p->modem_at_fill : p->line->modem_status();
  return static_cast<std::uint16_t>(line_status << 8 | modem);
}

void FossilDriver::set_dtr(int port, bool on) {
  if (Port* p = open_port(port)) (void)p->line->set_dtr(on);
}

// If either XON/XOFF flag is requested, the line's software flow setting is left as it is. RTS/CTS
// is set or cleared on each call for an open port.
void FossilDriver::set_flow_control(int port, std::uint8_t flags) {
  Port* p = open_port(port);
  if (p == nullptr) return;
  // The host lines have no software flow control of their own to switch on.
  if ((flags & (kFossilFlowXonXoffTransmit | kFossilFlowXonXoffReceive)) == 0) {
    (void)p->line->set_xon_xoff_off();
  }
  (void)p->line->set_rts_cts((flags & kFossilFlowRtsCts) != 0);
}

std::uint16_t FossilDriver::driver_info(int port, std::uint8_t* buffer, std::uint16_t size) {
  Port* p = open_port(port);
  if (p == nullptr) return 0;
  std::uint8_t block[kFossilInfoSize] = {};
  put_word(block + 0, static_cast<std::uint16_t>(kFossilInfoSize));
  block[2] = 5;  // FOSSIL revision 5
  block[3] = 0;
  put_word(block + 4, 0);  // identification: offset, then segment
  put_word(block + 6, static_cast<std::uint16_t>(kIdentSegment + static_cast<std::uint32_t>(port)));
  put_word(block + 8, static_cast<std::uint16_t>(kFossilReceiveBuffer));
  put_word(block + 10, static_cast<std::uint16_t>(kFossilReceiveBuffer - p->buffered()));
  // The fields are 16 bits wide, so a queue of 100000 bytes is reported as 65535. Limiting the
  // queued count to that size keeps the free room below from wrapping under zero.
  const std::size_t out_size = std::min<std::size_t>(p->line->tx_queue_size(), 0xFFFF);
  const std::size_t out_queued = std::min(p->line->tx_queued(), out_size);
  put_word(block + 12, static_cast<std::uint16_t>(out_size));
  put_word(block + 14, static_cast<std::uint16_t>(out_size - out_queued));
  block[16] = 80;  // screen width
  block[17] = 25;  // screen height
  block[18] = static_cast<std::uint8_t>(p->rate_code << 5);
  // A smaller buffer gets the front part of the block, and the return value tells how many bytes
  // were copied.
  const std::uint16_t n = static_cast<std::uint16_t>(std::min<std::size_t>(size, kFossilInfoSize));
  std::memcpy(buffer, block, n);
  return n;
}

// Resolves the pointer that driver_info hands out: 0xF0010000 splits into segment 0xF001 and
// offset 0, meaning port 1. The text belongs to the port and is rewritten when init opens the port
// again, so do not keep the pointer.
const char* FossilDriver::far_text(std::uint32_t far_pointer) const {
  const std::uint32_t segment = far_pointer >> 16;
  const std::uint32_t offset = far_pointer & 0xFFFF;
  if (offset != 0 || segment < kIdentSegment || segment >= kIdentSegment + kFossilPorts) {
    return nullptr;
  }
  const Port* p = open_port(static_cast<int>(segment - kIdentSegment));
  return p != nullptr ? p->ident.c_str() : nullptr;
}

// Unlike status, this does not pull bytes in. With nothing buffered it also renews modem_at_fill,
// the state from which wait_received detects a change.
std::uint8_t FossilDriver::modem_status(int port) {
  Port* p = open_port(port);
  if (p == nullptr) return 0;
  if (p->buffered() > 0) return p->modem_at_fill;
  p->modem_at_fill = p->line->modem_status();
  return p->modem_at_fill;
}

bool FossilDriver::data_ready(int port) {
  Port* p = open_port(port);
  if (p == nullptr) return false;
  // Bytes may sit in the driver's buffer or still in the host line, so both are asked.
  return p->buffered() > 0 || p->line->bytes_waiting() > 0;
}

bool FossilDriver::output_empty(int port) {
  Port* p = open_port(port);
  // A closed port counts as empty, so a loop waiting for the queue to drain can end.
  return p == nullptr || p->line->tx_queued() == 0;
}

// True means bytes can be read. False may mean a timeout, a modem change or a closed port, so
// callers that care must query the modem status themselves.
bool FossilDriver::wait_received(int port, int timeout_ms) {
  Port* p = open_port(port);
  if (p == nullptr) return false;
  if (p->buffered() > 0) return true;
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  // The state the program last saw; a change from it ends the wait.
  const std::uint8_t modem_before = p->modem_at_fill;
  bool woke_without_data = false;
  for (;;) {
    const auto left_us =
        std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()).count();
    if (left_us <= 0) return false;
    // Rounds up: 200 microseconds left become 1 ms, where 0 would make the loop spin until the
    // deadline.
    const int left_ms = static_cast<int>((left_us + 999) / 1000);
    if (woke_without_data) {
      // The line keeps reporting readable without data (hung up, closed): sleep instead of spinning.
      poll(nullptr, 0, left_ms);
      return p->line->bytes_waiting() > 0;
    }
    if (p->line->wait_readable(left_ms) == hostline::WaitResult::kTimeout) return false;
    if (p->line->bytes_waiting() > 0) return true;
    if (p->line->modem_status() != modem_before) return false;
    // The next round sleeps out the remaining time and looks for bytes once more.
    woke_without_data = true;
  }
}

const std::string& FossilDriver::host_error(int port) const {
  if (port < 0 || port >= kFossilPorts) return kNoError;
  return ports_[port]->host_error;
}

namespace {
// Not owned: the installed driver must stay alive until another one or null replaces it. Null
// brings back the built-in driver.
FossilDriver* g_installed = nullptr;
}  // namespace

FossilDriver& fossil() {
  if (g_installed != nullptr) return *g_installed;
  static FossilDriver driver;
  return driver;
}

void install_fossil(FossilDriver* driver) { g_installed = driver; }

}  // namespace quilo::dos
