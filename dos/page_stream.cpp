/*
 * Runs the receive loop for page data, with its state in the Receiver. Each pass reads one block
 * and hands the same block_buffer and block_length to the file write and the trailer window. It
 * then handles the progress timer with the ESC key, a completed page, and finally the wait and
 * carrier test that decide on another pass.
 */
#include "page_stream.h"

#include <chrono>

#include "platform/tick_clock.h"
#include "receiver.h"

namespace quilo::dos {
namespace {

bool carrier_present(Receiver& receiver) {
  return (port_modem_status(receiver.port) & kFossilCarrier) != 0;
}

void append_to_fax_file(Receiver& receiver) {
  if (receiver.block_length == 0) return;
  const DosResult r = dos_write(receiver.fax_file, receiver.block_buffer.get(), receiver.block_length);
  if (!r) fatal_io_error(receiver, r.error, "writing fax file " + receiver.fax_file_name, r.detail);
}

// Repaints the progress line; true when the operator pressed ESC.
bool progress_and_keyboard(Receiver& receiver) {
  // The page under way is not counted yet: with two pages done this shows Page 3. The leading
  // carriage return overwrites the previous progress line.
  console_write(receiver, "\r\xFE Page " + std::to_string(receiver.page_count + 1) + " [" +
                              std::to_string(receiver.page_bytes) + "]");
  // Asking first keeps read_key from holding up the stream. A key other than ESC is read and
  // dropped.
  if (!receiver.keyboard->key_waiting()) return false;
  return receiver.keyboard->read_key() == kEscKey;
}

// DC2 until the modem sends anything or the carrier drops: a DC2 once the one before has left
// the transmit queue, at most one a millisecond, and a wait in poll between them.
void request_next_page(Receiver& receiver) {
  using Clock = std::chrono::steady_clock;
  const auto interval = std::chrono::milliseconds(kDc2IntervalMs);
  // Set back by one interval so that the first DC2 need not wait.
  Clock::time_point last_sent = Clock::now() - interval;
  while (!port_byte_waiting(receiver.port) && carrier_present(receiver)) {
    if (Clock::now() - last_sent >= interval && port_output_empty(receiver.port)) {
      port_send_byte(receiver.port, kDc2);
      last_sent = Clock::now();
    }
    port_wait_for_data(receiver.port, kDc2IntervalMs);
  }
}

}  // namespace

void run_page_stream(Receiver& receiver) {
  TickClock& clock = bios_clock();
  TickTimer progress = tick_timer_start(clock.ticks(), kProgressTicks);
  bool running = true;
  while (running) {
    receiver.block_length = static_cast<std::uint16_t>(
        port_read_waiting(receiver.port, receiver.block_buffer.get(), kBlockReadMax, Terminators{}));
    append_to_fax_file(receiver);
    update_trailer_window(receiver.trailer_window, receiver.block_buffer.get(), receiver.block_length);
    receiver.page_bytes += receiver.block_length;

    if (tick_timer_expired(progress, clock.ticks())) {
      if (progress_and_keyboard(receiver)) {
        receiver.reception_result = kAborted;
        running = false;
        port_set_dtr(receiver.port, false);
        console_write(receiver, "\r\n");
        show_message(receiver, kMarkError, "Manual abort of fax transfer");
      }
      // Counts from now, not from the missed deadline, so a slow pass causes no burst of repaints.
      progress = tick_timer_start(clock.ticks(), kProgressTicks);
    }

    if (is_rtc_trailer(receiver.trailer_window)) {
      console_write(receiver, "\r");
      ++receiver.page_count;
      show_message(receiver, kMarkMilestone,
                   "Page " + std::to_string(receiver.page_count) + " recieved [" +
                       std::to_string(receiver.page_bytes) + "]");
      show_detail(receiver, "Recieved RTC code, initiating next page");
      request_next_page(receiver);
      ++receiver.fax_header.page_count;
      receiver.total_bytes += receiver.page_bytes;
      // Cleared only after the message and the total have used it.
      receiver.page_bytes = 0;
    }

    if (running) {
      if (receiver.block_length == 0) port_wait_for_data(receiver.port, kIdleWaitMs);
      // Tested only while running, or a carrier still up would undo the operator's abort.
      running = carrier_present(receiver);
    }
  }
  // Adds the bytes after the last trailer; page_bytes is 0 if a page had just ended, so nothing
  // counts twice.
  receiver.total_bytes += receiver.page_bytes;
}

}  // namespace quilo::dos
