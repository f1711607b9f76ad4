#pragma once
/// Test doubles for quilo2's host: a clock that moves only when slept on or waited on, and a
/// COM line whose received bytes arrive at set moments of that clock. Unit tests never sleep.

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "line.h"
#include "platform/host_clock.h"

namespace quilo2::testing {

/// Time as milliseconds since midnight of a fixed day.
class FakeClock final : public os2::HostClock {
 public:
  void set(int hours, int minutes, int seconds, int hundredths) {
    ms = ((hours * 60LL + minutes) * 60 + seconds) * 1000 + hundredths * 10LL;
  }
  os2::DateTime now() override;
  void sleep_ms(std::uint32_t n) override {
    ms += n;
    slept_ms += n;
  }
  long long ms = 12LL * 3600 * 1000;
  long long slept_ms = 0;
};

class FakeLine final : public hostline::Line {
 public:
  explicit FakeLine(FakeClock& clock) : clock_(clock) {}

  /// Bytes that arrive in the receive queue at clock time at_ms.
  void arrive(long long at_ms, const std::string& bytes);
  void arrive_now(const std::string& bytes) { arrive(clock_.ms, bytes); }
  /// Carrier goes off at clock time at_ms (it is on until then).
  void carrier_off_at(long long at_ms) { carrier_off_ms_ = at_ms; }

  int native_handle() const override { return -1; }
  std::string description() const override { return "fake"; }
  std::size_t bytes_waiting() override;
  std::size_t read_waiting(std::uint8_t* buf, std::size_t max) override;
  hostline::WaitResult wait_readable(int timeout_ms) override;
  hostline::LineStatus write(const std::uint8_t* data, std::size_t n, int timeout_ms,
                             std::size_t* written) override;
  std::size_t tx_queued() override;
  std::size_t tx_queue_size() const override { return tx_size; }
  std::uint8_t modem_status() override;
  hostline::LineStatus set_dtr(bool on) override;
  hostline::LineStatus set_rts_cts(bool) override { return {}; }
  hostline::LineStatus set_xon_xoff_off() override {
    ++xon_xoff_off_calls;
    return {};
  }
  hostline::LineStatus set_speed_8n1(long) override { return {}; }
  hostline::LineStatus flush_input() override {
    rx_.clear();
    ++flush_input_calls;
    return {};
  }
  hostline::LineStatus flush_output() override {
    tx_pending = 0;
    ++flush_output_calls;
    return {};
  }
  hostline::LineStatus resume_output() override {
    ++resume_calls;
    return {};
  }

  /// Written bytes with the clock time each went out.
  struct Sent {
    long long at_ms;
    std::uint8_t byte;
  };
  std::vector<Sent> sent;
  /// DTR changes with their times.
  std::vector<std::pair<long long, bool>> dtr_changes;
  std::size_t tx_size = 16;
  /// The transmit queue holds n bytes from now on and sends one every drain_ms (0: never).
  void queue_tx(std::size_t n, long long drain_ms) {
    tx_pending = n;
    tx_drain_ms = drain_ms;
    tx_drained_at_ = clock_.ms;
  }
  std::size_t tx_pending = 0;
  long long tx_drain_ms = 0;
  int xon_xoff_off_calls = 0;
  int flush_input_calls = 0;
  int flush_output_calls = 0;
  int resume_calls = 0;
  int largest_read = 0;             // the most bytes one read_waiting() asked for
  /// Bytes the line counts as waiting (and wakes a wait for) but never hands out, as a line
  /// whose count and read disagree.
  std::size_t unreadable_waiting = 0;

 private:
  void deliver_due();
  FakeClock& clock_;
  std::multimap<long long, std::string> schedule_;
  std::deque<std::uint8_t> rx_;
  long long carrier_off_ms_ = -1;
  long long tx_drained_at_ = 0;
};

/// A fake clock installed for the platform calls and a fake line behind COM handle 5, stored
/// in the COM-handle layer (com_init not yet called); RBUF unset.
class ComTest : public ::testing::Test {
 protected:
  static constexpr std::uint16_t kHandle = 5;
  void SetUp() override;
  void TearDown() override;
  FakeClock clock;
  FakeLine* line = nullptr;  // owned by the platform's device table
};

}  // namespace quilo2::testing
