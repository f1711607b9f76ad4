/*
 * Checks the decoder against literal byte streams and the append functions against both exact
 * bytes and the decoder. Streams are cut into pieces, fed to a fresh Decoder and turned into a
 * short text by describe, so that one string comparison covers event kinds, order and payloads.
 * expect_any_split repeats this for many cuts, which exercises the state kept between feeds. Two
 * further tests push subnegotiations to and beyond their size limit.
 */
#include "telnet_codec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace hostline::telnet {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A readable form of an event list, with adjacent data runs joined (a split may cut a run).
std::string describe(const std::vector<Event>& events) {
  // The bracket of a data run stays open across events and closes at the first other event or at
  // the end. Two data events {1} and {2} therefore give the same "D[1,2,]" as one event {1, 2},
  // which makes results from different cuts comparable.
  std::string s;
  bool in_data = false;
  for (const Event& e : events) {
    if (e.kind == Event::Kind::kData) {
      if (!in_data) s += "D[";
      for (std::uint8_t b : e.bytes) s += std::to_string(b) + ",";
      in_data = true;
      continue;
    }
    if (in_data) s += "]";
    in_data = false;
    switch (e.kind) {
      case Event::Kind::kVerb:
        s += "V" + std::to_string(e.code) + "/" + std::to_string(e.option);
        break;
      case Event::Kind::kCommand:
        s += "C" + std::to_string(e.code);
        break;
      case Event::Kind::kSubnegotiation:
        s += "S" + std::to_string(e.option) + "[";
        for (std::uint8_t b : e.bytes) s += std::to_string(b) + ",";
        s += "]";
        break;
      case Event::Kind::kData:
        break;
    }
    s += " ";
  }
  if (in_data) s += "]";
  return s;
}

// Cuts are offsets into raw and must be in ascending order, since each piece has length cut -
// from. With no cuts the last feed takes the whole stream. One Decoder serves all the pieces, as
// its state has to survive from one to the next.
std::string decode_in_pieces(const Bytes& raw, const std::vector<std::size_t>& cuts,
                             bool* partial = nullptr) {
  Decoder d;
  std::vector<Event> events;
  std::size_t from = 0;
  for (std::size_t cut : cuts) {
    d.feed(raw.data() + from, cut - from, events);
    from = cut;
  }
  d.feed(raw.data() + from, raw.size() - from, events);
  if (partial) *partial = d.partial();
  return describe(events);
}

// Every way of cutting the stream in two or three pieces, and byte by byte, decodes alike.
void expect_any_split(const Bytes& raw, const std::string& expected, bool expect_partial) {
  bool partial = false;
  ASSERT_EQ(decode_in_pieces(raw, {}, &partial), expected);
  EXPECT_EQ(partial, expect_partial);
  // Both ends and equal cuts are included, so some pieces are empty and a feed of zero bytes must
  // change nothing. A stream of 3 bytes gives 4 + 3 + 2 + 1 = 10 pairs.
  for (std::size_t a = 0; a <= raw.size(); ++a) {
    for (std::size_t b = a; b <= raw.size(); ++b) {
      ASSERT_EQ(decode_in_pieces(raw, {a, b}, &partial), expected) << "cuts " << a << "," << b;
      ASSERT_EQ(partial, expect_partial);
    }
  }
  std::vector<std::size_t> every;
  for (std::size_t i = 1; i < raw.size(); ++i) every.push_back(i);
  EXPECT_EQ(decode_in_pieces(raw, every), expected);
}

struct Case {
  const char* name;
  Bytes raw;
  std::string expected;
  // What Decoder::partial() must return once the whole stream has been fed.
  bool partial;
};

TEST(TelnetDecoder, DecodesEveryFormInAnySplit) {
  const std::vector<Case> cases = {
      {"plain data", {1, 2, 3}, "D[1,2,3,]", false},
      {"doubled IAC is one data byte", {7, 255, 255, 8}, "D[7,255,8,]", false},
      {"verbs", {255, 251, 0, 255, 253, 44, 255, 254, 1, 255, 252, 3},
       "V251/0 V253/44 V254/1 V252/3 ", false},
      {"two-byte commands between data", {5, 255, 241, 6, 255, 240, 7}, "D[5,]C241 D[6,]C240 D[7,]",
       false},
      {"subnegotiation with doubled IAC in payload",
       {1, 255, 250, 44, 107, 255, 255, 0, 255, 240, 2}, "D[1,]S44[107,255,0,] D[2,]", false},
      {"empty subnegotiation", {255, 250, 44, 255, 240}, "S44[] ", false},
      {"subnegotiation missing SE is dropped and the next command read",
       {1, 255, 250, 44, 7, 255, 251, 0, 9}, "D[1,]V251/0 D[9,]", false},
      {"subnegotiation missing SE before doubled-IAC data",
       {255, 250, 44, 7, 255, 241, 255, 255}, "C241 D[255,]", false},
      {"SB without option resynchronises", {255, 250, 255, 241, 4}, "C241 D[4,]", false},
      {"truncated subnegotiation at end", {3, 255, 250, 44, 107, 1}, "D[3,]", true},
      {"truncated verb at end", {3, 255, 251}, "D[3,]", true},
      {"lone IAC at end", {3, 255}, "D[3,]", true},
  };
  for (const Case& c : cases) {
    // The comparisons fail inside a shared helper, so the trace is what tells which case was
    // running.
    SCOPED_TRACE(c.name);
    expect_any_split(c.raw, c.expected, c.partial);
  }
}

TEST(TelnetDecoder, OverLongSubnegotiationIsDroppedWithoutTouchingData) {
  Bytes raw = {9, 255, 250, 44};
  // The filler runs from 0 to 73 and so never holds 255, which would start a command. By the time
  // the doubled IAC below arrives the 64-byte limit is passed, so that pair takes the overflow
  // path too.
  for (std::size_t i = 0; i < kMaxSubnegotiation + 10; ++i) raw.push_back(static_cast<std::uint8_t>(i));
  raw.insert(raw.end(), {255, 255, 1, 255, 240, 10, 255, 255, 11});

  // A payload of exactly the limit must still be delivered, which pins the boundary from the other
  // side.
  Bytes exact = {255, 250, 44};
  for (std::size_t i = 0; i < kMaxSubnegotiation; ++i) exact.push_back(1);
  exact.insert(exact.end(), {255, 240});
  std::string kept = "S44[";
  for (std::size_t i = 0; i < kMaxSubnegotiation; ++i) kept += "1,";
  kept += "] ";

  expect_any_split(raw, "D[9,10,255,11,]", false);
  expect_any_split(exact, kept, false);
}

TEST(TelnetDecoder, MemoryStaysBoundedOnEndlessSubnegotiation) {
  Decoder d;
  std::vector<Event> events;
  const Bytes head = {255, 250, 44};
  d.feed(head.data(), head.size(), events);
  const Bytes junk(1 << 20, 7);
  // Eight feeds of 1 MiB all belong to one unfinished subnegotiation, so no event may appear. The
  // SE fed afterwards discards it, and the 42 behind it must come out as ordinary data.
  for (int i = 0; i < 8; ++i) d.feed(junk.data(), junk.size(), events);
  EXPECT_TRUE(events.empty());
  EXPECT_TRUE(d.partial());
  const Bytes tail = {255, 240, 42};
  d.feed(tail.data(), tail.size(), events);
  EXPECT_EQ(describe(events), "D[42,]");
}

TEST(TelnetEncoder, AllByteValuesRoundTripWithIacDoubled) {
  Bytes all;
  for (int rep = 0; rep < 2; ++rep)
    for (int v = 0; v < 256; ++v) all.push_back(static_cast<std::uint8_t>(v));
  Bytes wire;
  append_data(wire, all.data(), all.size());
  // The input holds the value 255 twice and each one gains a byte, so 512 bytes become 514.
  EXPECT_EQ(wire.size(), all.size() + 2);

  Decoder d;
  std::vector<Event> events;
  // Pieces of three bytes cut one doubled IAC in half: the second pair sits at wire offsets 512
  // and 513, and a piece ends after 512. The decoder must remember the first half until the next
  // feed.
  for (std::size_t i = 0; i < wire.size(); i += 3)
    d.feed(wire.data() + i, std::min<std::size_t>(3, wire.size() - i), events);
  Bytes back;
  for (const Event& e : events) {
    // A 255 that was not doubled would show up here as a verb, command or subnegotiation.
    ASSERT_EQ(e.kind, Event::Kind::kData);
    back.insert(back.end(), e.bytes.begin(), e.bytes.end());
  }
  EXPECT_EQ(back, all);
  EXPECT_FALSE(d.partial());
}

TEST(TelnetEncoder, VerbAndSubnegotiationFraming) {
  Bytes wire;
  append_verb(wire, kWill, kOptComPort);
  const Bytes payload = {kSetBaudrate, 0, 0, 255, 0};
  append_subnegotiation(wire, kOptComPort, payload.data(), payload.size());
  // Only the 255 inside the payload is doubled; the framing IACs stay single, or the decoder would
  // read them as data.
  EXPECT_EQ(wire, (Bytes{255, 251, 44, 255, 250, 44, 1, 0, 0, 255, 255, 0, 255, 240}));
  expect_any_split(wire, "V251/44 S44[1,0,0,255,0,] ", false);
}

}  // namespace
}  // namespace hostline::telnet
