#pragma once
/// The access-server side of one RFC 2217 connection, without I/O: raw bytes from the client go
/// in, and out come the data bytes for the call core and the raw bytes to send back (option
/// replies, COM-PORT-OPTION answers, modem state notifications). Data and carrier changes the
/// modem sends are encoded here too, so that they keep their order in the one byte stream.
///
/// Options agreed: BINARY, SUPPRESS-GO-AHEAD and COM-PORT-OPTION in either direction; others
/// are refused. Client requests (DTR, RTS, flow control, speed, purge, ...) are answered as
/// RFC 2217 section 3 says and recorded in the transcript.

#include <cstdint>
#include <string>
#include <vector>

#include "telnet_codec.h"
#include "transcript.h"

namespace quilo::sim {

/// RFC 2217 NOTIFY-MODEMSTATE bits.
inline constexpr std::uint8_t kModemStateDcd = 0x80;
inline constexpr std::uint8_t kModemStateDsr = 0x20;
inline constexpr std::uint8_t kModemStateCts = 0x10;
inline constexpr std::uint8_t kModemStateDeltaDcd = 0x08;

inline constexpr char kServerSignature[] = "quilo-sim";

class Rfc2217Session {
 public:
  Rfc2217Session(Transcript& transcript, bool carrier_on);

  /// Decodes n raw bytes from the client at now_ms: data bytes are appended to data, answers
  /// to reply.
  void feed(const std::uint8_t* raw, std::size_t n, std::int64_t now_ms,
            std::vector<std::uint8_t>& data, std::vector<std::uint8_t>& reply);
  /// Appends data bytes for the client (0xFF doubled).
  void encode_data(const std::uint8_t* data, std::size_t n, std::vector<std::uint8_t>& out) const;
  /// Switches the carrier; appends a NOTIFY-MODEMSTATE when the client asked for COM-PORT-OPTION
  /// and its modem state mask lets DCD through.
  void set_carrier(bool on, std::vector<std::uint8_t>& out);

  /// The client sent FLOWCONTROL-SUSPEND and no RESUME since: hold back the data.
  [[nodiscard]] bool suspended() const { return suspended_; }
  /// The client asked for COM-PORT-OPTION and has been sent the modem state.
  [[nodiscard]] bool com_port() const { return com_port_; }
  [[nodiscard]] std::uint8_t modem_state() const;
  [[nodiscard]] bool dtr() const { return dtr_; }

 private:
  void on_verb(std::uint8_t verb, std::uint8_t option, std::int64_t now_ms,
               std::vector<std::uint8_t>& reply);
  void on_com_port(const std::vector<std::uint8_t>& payload, std::int64_t now_ms,
                   std::vector<std::uint8_t>& reply);
  std::uint8_t set_control(std::uint8_t value, std::int64_t now_ms);
  void notify_modem_state(std::uint8_t delta, std::vector<std::uint8_t>& out) const;
  void answer(std::uint8_t command, const std::vector<std::uint8_t>& value,
              std::vector<std::uint8_t>& out) const;

  Transcript& transcript_;
  hostline::telnet::Decoder decoder_;
  std::vector<hostline::telnet::Event> events_;
  bool carrier_;
  bool com_port_ = false;       // the client asked for COM-PORT-OPTION
  bool they_will_[256] = {};
  bool we_will_[256] = {};
  std::uint8_t modem_mask_ = 0xFF;
  std::uint8_t line_mask_ = 0;
  std::uint32_t baud_ = 19200;
  std::uint8_t datasize_ = 8;
  std::uint8_t parity_ = 1;     // NONE
  std::uint8_t stopsize_ = 1;
  std::uint8_t flow_out_ = 1;   // no flow control
  std::uint8_t flow_in_ = 14;   // no inbound flow control
  bool dtr_ = true;
  bool rts_ = true;
  bool break_ = false;
  bool suspended_ = false;
};

}  // namespace quilo::sim
