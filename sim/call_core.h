#pragma once
/// The modem's side of one fax call, knowing nothing of its transport: the adapter feeds in
/// what the receiver sent and when, and takes out what the modem does next (write bytes, switch
/// the carrier, end the call). Time comes in as milliseconds on the adapter's clock, so a test
/// drives the call through any timing without sleeping.
///
/// Loop of an adapter:
///   core.start(now);
///   while (!core.ended()) {
///     while (auto a = core.next_action(now)) { carry out *a; if a is a write: core.wrote(now); }
///     wait for input until core.wake_at_ms() (-1: input only), feeding core.receive(...);
///   }

#include <cstdint>
#include <optional>
#include <vector>

#include "call_script.h"
#include "transcript.h"

namespace quilo::sim {

struct Action {
  enum class Kind { kWrite, kCarrier, kEndCall };
  Kind kind = Kind::kWrite;
  std::vector<std::uint8_t> bytes;  // kWrite
  bool carrier_on = false;          // kCarrier
};

class CallCore {
 public:
  CallCore(const CallScript& script, Transcript& transcript, int call_number);

  void start(std::int64_t now_ms);
  /// Data bytes the receiver sent, read at now_ms.
  void receive(const std::uint8_t* data, std::size_t n, std::int64_t now_ms);
  /// The receiver closed the line: the call ends.
  void receiver_closed(std::int64_t now_ms);
  /// The call is cut short from outside (the run's time limit).
  void abort(std::int64_t now_ms, const char* reason);

  /// The next thing to do at now_ms, or nothing while the call waits (for time or for input).
  [[nodiscard]] std::optional<Action> next_action(std::int64_t now_ms);
  /// The last write handed out is complete at now_ms.
  void wrote(std::int64_t now_ms);
  /// When next_action may have something without new input; -1 when only input moves the call.
  [[nodiscard]] std::int64_t wake_at_ms() const;
  [[nodiscard]] bool ended() const { return ended_; }
  /// Whether the carrier is on now, as the modem has switched it.
  [[nodiscard]] bool carrier() const { return carrier_; }

 private:
  enum class Step {
    kCarrierAtStart, kOpeningLines, kWaitFirstDc2, kJunk, kReportDelay, kPage,
    kWaitGoAhead, kAfterLast, kCarrierOff, kDisconnectDelay, kDisconnect, kLinger, kDone
  };

  /// Records the bytes as sent (`page` 0: not page data) and hands them out.
  std::optional<Action> write(const char* what, std::vector<std::uint8_t> bytes, std::size_t page = 0);
  std::optional<Action> next_page_chunk(std::int64_t now_ms);
  void begin_end_of_call();
  void finish(std::int64_t now_ms, const char* reason);

  const CallScript& script_;
  Transcript& transcript_;
  int call_number_;
  Step step_ = Step::kCarrierAtStart;
  bool ended_ = false;
  bool carrier_ = false;
  std::int64_t now_ms_ = 0;

  std::vector<std::vector<std::uint8_t>> opening_;  // RING, CONNECT FAX, ZyXEL with CR LF
  std::size_t line_index_ = 0;
  std::int64_t not_before_ms_ = 0;  // the current step waits until then

  bool first_dc2_seen_ = false;

  std::size_t page_index_ = 0;      // the page being sent or just ended
  std::size_t page_offset_ = 0;     // bytes of it already sent
  std::int64_t page_start_ms_ = 0;  // when its first byte went out (pacing)
  std::int64_t page_end_ms_ = 0;    // when its last byte was written
  bool page_end_pending_ = false;   // the last write handed out completes the page
  long page_bytes_total_ = 0;       // page data sent in this call (carrier drop fault)
  bool go_ahead_ = false;           // a go-ahead DC2 arrived while waiting
  bool skip_disconnect_ = false;    // carrier dropped instead of the connect report
  int pending_pause_ms_ = 0;        // pause that starts when the write handed out completes
  std::int64_t linger_until_ms_ = 0;
};

}  // namespace quilo::sim
