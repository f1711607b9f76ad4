// DosDevIOCtl, DosRead and DosWrite on COM handles, over the host line of com_device.h.

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "com_device.h"
#include "doscalls.h"

namespace os2 {
namespace {

// Counts are reported in 16-bit words; a larger one is capped at 65535, since a plain cast would
// turn 65536 into 0.
std::uint16_t clamp16(std::size_t n) { return static_cast<std::uint16_t>(std::min<std::size_t>(n, 0xFFFF)); }

// Writes both words low byte first through a byte pointer, so the caller's packet needs no
// alignment. Waiting 300 with size 16 gives the bytes 2C 01 10 00.
void put_queue(void* data, std::size_t waiting, std::size_t size) {
  const std::uint16_t words[2] = {clamp16(waiting), clamp16(size)};
  auto* out = static_cast<std::uint8_t*>(data);
  for (int i = 0; i < 2; ++i) {
    out[2 * i] = static_cast<std::uint8_t>(words[i] & 0xFF);
    out[2 * i + 1] = static_cast<std::uint8_t>(words[i] >> 8);
  }
}

// Applies the parts of a new DCB that the host line can carry out (mapping in dcb.h).
std::uint16_t apply_dcb(ComDevice& dev, const Dcb& next) {
  const bool dtr_was = (dev.dcb.handshake & kDcbHandshakeDtr) != 0;
  const bool dtr_now = (next.handshake & kDcbHandshakeDtr) != 0;
  // The line is called only when the bit changes. If set_dtr() fails, the stored DCB keeps the old
  // bit, so repeating the request tries the change again.
  if (dtr_was != dtr_now && !dev.line->set_dtr(dtr_now)) return kErrorWriteFault;
  const bool xon_off = (next.flow_replace & (kDcbFlowTxXonXoff | kDcbFlowRxXonXoff)) == 0;
  // The flag is set only after success, so a failed switch-off is tried again by the next DCB that
  // has both bits clear.
  if (xon_off && !dev.xon_xoff_switched_off) {
    if (!dev.line->set_xon_xoff_off()) return kErrorWriteFault;
    dev.xon_xoff_switched_off = true;
  }
  dev.dcb = next;
  return kNoError;
}

std::uint16_t async_function(ComDevice& dev, void* data, std::size_t data_len,
                             const void* params, std::size_t params_len, std::uint16_t function) {
  hostline::Line& line = *dev.line;
  switch (function) {
    case kAsyncStartTransmit:
      return line.resume_output() ? kNoError : kErrorWriteFault;
    case kAsyncSetDcb: {
      // A longer packet is accepted; only its first 11 bytes are used.
      if (params == nullptr || params_len < kDcbSize) return kErrorInvalidParameter;
      DcbBytes bytes;
      std::memcpy(bytes.data(), params, kDcbSize);
      return apply_dcb(dev, decode_dcb(bytes));
    }
    case kAsyncGetModemInput:
      if (data == nullptr || data_len < 1) return kErrorInvalidParameter;
      *static_cast<std::uint8_t*>(data) = line.modem_status();
      return kNoError;
    case kAsyncGetRxQueue:
      if (data == nullptr || data_len < 4) return kErrorInvalidParameter;
      // The driver's queue is the host line's: what it has decoded and holds for us.
      put_queue(data, line.bytes_waiting(), 0xFFFF);
      return kNoError;
    case kAsyncGetTxQueue:
      if (data == nullptr || data_len < 4) return kErrorInvalidParameter;
      // A line that reports a queue size of 0 is shown as 1, so the size word is never 0.
      put_queue(data, line.tx_queued(), std::max<std::size_t>(line.tx_queue_size(), 1));
      return kNoError;
    case kAsyncGetDcb: {
      if (data == nullptr || data_len < kDcbSize) return kErrorInvalidParameter;
      const DcbBytes bytes = encode_dcb(dev.dcb);
      std::memcpy(data, bytes.data(), kDcbSize);
      return kNoError;
    }
    default:
      return kErrorInvalidFunction;
  }
}

std::uint16_t general_function(ComDevice& dev, const void* params, std::size_t params_len,
                               std::uint16_t function) {
  // The function is checked before the packet, so an unknown one gives kErrorInvalidFunction even
  // without params. The packet byte must be present, but its value is not looked at.
  if (function != kGeneralFlushInput && function != kGeneralFlushOutput) return kErrorInvalidFunction;
  if (params == nullptr || params_len < 1) return kErrorInvalidParameter;
  const hostline::LineStatus status =
      function == kGeneralFlushInput ? dev.line->flush_input() : dev.line->flush_output();
  return status ? kNoError : kErrorWriteFault;
}

}  // namespace

std::uint16_t DosDevIOCtl(void* data, std::size_t data_len, const void* params,
                          std::size_t params_len, std::uint16_t function, std::uint16_t category,
                          std::uint16_t handle) {
  ComDevice* dev = com_device(handle);
  if (dev == nullptr) return kErrorInvalidHandle;
  if (category == kCategoryAsync) return async_function(*dev, data, data_len, params, params_len, function);
  if (category == kCategoryGeneral) return general_function(*dev, params, params_len, function);
  return kErrorInvalidFunction;
}

std::uint16_t DosRead(std::uint16_t handle, void* buffer, std::uint16_t n, std::uint16_t* bytes_read) {
  *bytes_read = 0;
  ComDevice* dev = com_device(handle);
  if (dev == nullptr) return kErrorInvalidHandle;
  if (n == 0) return kNoError;
  hostline::Line& line = *dev->line;
  // Waits only when nothing is queued, and only for the first input; the read then takes what is
  // there instead of filling the buffer. A wait that times out is no error: it goes on to the
  // read, so kNoError with 0 bytes is a normal result.
  if ((dev->dcb.timeout & kDcbReadTimeoutMask) != kDcbReadNoWait && line.bytes_waiting() == 0) {
    if (line.wait_readable(dev->dcb.read_timeout * 10) == hostline::WaitResult::kError) {
      return kErrorReadFault;
    }
  }
  *bytes_read = clamp16(line.read_waiting(static_cast<std::uint8_t*>(buffer), n));
  return kNoError;
}

std::uint16_t DosWrite(std::uint16_t handle, const void* buffer, std::uint16_t n,
                       std::uint16_t* bytes_written) {
  *bytes_written = 0;
  ComDevice* dev = com_device(handle);
  if (dev == nullptr) return kErrorInvalidHandle;
  // Hundredths become milliseconds: 6000 gives 60000. A write timeout of 0 still allows 10 ms, and
  // the infinite-write bit becomes 24 hours, which fits an int.
  const int timeout_ms = (dev->dcb.timeout & kDcbTimeoutInfiniteWrite) != 0
                             ? 24 * 3600 * 1000
                             : std::max(10, dev->dcb.write_timeout * 10);
  std::size_t written = 0;
  // A timeout still ends in kNoError, so the caller must compare *bytes_written with n to notice a
  // short write.
  const hostline::LineStatus status =
      dev->line->write(static_cast<const std::uint8_t*>(buffer), n, timeout_ms, &written);
  *bytes_written = clamp16(written);
  if (status) return kNoError;
  // A write that ran out of time reports what went out, as the COM driver does.
  return status.error == ETIMEDOUT ? kNoError : kErrorWriteFault;
}

std::uint16_t host_wait_com_input(std::uint16_t handle, std::uint32_t timeout_ms) {
  ComDevice* dev = com_device(handle);
  if (dev == nullptr) return kErrorInvalidHandle;
  // The cap of one minute also keeps a value such as 0xFFFFFFFF from turning into a negative int.
  // A caller that wants to wait longer has to call again, and kNoError does not tell input from a
  // timeout.
  const int ms = static_cast<int>(std::min<std::uint32_t>(timeout_ms, 60'000));
  return dev->line->wait_readable(ms) == hostline::WaitResult::kError ? kErrorReadFault : kNoError;
}

}  // namespace os2
