/*
 * Drives one serial port through DosDevIOCtl, DosRead and DosWrite, with all state in the single
 * `layer`. Received bytes move from the driver's queue into the buffer in com_refill, and the get
 * and peek calls hand them out by moving read_index towards fill_count. com_put_byte and
 * com_tx_idle also poll the receive side, so input keeps leaving the driver while output is
 * blocked. com_set_handle must come before com_init, which sizes the buffer only if the handle
 * answers a queue query; until then buffer_size is 0 and a refill has no room.
 */
#include "com.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#include "decimal.h"
#include "platform/dcb.h"
#include "platform/doscalls.h"

namespace quilo2 {
namespace {

using os2::DosDevIOCtl;
using os2::kCategoryAsync;
using os2::kCategoryGeneral;

// The bytes from read_index up to, but not including, fill_count are held for the caller.
// read_index never passes fill_count, and equal indices mean an empty buffer.
struct ComLayer {
  std::uint16_t handle = kNoComHandle;
  std::array<std::uint8_t, kReceiveBufferMax> buffer{};
  std::uint16_t read_index = 0;
  std::uint16_t fill_count = 0;
  std::uint16_t buffer_size = 0;
  std::uint16_t receive_mark = 0;
};

ComLayer layer;

bool has_handle() { return layer.handle != kNoComHandle; }

// Functions 0x68 and 0x69: bytes waiting and queue size.
std::uint16_t query_queue(std::uint16_t function, os2::QueueInfo* info) {
  std::array<std::uint8_t, 4> data{};
  const std::uint16_t rc = DosDevIOCtl(data.data(), data.size(), nullptr, 0, function,
                                       kCategoryAsync, layer.handle);
  if (rc == os2::kNoError) {
    // Both words arrive low byte first: 0x2C, 0x01 gives 300.
    info->waiting = static_cast<std::uint16_t>(data[0] | (data[1] << 8));
    info->size = static_cast<std::uint16_t>(data[2] | (data[3] << 8));
  }
  return rc;
}

// RBUF as a signed 16-bit number; a value of 0 or less (no number, 0, negative, wrapped) is no
// usable size and gets the full buffer.
std::uint16_t buffer_size_from_env() {
  const char* rbuf = std::getenv("RBUF");
  if (rbuf == nullptr) return kReceiveBufferMax;
  // The range test sees the wrapped number: 65636 becomes 100 and is accepted, while 40000 becomes
  // -25536 and gets 8192.
  const std::int16_t n = parse_decimal_i16(rbuf);
  if (n <= 0 || n > static_cast<std::int16_t>(kReceiveBufferMax)) return kReceiveBufferMax;
  return static_cast<std::uint16_t>(n);
}

// Reads the whole DCB, changes the DTR bits and writes it back, so the other settings survive. If
// the read fails, nothing is written.
bool change_dtr(bool on) {
  os2::DcbBytes bytes{};
  if (!com_get_dcb(bytes.data())) return false;
  os2::Dcb dcb = os2::decode_dcb(bytes);
  dcb.handshake = static_cast<std::uint8_t>(on ? dcb.handshake | os2::kDcbHandshakeDtr
                                               : dcb.handshake & ~os2::kDcbHandshakeDtr);
  bytes = os2::encode_dcb(dcb);
  return com_set_dcb(bytes.data());
}

}  // namespace

void com_set_handle(std::uint16_t handle) { layer.handle = handle; }
std::uint16_t com_handle() { return layer.handle; }
std::uint16_t com_buffer_size() { return layer.buffer_size; }
std::uint16_t com_receive_mark() { return layer.receive_mark; }

// The buffer contents can stay: with both indices at 0 no old byte can be reached.
void com_reset() {
  layer.handle = kNoComHandle;
  layer.read_index = 0;
  layer.fill_count = 0;
  layer.buffer_size = 0;
  layer.receive_mark = 0;
}

std::uint16_t com_init() {
  os2::QueueInfo rx;
  // On failure the size and mark keep their values, 0 after com_reset. The later steps still run,
  // and each copes with a dead handle by itself.
  if (query_queue(os2::kAsyncGetRxQueue, &rx) == os2::kNoError) {
    layer.buffer_size = buffer_size_from_env();
    layer.receive_mark = static_cast<std::uint16_t>(layer.buffer_size >> 1);
  }
  com_flow_off();
  os2::DcbBytes bytes{};
  if (com_get_dcb(bytes.data())) {
    os2::Dcb dcb = os2::decode_dcb(bytes);
    // Keeps the top three bits and clears the low five: 0xBF becomes 0xA0.
    dcb.flow_replace &= 0xE0;
    // com_refill relies on no-wait reads; a read that waited for more input would stall the
    // callers that poll.
    dcb.timeout = static_cast<std::uint8_t>((dcb.timeout & ~os2::kDcbTimeoutInfiniteWrite) |
                                            os2::kDcbReadNoWait);
    dcb.write_timeout = 1000;
    dcb.read_timeout = 1000;
    bytes = os2::encode_dcb(dcb);
    (void)com_set_dcb(bytes.data());
  }
  const std::uint8_t cr = 13;
  std::uint16_t written = 0;
  (void)os2::DosWrite(layer.handle, &cr, 1, &written);
  return written;
}

bool com_carrier() {
  if (!has_handle()) return false;
  std::uint8_t signals = 0;
  if (DosDevIOCtl(&signals, 1, nullptr, 0, os2::kAsyncGetModemInput, kCategoryAsync,
                  layer.handle) != os2::kNoError) {
    return false;
  }
  return (signals & os2::kModemInputDcd) != 0;
}

int com_refill() {
  // Rewinding is allowed only when nothing is held. Otherwise new bytes go behind fill_count: with
  // size 100, a full buffer and 99 bytes taken, room is still 0.
  if (layer.read_index == layer.fill_count) layer.read_index = layer.fill_count = 0;
  os2::QueueInfo rx;
  if (query_queue(os2::kAsyncGetRxQueue, &rx) != os2::kNoError || rx.waiting == 0) return -1;
  const std::uint16_t room = static_cast<std::uint16_t>(layer.buffer_size - layer.fill_count);
  const std::uint16_t n = std::min(room, rx.waiting);
  std::uint16_t got = 0;
  const std::uint16_t rc = os2::DosRead(layer.handle, layer.buffer.data() + layer.fill_count, n, &got);
  // More-data counts as success, and an error that still delivered bytes keeps them.
  if (rc != os2::kNoError && rc != os2::kErrorMoreData && got == 0) return -1;
  // The cap at n keeps fill_count inside the buffer whatever count the read reports.
  layer.fill_count = static_cast<std::uint16_t>(layer.fill_count + std::min(got, n));
  return 1;
}

int com_get_byte() {
  if (layer.read_index == layer.fill_count) (void)com_refill();
  // The indices decide here, not the result of com_refill.
  if (layer.read_index >= layer.fill_count) return -1;
  return layer.buffer[layer.read_index++];
}

// Refills at most once, before copying: with 3 bytes held and max 10 it returns 3 and leaves the
// driver's queue to the next call.
std::uint16_t com_get_bytes(std::uint8_t* dst, std::uint16_t max) {
  if (layer.read_index == layer.fill_count) (void)com_refill();
  const auto held = static_cast<std::uint16_t>(layer.fill_count - layer.read_index);
  const std::uint16_t n = std::min(held, max);
  std::memcpy(dst, layer.buffer.data() + layer.read_index, n);
  layer.read_index = static_cast<std::uint16_t>(layer.read_index + n);
  return n;
}

std::uint16_t com_rx_count() {
  if (layer.read_index < layer.fill_count) {
    return static_cast<std::uint16_t>(layer.fill_count - layer.read_index);
  }
  os2::QueueInfo rx;
  return query_queue(os2::kAsyncGetRxQueue, &rx) == os2::kNoError ? rx.waiting : 0;
}

int com_peek_byte() {
  if (com_rx_count() == 0) return -1;
  const int byte = com_get_byte();
  // Stepping back is valid because com_get_byte has just moved read_index past this byte, which is
  // still in the buffer.
  if (byte >= 0) --layer.read_index;
  return byte;
}

bool com_rx_half_full() {
  os2::QueueInfo rx;
  return query_queue(os2::kAsyncGetRxQueue, &rx) == os2::kNoError && rx.waiting > layer.receive_mark;
}

std::uint16_t com_put_byte(std::uint8_t byte) {
  for (;;) {
    // Done in each round, so a long wait for room does not let the driver's receive queue fill up
    // unread.
    if (com_rx_half_full()) (void)com_refill();
    os2::QueueInfo tx;
    if (const std::uint16_t rc = query_queue(os2::kAsyncGetTxQueue, &tx); rc != os2::kNoError) {
      return rc;
    }
    if (tx.waiting < tx.size) break;
    // A held transmitter would never make room, so it is restarted before each pause.
    com_resume_transmit();
    os2::DosSleep(1);
    // Checked after the pause, so a full queue costs at least one sleep. Without carrier the loop
    // ends and the write is tried anyway.
    if (!com_carrier()) break;
  }
  std::uint16_t written = 0;
  return os2::DosWrite(layer.handle, &byte, 1, &written);
}

// A failed query counts as idle, which keeps com_release from waiting on a handle that no longer
// answers.
bool com_tx_idle() {
  if (com_rx_half_full()) (void)com_refill();
  os2::QueueInfo tx;
  return query_queue(os2::kAsyncGetTxQueue, &tx) != os2::kNoError || tx.waiting == 0;
}

void com_resume_transmit() {
  if (has_handle()) {
    (void)DosDevIOCtl(nullptr, 0, nullptr, 0, os2::kAsyncStartTransmit, kCategoryAsync, layer.handle);
  }
}

bool com_get_dcb(std::uint8_t* dcb) {
  return DosDevIOCtl(dcb, os2::kDcbSize, nullptr, 0, os2::kAsyncGetDcb, kCategoryAsync,
                     layer.handle) == os2::kNoError;
}

bool com_set_dcb(const std::uint8_t* dcb) {
  return DosDevIOCtl(nullptr, 0, dcb, os2::kDcbSize, os2::kAsyncSetDcb, kCategoryAsync,
                     layer.handle) == os2::kNoError;
}

void com_flow_off() {
  os2::DcbBytes bytes{};
  if (com_get_dcb(bytes.data())) {
    os2::Dcb dcb = os2::decode_dcb(bytes);
    dcb.flow_replace &= static_cast<std::uint8_t>(~(os2::kDcbFlowTxXonXoff | os2::kDcbFlowRxXonXoff));
    bytes = os2::encode_dcb(dcb);
    (void)com_set_dcb(bytes.data());
  }
  // Runs even when the DCB could not be read, as output may already be held.
  com_resume_transmit();
}

bool com_drop_dtr() { return change_dtr(false); }
bool com_raise_dtr() { return change_dtr(true); }

void com_flush_input() {
  layer.read_index = layer.fill_count = 0;
  if (has_handle()) {
    const std::uint8_t zero = 0;
    (void)DosDevIOCtl(nullptr, 0, &zero, 1, os2::kGeneralFlushInput, kCategoryGeneral, layer.handle);
  }
}

void com_flush_output() {
  if (!has_handle()) return;
  const std::uint8_t zero = 0;
  (void)DosDevIOCtl(nullptr, 0, &zero, 1, os2::kGeneralFlushOutput, kCategoryGeneral, layer.handle);
  com_resume_transmit();
}

bool com_release() {
  if (!has_handle()) return true;
  while (!com_tx_idle() && com_carrier()) os2::DosSleep(1);
  // Both flushes need the handle, so it is forgotten only after them. Output still queued when
  // carrier was lost is discarded here.
  com_flush_input();
  com_flush_output();
  layer.handle = kNoComHandle;
  return true;
}

bool com_wait_input(std::uint32_t timeout_ms) {
  // Held bytes must be checked first: the driver's queue may be empty while the buffer is not, and
  // the wait would then run for nothing.
  if (layer.read_index < layer.fill_count) return true;
  return os2::host_wait_com_input(layer.handle, timeout_ms) == os2::kNoError;
}

}  // namespace quilo2
