/*
 * Simulates the clock and serial line beneath the COM layer. Scheduled bytes become readable once
 * the clock reaches their time, queued output drains at a fixed rate, and carrier can drop at a
 * set moment. Nothing runs in the background: each query first brings the line's state up to the
 * current clock. ComTest installs both fakes before a test and removes them afterwards.
 */
#include "fake_host_test_support.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "com.h"
#include "platform/com_device.h"

namespace quilo2::testing {

os2::DateTime FakeClock::now() {
  const long long day_ms = ms % (24LL * 3600 * 1000);
  os2::DateTime dt;
  dt.hours = static_cast<std::uint8_t>(day_ms / 3'600'000);
  dt.minutes = static_cast<std::uint8_t>(day_ms / 60'000 % 60);
  dt.seconds = static_cast<std::uint8_t>(day_ms / 1000 % 60);
  dt.hundredths = static_cast<std::uint8_t>(day_ms / 10 % 100);
  dt.day = 5;
  dt.month = 1;
  dt.year = 1993;
  return dt;
}

void FakeLine::arrive(long long at_ms, const std::string& bytes) {
  schedule_.emplace(at_ms, bytes);
}

void FakeLine::deliver_due() {
  // The earliest arrival comes first, so the loop can stop at the first one still in the future.
  while (!schedule_.empty() && schedule_.begin()->first <= clock_.ms) {
    for (char c : schedule_.begin()->second) rx_.push_back(static_cast<std::uint8_t>(c));
    schedule_.erase(schedule_.begin());
  }
}

std::size_t FakeLine::bytes_waiting() {
  deliver_due();
  return rx_.size() + unreadable_waiting;
}

std::size_t FakeLine::read_waiting(std::uint8_t* buf, std::size_t max) {
  deliver_due();
  // Records the size asked for, even when fewer bytes are there.
  largest_read = std::max(largest_read, static_cast<int>(max));
  const std::size_t n = std::min(max, rx_.size());
  for (std::size_t i = 0; i < n; ++i) {
    buf[i] = rx_.front();
    rx_.pop_front();
  }
  return n;
}

hostline::WaitResult FakeLine::wait_readable(int timeout_ms) {
  deliver_due();
  if (!rx_.empty() || unreadable_waiting > 0) return hostline::WaitResult::kReadable;
  // Instead of sleeping, the clock jumps to the earliest of the timeout, the next arrival and the
  // carrier loss.
  long long until = clock_.ms + timeout_ms;
  if (!schedule_.empty()) until = std::min(until, schedule_.begin()->first);
  if (carrier_off_ms_ > clock_.ms) until = std::min(until, carrier_off_ms_);
  clock_.ms = std::max(clock_.ms, until);
  deliver_due();
  // Reaching the moment of carrier loss also ends the wait as readable, even with no byte there.
  return rx_.empty() && clock_.ms != carrier_off_ms_ ? hostline::WaitResult::kTimeout
                                                     : hostline::WaitResult::kReadable;
}

hostline::LineStatus FakeLine::write(const std::uint8_t* data, std::size_t n, int,
                                     std::size_t* written) {
  for (std::size_t i = 0; i < n; ++i) sent.push_back({clock_.ms, data[i]});
  *written = n;
  return {};
}

std::size_t FakeLine::tx_queued() {
  if (tx_drain_ms > 0) {
    while (tx_pending > 0 && clock_.ms - tx_drained_at_ >= tx_drain_ms) {
      --tx_pending;
      // Moves on by whole steps to keep the remainder: 25 ms at 10 ms a byte drains two and
      // carries 5 ms over.
      tx_drained_at_ += tx_drain_ms;
    }
    // Idle time earns no credit, so a byte queued later takes its full drain time.
    if (tx_pending == 0) tx_drained_at_ = clock_.ms;
  }
  return tx_pending;
}

std::uint8_t FakeLine::modem_status() {
  // A negative time means carrier never drops; 0 means it is off from the start.
  const bool carrier = carrier_off_ms_ < 0 || clock_.ms < carrier_off_ms_;
  return static_cast<std::uint8_t>(hostline::kModemDsr | hostline::kModemCts |
                                   (carrier ? hostline::kModemDcd : 0));
}

hostline::LineStatus FakeLine::set_dtr(bool on) {
  dtr_changes.emplace_back(clock_.ms, on);
  return {};
}

void ComTest::SetUp() {
  unsetenv("RBUF");
  os2::set_host_clock(&clock);
  auto fake = std::make_unique<FakeLine>(clock);
  // The plain pointer is taken before ownership moves away, so tests can still script the line.
  line = fake.get();
  os2::attach_com_line(kHandle, std::move(fake));
  // The reset clears the handle, so it has to come before the handle is set.
  com_reset();
  com_set_handle(kHandle);
}

void ComTest::TearDown() {
  com_reset();
  os2::detach_all_com_lines();
  // The host must not keep a pointer to this test's clock.
  os2::set_host_clock(nullptr);
  unsetenv("RBUF");
}

}  // namespace quilo2::testing
