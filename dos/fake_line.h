#pragma once
/// Test doubles for quilo's unit tests: a scripted modem behind the Line interface, a tick clock
/// that moves on by itself, a keyboard with keys to give and a console that keeps its text.
///
/// FakeModem plays a script of steps in order: data to deliver, a carrier change (seen once the
/// data before it was read, as a real line orders them), or a pause until the receiver has sent
/// a DC2, or a while of silence. Waits never wait.

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "console_keyboard.h"
#include "line.h"
#include "platform/tick_clock.h"
#include "receiver.h"

namespace quilo::dos::testing {

struct ModemStep {
  enum class Kind { kData, kCarrier, kAwaitDc2, kIdle } kind = Kind::kData;
  std::vector<std::uint8_t> data;
  bool carrier = true;
  int idle_looks = 0;  // kIdle: looks at the line that pass before the next step
};

struct FakeModemState {
  std::deque<ModemStep> script;
  std::uint8_t modem = hostline::kModemDsr | hostline::kModemCts | hostline::kModemDcd;
  std::vector<std::uint8_t> sent;  // every byte the receiver wrote
  std::size_t dc2_seen = 0;        // DC2 bytes not yet taken by a kAwaitDc2 step
  std::vector<bool> dtr_changes;
  bool rts_cts = false;
  long speed = 0;
  bool line_open = false;
  // Each write leaves the byte queued for this many tx_queued() calls.
  int queue_drain_calls = 0;
  int queued_calls_left = 0;
  int writes_while_queued = 0;
};

class FakeLine final : public hostline::Line {
 public:
  explicit FakeLine(std::shared_ptr<FakeModemState> state) : s_(std::move(state)) {
    s_->line_open = true;
  }
  ~FakeLine() override { s_->line_open = false; }

  int native_handle() const override { return -1; }
  std::string description() const override { return "fake://modem"; }

  std::size_t bytes_waiting() override {
    advance();
    return !s_->script.empty() && s_->script.front().kind == ModemStep::Kind::kData
               ? s_->script.front().data.size()
               : 0;
  }
  std::size_t read_waiting(std::uint8_t* buf, std::size_t max) override {
    advance();
    if (s_->script.empty() || s_->script.front().kind != ModemStep::Kind::kData) return 0;
    std::vector<std::uint8_t>& d = s_->script.front().data;
    const std::size_t n = std::min(max, d.size());
    std::copy(d.begin(), d.begin() + static_cast<std::ptrdiff_t>(n), buf);
    d.erase(d.begin(), d.begin() + static_cast<std::ptrdiff_t>(n));
    if (d.empty()) s_->script.pop_front();
    return n;
  }
  hostline::WaitResult wait_readable(int) override {
    return bytes_waiting() > 0 ? hostline::WaitResult::kReadable : hostline::WaitResult::kTimeout;
  }
  hostline::LineStatus write(const std::uint8_t* data, std::size_t n, int,
                             std::size_t* written) override {
    if (s_->queued_calls_left > 0) ++s_->writes_while_queued;
    for (std::size_t i = 0; i < n; ++i) {
      s_->sent.push_back(data[i]);
      if (data[i] == 0x12) ++s_->dc2_seen;
    }
    s_->queued_calls_left = s_->queue_drain_calls;
    *written = n;
    return hostline::LineStatus::ok();
  }
  std::size_t tx_queued() override {
    if (s_->queued_calls_left == 0) return 0;
    --s_->queued_calls_left;
    return 1;
  }
  std::size_t tx_queue_size() const override { return 4096; }
  std::uint8_t modem_status() override {
    advance(true);
    return s_->modem;
  }
  hostline::LineStatus set_dtr(bool on) override {
    s_->dtr_changes.push_back(on);
    return hostline::LineStatus::ok();
  }
  hostline::LineStatus set_rts_cts(bool on) override {
    s_->rts_cts = on;
    return hostline::LineStatus::ok();
  }
  hostline::LineStatus set_xon_xoff_off() override { return hostline::LineStatus::ok(); }
  hostline::LineStatus set_speed_8n1(long bps) override {
    s_->speed = bps;
    return hostline::LineStatus::ok();
  }
  hostline::LineStatus flush_input() override { return hostline::LineStatus::ok(); }
  hostline::LineStatus flush_output() override { return hostline::LineStatus::ok(); }
  hostline::LineStatus resume_output() override { return hostline::LineStatus::ok(); }

 private:
  // Takes the steps that are due: DC2 pauses already answered, silences that have passed, and,
  // when the modem status is asked for, carrier changes (data never reads past one unseen).
  void advance(bool show_changes = false) {
    while (!s_->script.empty()) {
      ModemStep& step = s_->script.front();
      if (step.kind == ModemStep::Kind::kCarrier) {
        if (!show_changes) return;
        if (step.carrier) {
          s_->modem |= hostline::kModemDcd;
        } else {
          s_->modem &= static_cast<std::uint8_t>(~hostline::kModemDcd);
        }
        s_->script.pop_front();
      } else if (step.kind == ModemStep::Kind::kAwaitDc2 && s_->dc2_seen > 0) {
        s_->dc2_seen = 0;
        s_->script.pop_front();
      } else if (step.kind == ModemStep::Kind::kIdle) {
        if (--step.idle_looks > 0) return;
        s_->script.pop_front();
      } else {
        return;
      }
    }
  }

  std::shared_ptr<FakeModemState> s_;
};

/// Script helpers.
inline ModemStep data(const std::string& bytes) {
  return ModemStep{ModemStep::Kind::kData, std::vector<std::uint8_t>(bytes.begin(), bytes.end()), true, 0};
}
inline ModemStep carrier(bool on) { return ModemStep{ModemStep::Kind::kCarrier, {}, on, 0}; }
inline ModemStep await_dc2() { return ModemStep{ModemStep::Kind::kAwaitDc2, {}, true, 0}; }
/// Silence for n looks at the line (time passing, for a receiver that polls).
inline ModemStep idle(int looks) { return ModemStep{ModemStep::Kind::kIdle, {}, true, looks}; }

/// A clock that moves on one tick each time it is read, starting where the test sets it.
class SteppingClock final : public TickClock {
 public:
  explicit SteppingClock(std::uint32_t start = 0, std::uint32_t step = 1) : now_(start), step_(step) {}
  std::uint32_t ticks() override {
    const std::uint32_t t = now_;
    now_ = (now_ + step_) % kTicksPerDay;
    return t;
  }

 private:
  std::uint32_t now_;
  std::uint32_t step_;
};

/// Gives its keys one by one, one key per key_waiting() that found one waiting.
class ScriptedKeyboard final : public hostline::ConsoleKeyboard {
 public:
  std::deque<int> keys;
  /// key_waiting() calls before the first key is waiting.
  int calls_before_keys = 0;
  bool key_waiting() override {
    if (calls_before_keys > 0) {
      --calls_before_keys;
      return false;
    }
    return !keys.empty();
  }
  int read_key() override {
    if (keys.empty()) return -1;
    const int k = keys.front();
    keys.pop_front();
    return k;
  }
};

class StringConsole final : public ConsoleOutput {
 public:
  std::string text;
  int write(std::string_view t) override {
    text += t;
    return 0;
  }
  bool is_terminal() const override { return false; }
};

}  // namespace quilo::dos::testing
