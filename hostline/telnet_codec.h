#pragma once
/// Telnet framing (RFC 854, RFC 855) with the COM-PORT-OPTION constants of RFC 2217: a pure
/// codec, shared by the RFC 2217 client line and the simulated modem's server. No I/O.
///
/// Decoder takes raw bytes from the connection in any split and yields events in stream order:
/// runs of data bytes (IAC IAC already undone), option verbs (WILL/WONT/DO/DONT + option),
/// subnegotiations (option + payload with IAC IAC undone) and other two-byte commands (NOP, ...).
/// A malformed or over-long subnegotiation never corrupts data and never grows without bound.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace hostline::telnet {

// RFC 854 command codes.
inline constexpr std::uint8_t kIac = 255;
inline constexpr std::uint8_t kDont = 254;
inline constexpr std::uint8_t kDo = 253;
inline constexpr std::uint8_t kWont = 252;
inline constexpr std::uint8_t kWill = 251;
inline constexpr std::uint8_t kSb = 250;
inline constexpr std::uint8_t kSe = 240;
inline constexpr std::uint8_t kNop = 241;

// Options: TRANSMIT-BINARY (RFC 856), COM-PORT-OPTION (RFC 2217).
inline constexpr std::uint8_t kOptBinary = 0;
inline constexpr std::uint8_t kOptComPort = 44;

/// RFC 2217 section 3 client-to-server command codes; the server answers with code + 100.
enum ComPortCommand : std::uint8_t {
  kSignature = 0,
  kSetBaudrate = 1,
  kSetDatasize = 2,
  kSetParity = 3,
  kSetStopsize = 4,
  kSetControl = 5,
  kNotifyLinestate = 6,
  kNotifyModemstate = 7,
  kFlowcontrolSuspend = 8,
  kFlowcontrolResume = 9,
  kSetLinestateMask = 10,
  kSetModemstateMask = 11,
  kPurgeData = 12,
};
inline constexpr std::uint8_t kServerReplyOffset = 100;

// SET-CONTROL values used here (RFC 2217 section 3, SET-CONTROL).
inline constexpr std::uint8_t kControlFlowNone = 1;
inline constexpr std::uint8_t kControlFlowXonXoff = 2;
inline constexpr std::uint8_t kControlFlowHardware = 3;
inline constexpr std::uint8_t kControlDtrOn = 8;
inline constexpr std::uint8_t kControlDtrOff = 9;
inline constexpr std::uint8_t kControlRtsOn = 11;
inline constexpr std::uint8_t kControlRtsOff = 12;
// PURGE-DATA values.
inline constexpr std::uint8_t kPurgeReceive = 1;
inline constexpr std::uint8_t kPurgeTransmit = 2;
inline constexpr std::uint8_t kPurgeBoth = 3;

/// Longest subnegotiation payload kept; longer ones are dropped whole.
inline constexpr std::size_t kMaxSubnegotiation = 64;

struct Event {
  enum class Kind { kData, kVerb, kSubnegotiation, kCommand };
  Kind kind = Kind::kData;
  std::uint8_t code = 0;              // kVerb: WILL/WONT/DO/DONT; kCommand: the command byte
  std::uint8_t option = 0;            // kVerb, kSubnegotiation
  std::vector<std::uint8_t> bytes;    // kData: the data; kSubnegotiation: payload after option
};

class Decoder {
 public:
  /// Decodes n raw bytes and appends the events they complete to out.
  void feed(const std::uint8_t* raw, std::size_t n, std::vector<Event>& out);
  /// True while a command or subnegotiation is only partly received.
  bool partial() const;

 private:
  enum class State { kInData, kAfterIac, kAfterVerb, kSbOption, kInSb, kSbAfterIac };
  State state_ = State::kInData;
  std::uint8_t verb_ = 0;
  std::uint8_t sb_option_ = 0;
  bool sb_overflow_ = false;
  std::vector<std::uint8_t> sb_;
};

/// Appends data with every 0xFF doubled.
void append_data(std::vector<std::uint8_t>& out, const std::uint8_t* data, std::size_t n);
/// Appends IAC verb option.
void append_verb(std::vector<std::uint8_t>& out, std::uint8_t verb, std::uint8_t option);
/// Appends IAC SB option payload IAC SE, with 0xFF in the payload doubled.
void append_subnegotiation(std::vector<std::uint8_t>& out, std::uint8_t option,
                           const std::uint8_t* payload, std::size_t n);

}  // namespace hostline::telnet
