/*
 * Checks an Rfc2217Session by feeding it hand-built Telnet bytes and comparing its replies byte
 * for byte, with no socket or real time involved. Small helpers build the option verbs and
 * COM-PORT subnegotiations, and a fixture pairs the session with a transcript that keeps its lines
 * for searching. Session state carries over from one feed to the next within a test, so the order
 * of the steps matters.
 */
#include "rfc2217_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace quilo::sim {
namespace {

namespace tn = hostline::telnet;
using Bytes = std::vector<std::uint8_t>;

Bytes verb(std::uint8_t v, std::uint8_t option) { return {tn::kIac, v, option}; }

// The value goes behind the command code in one payload; an empty value leaves the code alone,
// which is how the table below sends its polls.
Bytes command(std::uint8_t code, Bytes value) {
  Bytes payload{code};
  payload.insert(payload.end(), value.begin(), value.end());
  Bytes out;
  tn::append_subnegotiation(out, tn::kOptComPort, payload.data(), payload.size());
  return out;
}

/// The server's answer to a client command: IAC SB 44 (code + 100) value IAC SE.
Bytes answer(std::uint8_t code, Bytes value) {
  return command(static_cast<std::uint8_t>(code + tn::kServerReplyOffset), std::move(value));
}

// transcript must be declared before session, which takes a reference to it at construction. The
// true starts the carrier on, so DCD shows in the first modem state.
struct Fixture {
  Transcript transcript;
  Rfc2217Session session{transcript, true};
  Fixture() { transcript.keep_lines(true); }

  Bytes feed(const Bytes& raw, Bytes* data = nullptr) {
    Bytes got;
    Bytes reply;
    session.feed(raw.data(), raw.size(), 0, got, reply);
    if (data) *data = got;
    return reply;
  }
  bool recorded(const std::string& needle) const {
    const auto& l = transcript.lines();
    return std::any_of(l.begin(), l.end(),
                       [&](const std::string& s) { return s.find(needle) != std::string::npos; });
  }
};

TEST(Rfc2217Session, AgreesItsOptionsOnceAndRefusesOthers) {
  Fixture f;
  Bytes want = verb(tn::kDo, tn::kOptComPort);
  // 0xB0 is 0x80 + 0x20 + 0x10; the low four bits, which would flag changes, are clear.
  const Bytes state = answer(tn::kNotifyModemstate, {0xB0});  // DCD, DSR, CTS
  want.insert(want.end(), state.begin(), state.end());
  EXPECT_EQ(f.feed(verb(tn::kWill, tn::kOptComPort)), want);
  EXPECT_TRUE(f.session.com_port());
  EXPECT_EQ(f.feed(verb(tn::kWill, tn::kOptComPort)), Bytes{});  // no answer, so no loop
  EXPECT_EQ(f.feed(verb(tn::kDo, tn::kOptBinary)), verb(tn::kWill, tn::kOptBinary));
  // Refusals mirror the verb: WILL gets DONT and DO gets WONT.
  EXPECT_EQ(f.feed(verb(tn::kWill, 24)), verb(tn::kDont, 24));
  EXPECT_EQ(f.feed(verb(tn::kDo, 1)), verb(tn::kWont, 1));
  EXPECT_EQ(f.feed(verb(tn::kDont, tn::kOptBinary)), verb(tn::kWont, tn::kOptBinary));
}

TEST(Rfc2217Session, AnswersEveryComPortCommand) {
  struct Case {
    std::uint8_t code;
    Bytes value;
    Bytes reply_value;  // empty: no answer
    const char* record;  // expected in the transcript, or nullptr
  };
  const std::string sig = kServerSignature;
  // The rows run in order on one session, and the queries read back what earlier rows set. 0x4B00
  // is 19200 and 0x3840 is 14400, so the speed query with value 0 must return 14400. Likewise the
  // last poll gets 0xB0 & 0x80 = 0x80, because the row before it narrowed the mask.
  const Case cases[] = {
      {tn::kSignature, {}, Bytes(sig.begin(), sig.end()), nullptr},
      {tn::kSignature, {'x'}, {}, "\"cmd\":0,\"hex\":\"78\""},
      {tn::kSetBaudrate, {0, 0, 0x4B, 0}, {0, 0, 0x4B, 0}, "\"ev\":\"speed\",\"bps\":19200"},
      {tn::kSetBaudrate, {0, 0, 0x38, 0x40}, {0, 0, 0x38, 0x40}, "\"bps\":14400"},
      {tn::kSetBaudrate, {0, 0, 0, 0}, {0, 0, 0x38, 0x40}, "\"bps\":0"},  // query
      {tn::kSetDatasize, {0}, {8}, nullptr},
      {tn::kSetParity, {0}, {1}, nullptr},
      {tn::kSetStopsize, {1}, {1}, nullptr},
      {tn::kSetControl, {tn::kControlDtrOff}, {tn::kControlDtrOff}, "\"ev\":\"dtr\",\"on\":false"},
      {tn::kSetControl, {7}, {tn::kControlDtrOff}, nullptr},  // DTR state query
      {tn::kSetControl, {tn::kControlFlowHardware}, {3}, "\"ev\":\"flow\",\"dir\":\"out\",\"value\":3"},
      {tn::kSetControl, {0}, {3}, nullptr},
      {tn::kSetControl, {16}, {16}, "\"dir\":\"in\",\"value\":16"},
      {tn::kSetControl, {tn::kControlRtsOff}, {tn::kControlRtsOff}, "\"ev\":\"rts\",\"on\":false"},
      {tn::kPurgeData, {tn::kPurgeBoth}, {3}, "\"ev\":\"purge\",\"value\":3"},
      {tn::kSetLinestateMask, {0}, {0}, nullptr},
      {tn::kNotifyModemstate, {}, {0xB0}, nullptr},  // a poll
      {tn::kSetModemstateMask, {0x80}, {0x80}, nullptr},
      {tn::kNotifyModemstate, {}, {0x80}, nullptr},  // now masked
  };
  Fixture f;
  (void)f.feed(verb(tn::kWill, tn::kOptComPort));
  for (const Case& c : cases) {
    const Bytes want = c.reply_value.empty() ? Bytes{} : answer(c.code, c.reply_value);
    EXPECT_EQ(f.feed(command(c.code, c.value)), want) << int{c.code};
    if (c.record) {
      EXPECT_TRUE(f.recorded(c.record)) << c.record;
    }
  }
  // The flow-control and RTS rows after the DTR-off row must leave DTR as it was.
  EXPECT_FALSE(f.session.dtr());
}

TEST(Rfc2217Session, CarrierChangesAreNotifiedWithTheDeltaBit) {
  Fixture f;
  Bytes out;
  f.session.set_carrier(false, out);
  EXPECT_TRUE(out.empty()) << "nothing before COM-PORT-OPTION is agreed";
  f.session.set_carrier(true, out);
  (void)f.feed(verb(tn::kWill, tn::kOptComPort));
  f.session.set_carrier(false, out);
  // 0x38 is 0x20 + 0x10 + 0x08: the DCD bit 0x80 is gone and its delta bit is set.
  EXPECT_EQ(out, answer(tn::kNotifyModemstate, {0x38}));  // DSR, CTS, delta DCD
  out.clear();
  f.session.set_carrier(false, out);
  EXPECT_TRUE(out.empty()) << "no change, no notification";
  (void)f.feed(command(tn::kSetModemstateMask, {0x30}));
  // Mask 0x30 keeps DSR and CTS only, while this change touches just 0x80 and 0x08.
  f.session.set_carrier(true, out);
  EXPECT_TRUE(out.empty()) << "the client masked DCD out";
}

TEST(Rfc2217Session, DataPassesWithIacUndoneAcrossSplitsAndSuspendHolds) {
  Fixture f;
  Bytes data;
  // An IAC at the end of a chunk is held back: it may start a command or be half of an escaped
  // 0xFF, and the next chunk decides.
  EXPECT_EQ(f.feed({0x12, tn::kIac}, &data), Bytes{});
  EXPECT_EQ(data, (Bytes{0x12}));
  (void)f.feed({tn::kIac, 0x0D}, &data);
  EXPECT_EQ(data, (Bytes{0xFF, 0x0D}));
  Bytes out;
  const Bytes page = {0x00, 0xFF, 0x80};
  f.session.encode_data(page.data(), page.size(), out);
  EXPECT_EQ(out, (Bytes{0x00, 0xFF, 0xFF, 0x80}));
  (void)f.feed(command(tn::kFlowcontrolSuspend, {}));
  EXPECT_TRUE(f.session.suspended());
  (void)f.feed(command(tn::kFlowcontrolResume, {}));
  EXPECT_FALSE(f.session.suspended());
}

}  // namespace
}  // namespace quilo::sim
