/*
 * Splits a raw telnet byte stream into events and builds the same framing for sending.
 * Decoder::feed is a state machine whose state, pending verb, option and payload live in members,
 * so a sequence may be cut anywhere between calls. Data runs go out at once, while a verb or
 * subnegotiation waits for its last byte. The append functions keep no state and only add to the
 * caller's buffer.
 */
#include "telnet_codec.h"

#include <cstring>

namespace hostline::telnet {

namespace {

bool is_verb(std::uint8_t b) { return b == kWill || b == kWont || b == kDo || b == kDont; }

}  // namespace

void Decoder::feed(const std::uint8_t* raw, std::size_t n, std::vector<Event>& out) {
  // Data events of earlier feeds are complete; only join runs within this feed.
  const std::size_t first_new = out.size();
  // The size test limits joining to events added by this call, and also keeps out.back() from
  // being reached on an empty vector.
  auto data = [&](const std::uint8_t* p, std::size_t len) {
    if (len == 0) return;
    if (out.size() == first_new || out.back().kind != Event::Kind::kData) out.push_back(Event{});
    out.back().bytes.insert(out.back().bytes.end(), p, p + len);
  };

  std::size_t i = 0;
  while (i < n) {
    const std::uint8_t b = raw[i];
    switch (state_) {
      case State::kInData: {
        // Takes everything up to the next IAC in one copy. With {1, 2, 255, 241} and i at 0, end
        // is 2, two bytes are appended and i moves to 3, the command byte. Since i already stands
        // past the used bytes, continue skips the increment at the bottom.
        const void* hit = std::memchr(raw + i, kIac, n - i);
        const std::size_t end =
            hit ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - raw) : n;
        data(raw + i, end - i);
        i = end;
        if (hit) {
          state_ = State::kAfterIac;
          ++i;
        }
        continue;
      }
      case State::kAfterIac:
        if (b == kIac) {
          data(&b, 1);
          state_ = State::kInData;
        } else if (is_verb(b)) {
          verb_ = b;
          state_ = State::kAfterVerb;
        } else if (b == kSb) {
          state_ = State::kSbOption;
        } else {
          Event e;
          e.kind = Event::Kind::kCommand;
          e.code = b;
          out.push_back(std::move(e));
          state_ = State::kInData;
        }
        break;
      case State::kAfterVerb: {
        Event e;
        e.kind = Event::Kind::kVerb;
        e.code = verb_;
        e.option = b;
        out.push_back(std::move(e));
        state_ = State::kInData;
        break;
      }
      case State::kSbOption:
        if (b == kIac) {
          // IAC SB IAC: no option at all; treat the IAC as the start of the next command.
          state_ = State::kAfterIac;
          break;
        }
        sb_option_ = b;
        sb_.clear();
        sb_overflow_ = false;
        state_ = State::kInSb;
        break;
      case State::kInSb:
        if (b == kIac) {
          state_ = State::kSbAfterIac;
        } else if (sb_.size() < kMaxSubnegotiation) {
          sb_.push_back(b);
        } else {
          sb_overflow_ = true;
        }
        break;
      case State::kSbAfterIac:
        if (b == kIac) {
          if (sb_.size() < kMaxSubnegotiation) {
            sb_.push_back(b);
          } else {
            sb_overflow_ = true;
          }
          state_ = State::kInSb;
        } else if (b == kSe) {
          if (!sb_overflow_) {
            Event e;
            e.kind = Event::Kind::kSubnegotiation;
            e.option = sb_option_;
            e.bytes = std::move(sb_);
            out.push_back(std::move(e));
          }
          // sb_ has either been moved from or holds a payload to drop; clearing gives it a known
          // empty state in both cases.
          sb_.clear();
          sb_overflow_ = false;
          state_ = State::kInData;
        } else {
          // IAC followed by anything but IAC or SE ends a subnegotiation that lost its SE: drop
          // it and read the IAC as the start of the next command, so the stream resynchronises.
          sb_.clear();
          sb_overflow_ = false;
          state_ = State::kAfterIac;
          continue;  // reprocess b in the command state
        }
        break;
    }
    ++i;
  }
}

bool Decoder::partial() const { return state_ != State::kInData; }

void append_data(std::vector<std::uint8_t>& out, const std::uint8_t* data, std::size_t n) {
  const std::uint8_t* p = data;
  const std::uint8_t* end = data + n;
  while (p < end) {
    const void* hit = std::memchr(p, kIac, static_cast<std::size_t>(end - p));
    // stop lies one past the IAC, so the insert copies the first 255 and push_back adds its twin:
    // {1, 255, 2} becomes 1, 255, 255, 2.
    const std::uint8_t* stop = hit ? static_cast<const std::uint8_t*>(hit) + 1 : end;
    out.insert(out.end(), p, stop);
    if (hit) out.push_back(kIac);
    p = stop;
  }
}

void append_verb(std::vector<std::uint8_t>& out, std::uint8_t verb, std::uint8_t option) {
  out.push_back(kIac);
  out.push_back(verb);
  out.push_back(option);
}

void append_subnegotiation(std::vector<std::uint8_t>& out, std::uint8_t option,
                           const std::uint8_t* payload, std::size_t n) {
  out.push_back(kIac);
  out.push_back(kSb);
  out.push_back(option);
  append_data(out, payload, n);
  out.push_back(kIac);
  out.push_back(kSe);
}

}  // namespace hostline::telnet
