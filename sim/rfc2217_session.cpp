/*
 * Plays the server end of a telnet serial-port connection on byte buffers. feed decodes the
 * client's bytes and handles the events in order: data goes to the caller, verbs to on_verb and
 * COM-PORT-OPTION requests to on_com_port, and the last two append their answers to the same
 * reply. The handlers share the session's state: set_carrier, which the caller invokes between
 * feeds, sends a notice only if on_verb has seen the option and the mask kept by on_com_port
 * allows it.
 */
#include "rfc2217_session.h"

namespace quilo::sim {

namespace telnet = hostline::telnet;

namespace {

// RFC 858: SUPPRESS-GO-AHEAD.
constexpr std::uint8_t kOptSuppressGoAhead = 3;

bool agreeable(std::uint8_t option) {
  return option == telnet::kOptBinary || option == kOptSuppressGoAhead ||
         option == telnet::kOptComPort;
}

const char* verb_name(std::uint8_t verb) {
  switch (verb) {
    case telnet::kWill: return "WILL";
    case telnet::kWont: return "WONT";
    case telnet::kDo: return "DO";
    default: return "DONT";
  }
}

// Most significant byte first, as on the wire: 19200 gives 00 00 4B 00.
std::vector<std::uint8_t> be32(std::uint32_t v) {
  return {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
          static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
}

}  // namespace

Rfc2217Session::Rfc2217Session(Transcript& transcript, bool carrier_on)
    : transcript_(transcript), carrier_(carrier_on) {}

// DSR and CTS are reported as on throughout; only DCD follows the carrier. The result is 0xB0 with
// carrier and 0x30 without.
std::uint8_t Rfc2217Session::modem_state() const {
  return static_cast<std::uint8_t>(kModemStateDsr | kModemStateCts | (carrier_ ? kModemStateDcd : 0));
}

void Rfc2217Session::feed(const std::uint8_t* raw, std::size_t n, std::int64_t now_ms,
                          std::vector<std::uint8_t>& data, std::vector<std::uint8_t>& reply) {
  // The vector is kept between calls, so it is emptied first; otherwise earlier events would be
  // handled again.
  events_.clear();
  decoder_.feed(raw, n, events_);
  for (const telnet::Event& e : events_) {
    switch (e.kind) {
      case telnet::Event::Kind::kData:
        data.insert(data.end(), e.bytes.begin(), e.bytes.end());
        break;
      case telnet::Event::Kind::kVerb:
        on_verb(e.code, e.option, now_ms, reply);
        break;
      case telnet::Event::Kind::kSubnegotiation:
        if (e.option == telnet::kOptComPort) on_com_port(e.bytes, now_ms, reply);
        break;
      case telnet::Event::Kind::kCommand:
        break;
    }
  }
}

void Rfc2217Session::on_verb(std::uint8_t verb, std::uint8_t option, std::int64_t now_ms,
                             std::vector<std::uint8_t>& reply) {
  transcript_.add(Record(now_ms, "telnet").text("verb", verb_name(verb)).number("option", option));
  // RFC 854: answer a request only when it changes the option's state, so no loop can start.
  switch (verb) {
    case telnet::kWill:
      // A refused option never gets its flag set, so a repeated WILL is refused again, while a
      // repeated WILL for an accepted option gets no answer.
      if (!agreeable(option)) {
        telnet::append_verb(reply, telnet::kDont, option);
      } else if (!they_will_[option]) {
        they_will_[option] = true;
        telnet::append_verb(reply, telnet::kDo, option);
      }
      break;
    case telnet::kWont:
      // A WONT for an option that is already off changes nothing and stays unanswered.
      if (they_will_[option]) {
        they_will_[option] = false;
        telnet::append_verb(reply, telnet::kDont, option);
      }
      break;
    case telnet::kDo:
      if (!agreeable(option)) {
        telnet::append_verb(reply, telnet::kWont, option);
      } else if (!we_will_[option]) {
        we_will_[option] = true;
        telnet::append_verb(reply, telnet::kWill, option);
      }
      break;
    case telnet::kDont:
      if (we_will_[option]) {
        we_will_[option] = false;
        telnet::append_verb(reply, telnet::kWont, option);
      }
      break;
    default:
      break;
  }
  // Either verb will do, as clients may open with WILL or DO. com_port_ is not cleared again, so
  // this notice goes out once per session, after the answer to the verb.
  if (option == telnet::kOptComPort && (verb == telnet::kWill || verb == telnet::kDo) &&
      !com_port_) {
    com_port_ = true;
    notify_modem_state(0, reply);  // the client learns the lines' state at once
  }
}

void Rfc2217Session::answer(std::uint8_t command, const std::vector<std::uint8_t>& value,
                            std::vector<std::uint8_t>& out) const {
  std::vector<std::uint8_t> payload{static_cast<std::uint8_t>(command + telnet::kServerReplyOffset)};
  payload.insert(payload.end(), value.begin(), value.end());
  telnet::append_subnegotiation(out, telnet::kOptComPort, payload.data(), payload.size());
}

// delta marks what has just changed and goes into this one notice without being stored. The mask
// covers state and delta bits alike: losing the carrier under mask 0xFF sends 0x30 | 0x08 = 0x38.
void Rfc2217Session::notify_modem_state(std::uint8_t delta, std::vector<std::uint8_t>& out) const {
  answer(telnet::kNotifyModemstate,
         {static_cast<std::uint8_t>((modem_state() | delta) & modem_mask_)}, out);
}

// Returns the value to send back. 0, 4, 7, 10 and 13 are questions, answered with the code of the
// present setting: 7 gives 8 while DTR is on and 9 while it is off. The other listed values change
// a setting and are echoed.
std::uint8_t Rfc2217Session::set_control(std::uint8_t v, std::int64_t now_ms) {
  auto flow = [&](const char* dir, std::uint8_t value) {
    transcript_.add(Record(now_ms, "flow").text("dir", dir).number("value", value));
  };
  switch (v) {
    case 0: return flow_out_;
    case 1: case 2: case 3: case 17: case 19:
      flow_out_ = v;
      flow("out", v);
      return v;
    case 4: return break_ ? 5 : 6;
    case 5: case 6:
      break_ = v == 5;
      return v;
    case 7: return dtr_ ? 8 : 9;
    case 8: case 9:
      dtr_ = v == 8;
      transcript_.add(Record(now_ms, "dtr").boolean("on", dtr_));
      return v;
    case 10: return rts_ ? 11 : 12;
    case 11: case 12:
      rts_ = v == 11;
      transcript_.add(Record(now_ms, "rts").boolean("on", rts_));
      return v;
    case 13: return flow_in_;
    case 14: case 15: case 16: case 18:
      flow_in_ = v;
      flow("in", v);
      return v;
    // An unknown value is echoed and changes nothing.
    default: return v;
  }
}

void Rfc2217Session::on_com_port(const std::vector<std::uint8_t>& p, std::int64_t now_ms,
                                 std::vector<std::uint8_t>& reply) {
  if (p.empty()) return;
  const std::uint8_t cmd = p[0];
  transcript_.add(Record(now_ms, "comport")
                      .number("cmd", cmd)
                      .hex("hex", std::span<const std::uint8_t>(p).subspan(1)));
  const bool has_byte = p.size() >= 2;
  // A missing value byte reads as 0, which the size, parity and stop-bit requests below take as a
  // question.
  const std::uint8_t v = has_byte ? p[1] : 0;
  switch (cmd) {
    case telnet::kSignature:
      // An empty signature asks for ours; one with text is the client's own and gets no answer.
      if (p.size() == 1) {
        const std::string sig = kServerSignature;
        answer(cmd, std::vector<std::uint8_t>(sig.begin(), sig.end()), reply);
      }
      break;
    case telnet::kSetBaudrate:
      // The bytes 00 00 25 80 set 9600. A speed of 0 or a short payload changes nothing, and the
      // reply carries the speed in force either way.
      if (p.size() >= 5) {
        const std::uint32_t bps = (std::uint32_t{p[1]} << 24) | (std::uint32_t{p[2]} << 16) |
                                  (std::uint32_t{p[3]} << 8) | p[4];
        transcript_.add(Record(now_ms, "speed").number("bps", bps));
        if (bps != 0) baud_ = bps;
      }
      answer(cmd, be32(baud_), reply);
      break;
    case telnet::kSetDatasize:
      // 0 asks for the present value, so it must not be stored; the reply is the same for a
      // question and a change.
      if (v != 0) datasize_ = v;
      answer(cmd, {datasize_}, reply);
      break;
    case telnet::kSetParity:
      if (v != 0) parity_ = v;
      answer(cmd, {parity_}, reply);
      break;
    case telnet::kSetStopsize:
      if (v != 0) stopsize_ = v;
      answer(cmd, {stopsize_}, reply);
      break;
    case telnet::kSetControl:
      if (has_byte) answer(cmd, {set_control(v, now_ms)}, reply);
      break;
    case telnet::kNotifyLinestate:
      answer(cmd, {0}, reply);
      break;
    case telnet::kNotifyModemstate:
      notify_modem_state(0, reply);  // a poll
      break;
    case telnet::kFlowcontrolSuspend:
      // Just sets the flag, with no answer to the client; the caller has to look at suspended()
      // before sending data.
      suspended_ = true;
      break;
    case telnet::kFlowcontrolResume:
      suspended_ = false;
      break;
    case telnet::kSetLinestateMask:
      line_mask_ = v;
      answer(cmd, {line_mask_}, reply);
      break;
    case telnet::kSetModemstateMask:
      // Applies from the next notice on. With neither DCD bit in the mask, set_carrier sends
      // nothing.
      modem_mask_ = v;
      answer(cmd, {modem_mask_}, reply);
      break;
    case telnet::kPurgeData:
      // The session holds no data of its own to discard, so the request is recorded and echoed.
      transcript_.add(Record(now_ms, "purge").number("value", v));
      answer(cmd, {v}, reply);
      break;
    default:
      break;
  }
}

void Rfc2217Session::encode_data(const std::uint8_t* data, std::size_t n,
                                 std::vector<std::uint8_t>& out) const {
  telnet::append_data(out, data, n);
}

void Rfc2217Session::set_carrier(bool on, std::vector<std::uint8_t>& out) {
  if (on == carrier_) return;
  // Stored even before the client has asked for COM-PORT-OPTION, so that the first notice from
  // on_verb shows the carrier as it is by then.
  carrier_ = on;
  if (com_port_ && (modem_mask_ & (kModemStateDcd | kModemStateDeltaDcd))) {
    notify_modem_state(kModemStateDeltaDcd, out);
  }
}

}  // namespace quilo::sim
