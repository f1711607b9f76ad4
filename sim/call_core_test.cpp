/*
 * Tests the call state machine without a transport or real time. Most tests describe a call as a
 * CallScript plus timed inputs, let play run it on a fake clock and compare the log of actions
 * line by line, so a wrong time, order or extra action shows up alike. The go-ahead test drives
 * CallCore by hand instead, because play completes each write at once and so cannot show a page
 * still being written.
 */
#include "call_core.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace quilo::sim {
namespace {

// The kind defaults to kDc2, so {5} in the input lists means a DC2 at 5 ms.
struct Input {
  std::int64_t t;
  enum Kind { kDc2, kByte, kClose } kind = kDc2;
};

/// Plays a call the way an adapter does, on a fake clock: at each moment it carries out every
/// due action (a write completes at once), then moves to the next input or wake-up time.
/// Each action becomes one line: "T carrier on", "T text CONNECT FAX" (line end and padding
/// cut), "T data 13".
std::vector<std::string> play(const CallScript& script, std::vector<Input> inputs,
                              Transcript* transcript_out = nullptr,
                              std::int64_t until_ms = 200000) {
  Transcript local;
  // The core keeps a reference to the transcript, so the local one stands in for the whole run
  // when the caller passes none.
  Transcript& transcript = transcript_out ? *transcript_out : local;
  CallCore core(script, transcript, 1);
  std::vector<std::string> log;
  std::int64_t now = 0;
  std::size_t next_input = 0;
  core.start(now);
  while (!core.ended() && now <= until_ms) {
    while (auto a = core.next_action(now)) {
      std::string line = std::to_string(now) + " ";
      if (a->kind == Action::Kind::kCarrier) {
        line += a->carrier_on ? "carrier on" : "carrier off";
      } else if (a->kind == Action::Kind::kEndCall) {
        line += "end";
      } else {
        // One control byte other than CR or LF makes the whole write count as data, which is then
        // logged by size alone.
        const bool text = std::all_of(a->bytes.begin(), a->bytes.end(),
                                      [](std::uint8_t b) { return b >= 0x20 || b == '\r' || b == '\n'; });
        std::string s(a->bytes.begin(), a->bytes.end());
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
        line += text ? "text " + s : "data " + std::to_string(a->bytes.size());
        // Reported before next_action is asked again, so a pause attached to this write starts at
        // the current moment.
        core.wrote(now);
      }
      log.push_back(line);
    }
    std::int64_t next = core.wake_at_ms();
    // On a tie the input goes first, so a DC2 arriving at the very moment of a timeout is received
    // before the timeout is tested.
    if (next_input < inputs.size() && (next < 0 || inputs[next_input].t <= next)) {
      const Input in = inputs[next_input++];
      // The clock never runs backwards: an input dated before now is delivered now.
      now = std::max(now, in.t);
      if (in.kind == Input::kClose) {
        core.receiver_closed(now);
      } else {
        const std::uint8_t b = in.kind == Input::kDc2 ? 0x12 : 0x41;
        core.receive(&b, 1, now);
      }
    } else if (next >= 0) {
      now = std::max(now, next);
    } else {
      break;  // waiting for input that never comes
    }
  }
  return log;
}

CallScript two_small_pages() {
  CallScript s;
  s.report_line = "/S1440V0T0R0L2C0P+1 555 0100         ";
  s.remote_id = "+1 555 0100";
  // The pages hold only 0 and 1 bytes, so both are logged as data, and their sizes, 13 and 9, tell
  // them apart.
  s.pages = {std::vector<std::uint8_t>(13, 0), std::vector<std::uint8_t>(9, 1)};
  return s;
}

using Log = std::vector<std::string>;

TEST(CallCore, PlaysTheWholeCallInOrder) {
  const CallScript s = two_small_pages();
  // DC2s at 5 (the start), 100 (inside the 200 ms guard: sent before page 1 arrived), 300,
  // 600: the go-aheads for page 2 and for the end.
  const Log log = play(s, {{5}, {100}, {300}, {600}, {2000, Input::kClose}});
  // Page 1 ends at 5, so its guard runs to 205: the DC2 at 100 is ignored and the one at 300
  // counts. The disconnect line follows the carrier drop at 600 by 500 ms. Closing the line adds
  // nothing to the log, as it yields no action.
  const Log want = {
      "0 carrier on",
      "0 text CONNECT FAX",
      "0 text ZyXEL",
      "5 text /S1440V0T0R0L2C0P+1 555 0100",
      "5 data 13",
      "300 data 9",
      "600 carrier off",
      "1100 text DISCONNECT0P+1 555 0100",
  };
  EXPECT_EQ(log, want);
}

TEST(CallCore, DisconnectAndOpeningVariants) {
  struct Case {
    const char* name;
    void (*edit)(CallScript&);
    Log want;
  };
  const Case cases[] = {
      {"unconfirmed, rings, junk, paced lines",
       [](CallScript& s) {
         s.disconnect = DisconnectKind::kUnconfirmed;
         s.ring_lines = 2;
         s.junk = {"OK\r\n", "+FCON\r\n"};
         // Each line holds back the next step by 10 ms, the last ones included: ZyXEL at 30 puts
         // the first junk at 40, although the DC2 came at 5, and the report at 60 puts the page at
         // 70.
         s.line_pause_ms = 10;
         s.pages.resize(1);
       },
       {"0 carrier on", "0 text RING", "10 text RING", "20 text CONNECT FAX", "30 text ZyXEL",
        "40 text OK", "50 text +FCON", "60 text /S1440V0T0R0L2C0P+1 555 0100", "70 data 13",
        "300 carrier off", "800 text DISCONNECT1P+1 555 0100"}},
      {"no disconnect report, no pages",
       [](CallScript& s) {
         s.disconnect = DisconnectKind::kNone;
         s.pages.clear();
       },
       {"0 carrier on", "0 text CONNECT FAX", "0 text ZyXEL",
        "5 text /S1440V0T0R0L2C0P+1 555 0100", "5 carrier off"}},
      {"carrier drop instead of the report",
       [](CallScript& s) { s.drop_before_report = true; },
       {"0 carrier on", "0 text CONNECT FAX", "0 text ZyXEL", "5 carrier off"}},
      {"no report, pages after a silent delay",
       [](CallScript& s) {
         s.send_report = false;
         // Counted from the DC2 at 5, which puts the page at 11005. The DC2 at 300 falls within
         // the delay and is no go-ahead; the one at 11300 is past the guard, which ends at 11205.
         s.report_delay_ms = 11000;
         s.pages.resize(1);
       },
       {"0 carrier on", "0 text CONNECT FAX", "0 text ZyXEL", "11005 data 13",
        "11300 carrier off", "11800 text DISCONNECT0P+1 555 0100"}},
      {"carrier off from the start",
       [](CallScript& s) {
         // The start still yields a carrier action, here "off". At the end there is nothing to
         // switch, yet the 500 ms before the disconnect line still pass, from 300 to 800.
         s.carrier_at_start = false;
         s.pages.resize(1);
       },
       {"0 carrier off", "0 text CONNECT FAX", "0 text ZyXEL",
        "5 text /S1440V0T0R0L2C0P+1 555 0100", "5 data 13",
        "800 text DISCONNECT0P+1 555 0100"}},
  };
  for (const Case& c : cases) {
    CallScript s = two_small_pages();
    c.edit(s);
    // One list serves all cases: the start, a go-ahead, a late go-ahead for the delayed page, and
    // the close. The close must come before the linger time runs out, which is at 30005 in the
    // case that drops the carrier at 5; otherwise an "end" line would be logged.
    const std::vector<Input> inputs = {{5}, {300}, {11300}, {30000, Input::kClose}};
    EXPECT_EQ(play(s, inputs), c.want) << c.name;
  }
}

TEST(CallCore, DataFaults) {
  struct Case {
    const char* name;
    void (*edit)(CallScript&);
    std::vector<Input> inputs;
    Log want;
  };
  const Case cases[] = {
      {"trailer split 4+5 by chunk size and pause",
       [](CallScript& s) {
         // Chunks of 8 split the 13 bytes into 8 and 5. The second goes out 2500 ms after the
         // first, at 2505, so the guard ends at 2705 and the DC2 at 2800 counts.
         s.chunk_bytes = 8;
         s.pause_ms = 2500;
         s.pages.resize(1);
       },
       {{5}, {2800}, {9000, Input::kClose}},
       {"0 carrier on", "0 text CONNECT FAX", "0 text ZyXEL",
        "5 text /S1440V0T0R0L2C0P+1 555 0100", "5 data 8", "2505 data 5", "2800 carrier off",
        "3300 text DISCONNECT0P+1 555 0100"}},
      {"carrier drop mid-page",
       [](CallScript& s) { s.drop_after_bytes = 17; },
       {{5}, {300}, {9000, Input::kClose}},
       {"0 carrier on", "0 text CONNECT FAX", "0 text ZyXEL",
        "5 text /S1440V0T0R0L2C0P+1 555 0100", "5 data 13", "300 data 4", "300 carrier off",
        "800 text DISCONNECT0P+1 555 0100"}},
      {"bytes after the last page, before carrier off",
       [](CallScript& s) {
         s.pages.resize(1);
         // Sent on the go-ahead for the last page and before the carrier is switched, so both
         // lines carry the time 300.
         s.after_last = {0x01, 0x02, 0x03};
       },
       {{5}, {300}, {9000, Input::kClose}},
       {"0 carrier on", "0 text CONNECT FAX", "0 text ZyXEL",
        "5 text /S1440V0T0R0L2C0P+1 555 0100", "5 data 13", "300 data 3", "300 carrier off",
        "800 text DISCONNECT0P+1 555 0100"}},
      {"no go-ahead: the remote gives up",
       [](CallScript& s) { s.dc2_wait_ms = 15000; },
       {{5}, {40000, Input::kClose}},
       {"0 carrier on", "0 text CONNECT FAX", "0 text ZyXEL",
        "5 text /S1440V0T0R0L2C0P+1 555 0100", "5 data 13", "15005 carrier off",
        "15505 text DISCONNECT0P+1 555 0100"}},
      {"other bytes are not a go-ahead; closing ends the call mid-page wait",
       [](CallScript& s) { (void)s; },
       {{5}, {400, Input::kByte}, {500, Input::kClose}},
       {"0 carrier on", "0 text CONNECT FAX", "0 text ZyXEL",
        "5 text /S1440V0T0R0L2C0P+1 555 0100", "5 data 13"}},
  };
  for (const Case& c : cases) {
    CallScript s = two_small_pages();
    c.edit(s);
    EXPECT_EQ(play(s, c.inputs), c.want) << c.name;
  }
}

TEST(CallCore, RateThrottleSpreadsThePageOverItsLineTime) {
  CallScript s = two_small_pages();
  s.pages = {std::vector<std::uint8_t>(1800, 0)};
  s.rate_bytes_per_s = 1800;  // 14400 bit/s
  // The last slice goes out at 950, so the guard ends at 1150 and the DC2 at 1300 is accepted.
  const Log log = play(s, {{0}, {1300}, {9000, Input::kClose}});
  // 20 slices of 90 bytes, one every 50 ms: the page takes its second on the line.
  ASSERT_EQ(log.size(), 4u + 20 + 2);
  // Entries 0 to 3 are the carrier, the two opening lines and the report; the slices fill 4 to 23,
  // and the carrier drop and disconnect line make up the last two.
  EXPECT_EQ(log[4], "0 data 90");
  EXPECT_EQ(log[5], "50 data 90");
  EXPECT_EQ(log[23], "950 data 90");
  EXPECT_EQ(log[24], "1300 carrier off");
}

TEST(CallCore, AGoAheadCountsOnlyAfterThePageIsWrittenAndTheGuardHasPassed) {
  CallScript s = two_small_pages();
  Transcript transcript;
  transcript.keep_lines(true);
  CallCore core(s, transcript, 1);
  core.start(0);
  const std::uint8_t dc2 = 0x12;
  // Takes the opening actions until the core waits for the first DC2.
  while (core.next_action(0)) {
  }
  core.receive(&dc2, 1, 1);
  std::optional<Action> a;
  do {
    a = core.next_action(1);
    // Every write but the 13-byte page is reported complete, so the loop ends with that page
    // handed out and still pending.
    if (a && a->kind == Action::Kind::kWrite && a->bytes.size() != 13) core.wrote(1);
  } while (a && !(a->kind == Action::Kind::kWrite && a->bytes.size() == 13));
  ASSERT_TRUE(a);
  // The page is handed out but the transport has not finished writing it: DC2s now are stale,
  // however late they come.
  core.receive(&dc2, 1, 5000);
  EXPECT_FALSE(core.next_action(5000));
  core.wrote(5000);
  // The page completed at 5000 and the guard is 200 ms, so 5199 is the last moment that is too
  // early and 5200 the first that counts.
  core.receive(&dc2, 1, 5199);
  EXPECT_FALSE(core.next_action(5199));
  core.receive(&dc2, 1, 5200);
  // The same call takes the go-ahead and moves on to the next page, so its 9 bytes come back at
  // once.
  a = core.next_action(5200);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->bytes.size(), 9u);
  const auto& lines = transcript.lines();
  // The go-ahead record names the page that has just ended, counted from 1, not the one about to
  // start.
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
    return l.find("\"ev\":\"go_ahead\",\"page\":1") != std::string::npos;
  }));
}

TEST(CallCore, TranscriptRecordsWhatWasSentAndReceived) {
  Transcript transcript;
  transcript.keep_lines(true);
  CallScript s = two_small_pages();
  // Leading zeros and high bytes check that the record has two lower-case hex digits for each
  // byte. Times are in seconds with three decimals, so the DC2 at 5 ms appears as 0.005.
  s.pages = {{0xAB, 0x00, 0x08, 0x80}};
  play(s, {{5}, {300}, {2000, Input::kClose}}, &transcript);
  const auto& lines = transcript.lines();
  auto has = [&](const std::string& needle) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.find(needle) != std::string::npos; });
  };
  EXPECT_TRUE(has("{\"t\":0.000,\"ev\":\"call\",\"n\":1}"));
  EXPECT_TRUE(has("{\"t\":0.005,\"ev\":\"rx\",\"hex\":\"12\"}"));
  EXPECT_TRUE(has("\"ev\":\"tx\",\"what\":\"page\",\"page\":1,\"hex\":\"ab000880\""));
  EXPECT_TRUE(has("{\"t\":0.300,\"ev\":\"carrier\",\"on\":false}"));
  EXPECT_TRUE(has("{\"t\":2.000,\"ev\":\"end\",\"reason\":\"closed\"}"));
}

}  // namespace
}  // namespace quilo::sim
