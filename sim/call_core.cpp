/*
 * Plays the modem's side of one call as a state machine. next_action runs from step to step at one
 * moment until a step yields an action or has to wait; receive and wrote only change the flags and
 * times that it reads on its next call. Pauses go through not_before_ms_, and one attached to a
 * write starts only in wrote, so each write must be reported before next_action is asked again.
 * Events are recorded in the transcript as they happen, and finish is the one way into kDone.
 */
#include "call_core.h"

#include <algorithm>
#include <string>

namespace quilo::sim {

namespace {

constexpr std::uint8_t kDc2 = 0x12;
// After the disconnect report the receiver closes the line; a peer that never does is dropped.
constexpr std::int64_t kLingerMs = 30000;

std::vector<std::uint8_t> line_bytes(const std::string& text) {
  std::vector<std::uint8_t> out(text.begin(), text.end());
  out.push_back('\r');
  out.push_back('\n');
  return out;
}

}  // namespace

// The script and the transcript are held by reference, so both must outlive this object.
CallCore::CallCore(const CallScript& script, Transcript& transcript, int call_number)
    : script_(script), transcript_(transcript), call_number_(call_number) {}

// The RING lines are queued first because kOpeningLines tells them from the result lines by index
// alone. The queue is appended to, not cleared, so an object serves one call.
void CallCore::start(std::int64_t now_ms) {
  now_ms_ = now_ms;
  transcript_.add(Record(now_ms, "call").number("n", call_number_));
  for (int i = 0; i < script_.ring_lines; ++i) opening_.push_back(line_bytes("RING"));
  opening_.push_back(line_bytes("CONNECT FAX"));
  opening_.push_back(line_bytes("ZyXEL"));
  step_ = Step::kCarrierAtStart;
}

void CallCore::receive(const std::uint8_t* data, std::size_t n, std::int64_t now_ms) {
  if (ended_ || n == 0) return;
  now_ms_ = now_ms;
  transcript_.add(Record(now_ms, "rx").hex("hex", {data, n}));
  if (std::find(data, data + n, kDc2) == data + n) return;
  // Set in any step: a DC2 that comes while the opening lines are still going out already
  // satisfies kWaitFirstDc2.
  first_dc2_seen_ = true;
  // A DC2 counts as the go-ahead only once the page is out and the guard time has passed:
  // earlier ones were sent before the receiver saw the page.
  if (step_ == Step::kWaitGoAhead && !page_end_pending_ &&
      now_ms >= page_end_ms_ + script_.dc2_guard_ms) {
    go_ahead_ = true;
  }
}

void CallCore::receiver_closed(std::int64_t now_ms) { finish(now_ms, "closed"); }

void CallCore::abort(std::int64_t now_ms, const char* reason) { finish(now_ms, reason); }

// The first reason wins: later calls return early, so a call gets a single end record.
void CallCore::finish(std::int64_t now_ms, const char* reason) {
  if (ended_) return;
  ended_ = true;
  step_ = Step::kDone;
  transcript_.add(Record(now_ms, "end").text("reason", reason));
}

// The record bears now_ms_, the moment the bytes are handed out, not the moment the transport
// finishes them. It must be made before bytes is moved into the action.
std::optional<Action> CallCore::write(const char* what, std::vector<std::uint8_t> bytes,
                                      std::size_t page) {
  Record r(now_ms_, "tx");
  r.text("what", what);
  if (page > 0) r.number("page", static_cast<long long>(page));
  transcript_.add(r.hex("hex", bytes));
  Action a;
  a.kind = Action::Kind::kWrite;
  a.bytes = std::move(bytes);
  return a;
}

void CallCore::wrote(std::int64_t now_ms) {
  now_ms_ = now_ms;
  // The pause counts from the end of the write: one finished at 5 with a pause of 2500 holds the
  // next step until 2505. It is then cleared so that a later write does not inherit it.
  not_before_ms_ = now_ms + pending_pause_ms_;
  pending_pause_ms_ = 0;
  // The guard time and the go-ahead timeout both run from here, when the page's last byte is out,
  // not from when it was handed over.
  if (page_end_pending_) {
    page_end_pending_ = false;
    page_end_ms_ = now_ms;
  }
}

// Needs a page with bytes left and, when a drop limit is set, a total still below it; kPage checks
// both before calling.
std::optional<Action> CallCore::next_page_chunk(std::int64_t now_ms) {
  const std::vector<std::uint8_t>& page = script_.pages[page_index_];
  if (page_offset_ == 0) page_start_ms_ = now_ms;
  std::size_t n = std::min(script_.chunk_bytes, page.size() - page_offset_);
  // At least one byte, even for rates below 20 bytes per second, where the division gives 0.
  if (script_.rate_bytes_per_s > 0) {
    // Paced in slices of about 50 ms, each not before its place on the line's time axis.
    n = std::min(n, static_cast<std::size_t>(std::max(1L, script_.rate_bytes_per_s / 20)));
    // Measured from the page's start, so a late slice does not push back the ones after it. At
    // 1800 bytes/s, offset 180 is due 100 ms after the start.
    const std::int64_t due = page_start_ms_ + static_cast<std::int64_t>(page_offset_) * 1000 /
                                                   script_.rate_bytes_per_s;
    if (now_ms < due) {
      // Also tells wake_at_ms when the adapter should come back.
      not_before_ms_ = due;
      return std::nullopt;
    }
  }
  if (script_.drop_after_bytes >= 0) {
    // Cuts the chunk so the total lands exactly on the limit: with 17 allowed and 13 sent, 4 go
    // out.
    n = std::min(n, static_cast<std::size_t>(script_.drop_after_bytes - page_bytes_total_));
  }
  std::vector<std::uint8_t> chunk(page.begin() + static_cast<std::ptrdiff_t>(page_offset_),
                                  page.begin() + static_cast<std::ptrdiff_t>(page_offset_ + n));
  std::optional<Action> a = write("page", std::move(chunk), page_index_ + 1);
  page_offset_ += n;
  page_bytes_total_ += static_cast<long>(n);
  pending_pause_ms_ = script_.pause_ms;
  if (page_offset_ == page.size()) {
    page_end_pending_ = true;
    // Go-aheads count per page; page_end_pending_ keeps new ones out until wrote reports this
    // chunk complete.
    go_ahead_ = false;
    step_ = Step::kWaitGoAhead;
  }
  return a;
}

void CallCore::begin_end_of_call() { step_ = Step::kCarrierOff; }

// A break goes round the loop into the new step at the same now_ms, while a return hands control
// to the adapter. Steps that return an action set the state for the next call first.
std::optional<Action> CallCore::next_action(std::int64_t now_ms) {
  now_ms_ = now_ms;
  for (;;) {
    switch (step_) {
      case Step::kCarrierAtStart: {
        carrier_ = script_.carrier_at_start;
        transcript_.add(Record(now_ms, "carrier").boolean("on", carrier_));
        step_ = Step::kOpeningLines;
        line_index_ = 0;
        Action a;
        a.kind = Action::Kind::kCarrier;
        a.carrier_on = carrier_;
        return a;
      }
      case Step::kOpeningLines:
        // Tested before the index, so the pause after the last line also passes before the call
        // moves on.
        if (now_ms < not_before_ms_) return std::nullopt;
        if (line_index_ < opening_.size()) {
          const bool ring = line_index_ < static_cast<std::size_t>(script_.ring_lines);
          pending_pause_ms_ = script_.line_pause_ms;
          return write(ring ? "ring" : "result", opening_[line_index_++]);
        }
        step_ = Step::kWaitFirstDc2;
        break;
      // This step has no timeout; without a DC2 the call stays here until it is closed or aborted.
      case Step::kWaitFirstDc2:
        if (!first_dc2_seen_) return std::nullopt;
        transcript_.add(Record(now_ms, "go_ahead").number("page", 0));
        step_ = Step::kJunk;
        line_index_ = 0;
        break;
      case Step::kJunk:
        if (now_ms < not_before_ms_) return std::nullopt;
        if (line_index_ < script_.junk.size()) {
          const std::string& j = script_.junk[line_index_++];
          pending_pause_ms_ = script_.line_pause_ms;
          return write("junk", std::vector<std::uint8_t>(j.begin(), j.end()));
        }
        step_ = Step::kReportDelay;
        not_before_ms_ = now_ms + script_.report_delay_ms;
        break;
      case Step::kReportDelay:
        if (now_ms < not_before_ms_) return std::nullopt;
        page_index_ = 0;
        page_offset_ = 0;
        // skip_disconnect_ sends kCarrierOff straight to kLinger, so no disconnect line follows.
        if (script_.drop_before_report) {
          skip_disconnect_ = true;
          step_ = Step::kCarrierOff;
          break;
        }
        step_ = Step::kPage;
        if (script_.send_report) {
          pending_pause_ms_ = script_.line_pause_ms;
          return write("report", line_bytes(script_.report_line));
        }
        break;
      case Step::kPage:
        // Comes before the pause test, so the carrier drops without waiting out pause_ms. A limit
        // of 0 ends the call before any page data.
        if (script_.drop_after_bytes >= 0 && page_bytes_total_ >= script_.drop_after_bytes) {
          begin_end_of_call();
          break;
        }
        if (page_index_ >= script_.pages.size()) {
          step_ = Step::kAfterLast;
          break;
        }
        if (now_ms < not_before_ms_) return std::nullopt;
        // An empty page causes no write, so wrote will not set its end time; it is set here and
        // the go-ahead is awaited as usual.
        if (script_.pages[page_index_].empty()) {
          page_end_ms_ = now_ms;
          go_ahead_ = false;
          step_ = Step::kWaitGoAhead;
          break;
        }
        if (std::optional<Action> a = next_page_chunk(now_ms)) return a;
        return std::nullopt;
      case Step::kWaitGoAhead:
        if (page_end_pending_) return std::nullopt;
        if (go_ahead_) {
          transcript_.add(
              Record(now_ms, "go_ahead").number("page", static_cast<long long>(page_index_ + 1)));
          ++page_index_;
          page_offset_ = 0;
          // Cancels what is left of the pause after the last chunk, so the next page starts right
          // at the go-ahead.
          not_before_ms_ = now_ms;
          step_ = Step::kPage;
          break;
        }
        if (now_ms >= page_end_ms_ + script_.dc2_wait_ms) {
          transcript_.add(Record(now_ms, "dc2_timeout")
                              .number("page", static_cast<long long>(page_index_ + 1)));
          begin_end_of_call();
          break;
        }
        return std::nullopt;
      case Step::kAfterLast:
        step_ = Step::kCarrierOff;
        if (!script_.after_last.empty()) return write("after_last", script_.after_last);
        break;
      case Step::kCarrierOff: {
        // The delay and linger times are set before the early exit below, because they apply even
        // if the carrier was already off.
        step_ = skip_disconnect_ ? Step::kLinger : Step::kDisconnectDelay;
        not_before_ms_ = now_ms + script_.disconnect_delay_ms;
        linger_until_ms_ = now_ms + kLingerMs;
        if (!carrier_) break;
        carrier_ = false;
        transcript_.add(Record(now_ms, "carrier").boolean("on", false));
        Action a;
        a.kind = Action::Kind::kCarrier;
        a.carrier_on = false;
        return a;
      }
      case Step::kDisconnectDelay:
        if (now_ms < not_before_ms_) return std::nullopt;
        step_ = Step::kDisconnect;
        break;
      case Step::kDisconnect: {
        step_ = Step::kLinger;
        // Linger starts over here, since the disconnect delay has used up part of the time set at
        // carrier off.
        linger_until_ms_ = now_ms + kLingerMs;
        const std::string line = disconnect_report_line(script_);
        if (!line.empty()) return write("disconnect", line_bytes(line));
        break;
      }
      case Step::kLinger:
        if (now_ms >= linger_until_ms_) {
          finish(now_ms, "linger");
          Action a;
          a.kind = Action::Kind::kEndCall;
          return a;
        }
        return std::nullopt;
      case Step::kDone:
        return std::nullopt;
    }
  }
}

// Must mirror the waits in next_action: a step that waits on a time reports that time, and steps
// that act at once fall to the default. While a page's last write is unfinished the answer is -1,
// because only wrote can move the call on.
std::int64_t CallCore::wake_at_ms() const {
  switch (step_) {
    case Step::kWaitFirstDc2:
    case Step::kDone:
      return -1;
    case Step::kWaitGoAhead:
      if (page_end_pending_) return -1;
      return go_ahead_ ? now_ms_ : page_end_ms_ + script_.dc2_wait_ms;
    case Step::kLinger:
      return linger_until_ms_;
    case Step::kOpeningLines:
    case Step::kJunk:
    case Step::kReportDelay:
    case Step::kPage:
    case Step::kDisconnectDelay:
      return std::max(not_before_ms_, now_ms_);
    default:
      return now_ms_;
  }
}

}  // namespace quilo::sim
