/*
 * Drives a serial line behind a network port server, speaking Telnet with the COM-PORT option over
 * TCP. pump() takes in socket bytes, and handle() sorts them: line data goes to rx_, modem changes
 * are queued by stream position, and Telnet replies go to tx_carry_. Readers advance read_pos_ and
 * run apply_changes(), so data and modem state come out in the order they arrived. Commands leave
 * through tx_carry_, and write_data() empties it before sending line data. negotiate() must
 * succeed before a line is handed out.
 */
#include "rfc2217_line.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <vector>

#include "line_error.h"
#include "telnet_codec.h"

namespace hostline {

namespace {

using Clock = std::chrono::steady_clock;
namespace tn = telnet;

constexpr std::size_t kRecvChunk = 64 * 1024;
// Data bytes escaped and sent in one go. Doubling each IAC makes a chunk at most 64 KiB on the
// wire.
constexpr std::size_t kSendChunk = 32 * 1024;
// RFC 2217 section 3: NOTIFY-MODEMSTATE's low nibble holds delta bits, not line states.
constexpr std::uint8_t kModemLineBits = 0xF0;

Clock::time_point deadline_after(int ms) { return Clock::now() + std::chrono::milliseconds(ms > 0 ? ms : 0); }

// Rounded up: a wait of 1 ms that truncated to 0 would never sleep.
int remaining_ms(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>((left.count() + 999) / 1000) : 0;
}

// Between calls, rx_ holds exactly end_pos_ - read_pos_ unread bytes from rx_head_ on, and the
// positions in changes_ ascend and lie between read_pos_ and end_pos_. Code that moves one of
// these must move the others with it.
class Rfc2217Line final : public Line {
 public:
  Rfc2217Line(int fd, bool owns_fd, int saved_flags, std::string name, const Rfc2217Options& options)
      : fd_(fd), owns_fd_(owns_fd), saved_flags_(saved_flags), name_(std::move(name)), options_(options) {
    int size = 0;
    socklen_t len = sizeof size;
    if (::getsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &size, &len) == 0 && size > 0) {
      tx_queue_size_ = static_cast<std::size_t>(size);
    }
  }

  ~Rfc2217Line() override {
    // The carry may hold the rest of a command or the second half of a doubled IAC. Leaving it
    // unsent would cut the stream in the middle, which matters when the socket lives on in another
    // owner's hands.
    if (!tx_carry_.empty() && !eof_) (void)send_carry(deadline_after(options_.command_timeout_ms));
    if (owns_fd_) {
      ::close(fd_);
    } else {
      (void)::fcntl(fd_, F_SETFL, saved_flags_);
    }
  }

  /// Runs the option negotiation and waits for the first modem state. The requests go out
  /// together: a connection a parent negotiated before gets no answer to the verbs (RFC 1143:
  /// no reply for a mode already in effect), but every COM-PORT server answers the poll.
  LineStatus negotiate() {
    const auto deadline = deadline_after(options_.open_timeout_ms);
    std::vector<std::uint8_t> wire;
    tn::append_verb(wire, tn::kWill, tn::kOptBinary);
    tn::append_verb(wire, tn::kDo, tn::kOptBinary);
    tn::append_verb(wire, tn::kWill, tn::kOptComPort);
    append_command(wire, tn::kSetModemstateMask, {0xFF});
    append_command(wire, tn::kNotifyModemstate, {});
    if (LineStatus s = queue_wire(wire, deadline); !s) return s;
    if (LineStatus s = wait_for([this] { return got_modem_state_ || comport_refused_; }, deadline,
                                "modem state");
        !s) {
      return s;
    }
    // Tested by the state and not by the refusal, so a server that sent both is still accepted.
    if (!got_modem_state_) {
      return line_failure(EPROTONOSUPPORT, name_ + ": server refuses COM-PORT-OPTION");
    }
    apply_changes();
    changed_ = false;  // the first state is where the line starts, not a change
    return LineStatus::ok();
  }

  int native_handle() const override { return fd_; }
  std::string description() const override { return name_; }

  std::size_t bytes_waiting() override {
    pump();
    apply_changes();
    return available();
  }

  std::size_t read_waiting(std::uint8_t* buf, std::size_t max) override {
    // Must run before available(), so that a change already reached does not hide the data behind
    // it.
    apply_changes();
    if (available() < max) {
      pump();
      apply_changes();
    }
    const std::size_t n = std::min(max, available());
    if (n == 0) return 0;
    std::memcpy(buf, rx_.data() + rx_head_, n);
    rx_head_ += n;
    read_pos_ += n;
    apply_changes();
    compact();
    return n;
  }

  WaitResult wait_readable(int timeout_ms) override {
    const auto deadline = deadline_after(timeout_ms);
    for (;;) {
      pump();
      apply_changes();
      if (available() > 0) return WaitResult::kReadable;
      // Reported once, and only when no data is waiting; while data is returned first, the flag
      // stays set. modem_status() does not clear it, so a caller that has already seen the new
      // state still gets one wake-up without data.
      if (changed_) {
        changed_ = false;
        return WaitResult::kReadable;
      }
      const int left = remaining_ms(deadline);
      if (left == 0) return WaitResult::kTimeout;
      // After the end of the connection nothing more can arrive: sleep out the time-out.
      pollfd p{fd_, POLLIN, 0};
      const int r = eof_ ? ::poll(nullptr, 0, left) : ::poll(&p, 1, left);
      if (r < 0 && errno != EINTR) return WaitResult::kError;
    }
  }

  LineStatus write(const std::uint8_t* data, std::size_t n, int timeout_ms,
                   std::size_t* written) override {
    std::size_t done = 0;
    LineStatus status = write_data(data, n, deadline_after(timeout_ms), &done);
    if (written) *written = done;
    return status;
  }

  std::size_t tx_queued() override {
    int unsent = 0;
    if (::ioctl(fd_, TIOCOUTQ, &unsent) != 0 || unsent < 0) unsent = 0;
    // Both parts count wire bytes, so a data byte equal to IAC counts twice here.
    return tx_carry_.size() + static_cast<std::size_t>(unsent);
  }
  std::size_t tx_queue_size() const override { return tx_queue_size_; }

  std::uint8_t modem_status() override {
    pump();
    apply_changes();
    return modem_;
  }

  LineStatus set_dtr(bool on) override {
    return send_command(tn::kSetControl, {on ? tn::kControlDtrOn : tn::kControlDtrOff});
  }

  LineStatus set_rts_cts(bool on) override {
    // The server has one flow-control setting, so switching RTS/CTS off selects no flow control at
    // all, and switching it on replaces XON/XOFF.
    return send_command(tn::kSetControl, {on ? tn::kControlFlowHardware : tn::kControlFlowNone});
  }

  LineStatus set_xon_xoff_off() override {
    // SET-CONTROL 0 asks for the outbound flow-control setting; the answer is handled in
    // handle_comport().
    want_xon_xoff_off_ = true;
    // The flag is set before sending because pump() may take the answer while the send is still
    // waiting. Success here means that the question went out; the switch-off follows when a later
    // pump() meets an answer that says XON/XOFF.
    return send_command(tn::kSetControl, {kControlRequestFlow});
  }

  LineStatus set_speed_8n1(long bits_per_second) override {
    // The rate travels as four bytes, and a rate of 0 would ask for the current speed instead of
    // setting one.
    if (bits_per_second <= 0 || bits_per_second > 0xFFFFFFFFL) {
      return line_failure(EINVAL, "bit rate " + std::to_string(bits_per_second) + " not offered by " + name_);
    }
    const auto bps = static_cast<std::uint32_t>(bits_per_second);
    std::vector<std::uint8_t> wire;
    // High byte first: 9600 is 0x2580 and goes out as 00 00 25 80. All four settings are queued as
    // one block, so no line data gets between them.
    append_command(wire, tn::kSetBaudrate,
                   {static_cast<std::uint8_t>(bps >> 24), static_cast<std::uint8_t>(bps >> 16),
                    static_cast<std::uint8_t>(bps >> 8), static_cast<std::uint8_t>(bps)});
    append_command(wire, tn::kSetDatasize, {8});
    append_command(wire, tn::kSetParity, {kParityNone});
    append_command(wire, tn::kSetStopsize, {kStopsizeOne});
    return queue_wire(wire, deadline_after(options_.command_timeout_ms));
  }

  LineStatus flush_input() override {
    // The local buffers are dropped even when this command fails; its status is what the caller
    // gets.
    LineStatus status = send_command(tn::kPurgeData, {tn::kPurgeReceive});
    // Drop what has arrived so far; state changes among it still take effect, in order.
    for (int round = 0; round < 64; ++round) {
      const bool more = pump();
      rx_.clear();
      rx_head_ = 0;
      read_pos_ = end_pos_;
      apply_changes();
      // Stops once the socket has no more to give. The limit of 64 rounds keeps a peer that never
      // pauses from holding the caller here.
      if (!more) break;
    }
    return status;
  }

  LineStatus flush_output() override { return send_command(tn::kPurgeData, {tn::kPurgeTransmit}); }

  LineStatus resume_output() override { return send_command(tn::kFlowcontrolResume, {}); }

 private:
  // RFC 2217 section 3 values not in the shared codec header.
  static constexpr std::uint8_t kControlRequestFlow = 0;
  static constexpr std::uint8_t kParityNone = 1;
  static constexpr std::uint8_t kStopsizeOne = 1;

  struct Change {
    std::uint64_t pos;     // stream position of the first data byte after the change
    std::uint8_t status;   // modem status from then on
  };

  static void append_command(std::vector<std::uint8_t>& wire, std::uint8_t command,
                             std::initializer_list<std::uint8_t> value) {
    std::vector<std::uint8_t> payload{command};
    payload.insert(payload.end(), value.begin(), value.end());
    tn::append_subnegotiation(wire, tn::kOptComPort, payload.data(), payload.size());
  }

  // Success means that the command was handed to the socket. The server's answer is not awaited,
  // so a setting it declines is not reported here.
  LineStatus send_command(std::uint8_t command, std::initializer_list<std::uint8_t> value) {
    std::vector<std::uint8_t> wire;
    append_command(wire, command, value);
    return queue_wire(wire, deadline_after(options_.command_timeout_ms));
  }

  // Unread bytes up to the next modem change. With "abc", a change and "de" received, end_pos_ is
  // 5 but the change sits at 3, so 3 bytes are available; the other 2 follow once those are read
  // and the change is applied. The subtraction relies on no queued change lying before read_pos_.
  std::size_t available() const {
    const std::uint64_t limit = changes_.empty() ? end_pos_ : changes_.front().pos;
    return static_cast<std::size_t>(limit - read_pos_);
  }

  // Changes at the same position are applied together and only the last status remains. If carrier
  // drops and returns with no data between, modem_ ends as it was, but changed_ is set and still
  // wakes wait_readable().
  void apply_changes() {
    while (!changes_.empty() && changes_.front().pos <= read_pos_) {
      if (changes_.front().status != modem_) {
        modem_ = changes_.front().status;
        changed_ = true;
      }
      changes_.pop_front();
    }
  }

  // The front is erased only when at least 64 KiB has been read and that is at least half of rx_.
  // The bytes moved are then never more than the bytes dropped, which keeps many small reads
  // cheap.
  void compact() {
    if (rx_head_ == rx_.size()) {
      rx_.clear();
      rx_head_ = 0;
    } else if (rx_head_ >= kRecvChunk && rx_head_ * 2 >= rx_.size()) {
      rx_.erase(rx_.begin(), rx_.begin() + static_cast<std::ptrdiff_t>(rx_head_));
      rx_head_ = 0;
    }
  }

  // Carrier loss is queued as a change at the end of the stream, so data received before the close
  // can still be read first. Unsent carry is dropped because it can no longer go out.
  void connection_ended() {
    if (eof_) return;
    eof_ = true;
    tx_carry_.clear();
    changes_.push_back({end_pos_, 0});
  }

  /// Takes what the socket holds without waiting; true when it may hold more.
  bool pump() {
    if (eof_) return false;
    std::uint8_t buf[kRecvChunk];
    bool more = false;
    // Past the limit nothing more is taken from the socket, so TCP itself slows the server down.
    // The test comes before each recv(), so the buffer may end somewhat above the limit.
    while (end_pos_ - read_pos_ < kMaxBufferedRx) {
      const ssize_t got = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
      if (got > 0) {
        events_.clear();
        decoder_.feed(buf, static_cast<std::size_t>(got), events_);
        for (tn::Event& e : events_) handle(e);
        // A short read means the socket was emptied, which saves a further recv() that would just
        // report EAGAIN.
        if (static_cast<std::size_t>(got) < sizeof buf) break;
        more = true;
        continue;
      }
      if (got < 0 && errno == EINTR) continue;
      if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      connection_ended();  // orderly close, or reset
      return false;
    }
    // A deadline of now makes this one try without waiting; what does not fit stays in tx_carry_.
    // The sending_ test also keeps send_carry() and pump() from calling each other without end.
    if (!tx_carry_.empty() && !sending_) (void)send_carry(Clock::now());
    return more || end_pos_ - read_pos_ >= kMaxBufferedRx;
  }

  void handle(tn::Event& e) {
    switch (e.kind) {
      case tn::Event::Kind::kData:
        rx_.insert(rx_.end(), e.bytes.begin(), e.bytes.end());
        end_pos_ += e.bytes.size();
        break;
      case tn::Event::Kind::kVerb:
        handle_verb(e.code, e.option);
        break;
      case tn::Event::Kind::kSubnegotiation:
        if (e.option == tn::kOptComPort) handle_comport(e.bytes);
        break;
      case tn::Event::Kind::kCommand:
        break;
    }
  }

  // The answers rest on what negotiate() sent. A DO for binary or COM-PORT, or a WILL for binary,
  // accepts our own request and gets no reply, since answering acknowledgements could go on
  // forever. Options we do not use are refused.
  void handle_verb(std::uint8_t verb, std::uint8_t option) {
    const bool ours = option == tn::kOptBinary || option == tn::kOptComPort;
    switch (verb) {
      case tn::kWill:
        if (option == tn::kOptComPort) {
          // negotiate() offers COM-PORT with WILL but sends no DO for it, so the server's own WILL
          // needs an answer, given once.
          if (!sent_do_comport_) {
            sent_do_comport_ = true;
            tn::append_verb(tx_carry_, tn::kDo, option);
          }
        } else if (!ours) {
          tn::append_verb(tx_carry_, tn::kDont, option);
        }
        break;
      case tn::kDo:
        if (!ours) tn::append_verb(tx_carry_, tn::kWont, option);
        break;
      case tn::kDont:
        if (option == tn::kOptComPort) comport_refused_ = true;
        break;
      default:
        break;
    }
  }

  void handle_comport(const std::vector<std::uint8_t>& payload) {
    if (payload.size() < 2) return;
    const std::uint8_t code = payload[0];
    if (code == tn::kServerReplyOffset + tn::kNotifyModemstate) {
      // The first state is the line's state from the start: data that came before it (result
      // lines sent while the options were being agreed) was not received without carrier.
      const std::uint64_t at = got_modem_state_ ? end_pos_ : read_pos_;
      // The mask keeps the line states: 0xB8 becomes 0xB0, which is DCD, DSR and CTS, without the
      // delta bit.
      changes_.push_back({at, static_cast<std::uint8_t>(payload[1] & kModemLineBits)});
      got_modem_state_ = true;
    } else if (code == tn::kServerReplyOffset + tn::kSetControl && want_xon_xoff_off_ &&
               payload[1] == tn::kControlFlowXonXoff) {
      // The switch-off is sent only when XON/XOFF is what the server reports, so hardware flow
      // control chosen earlier is left alone.
      want_xon_xoff_off_ = false;
      append_command(tx_carry_, tn::kSetControl, {tn::kControlFlowNone});
    }
  }

  template <typename Done>
  LineStatus wait_for(Done done, Clock::time_point deadline, const char* what) {
    for (;;) {
      pump();
      // Checked before eof_, so an answer that arrived just ahead of the close still counts.
      if (done()) return LineStatus::ok();
      if (eof_) return line_failure(ECONNRESET, name_ + ": connection closed while waiting for " + std::string(what));
      const int left = remaining_ms(deadline);
      if (left == 0) {
        return line_failure(ETIMEDOUT, name_ + ": no " + std::string(what) + " from the server");
      }
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, left) < 0 && errno != EINTR) return line_error(errno, "poll " + name_);
    }
  }

  /// Sends wire bytes, waiting for room until the deadline; counts what went out in *sent.
  LineStatus send_wire(const std::uint8_t* p, std::size_t len, Clock::time_point deadline,
                       std::size_t* sent) {
    // Replies that pump() queues meanwhile wait in tx_carry_: nothing may cut into these bytes.
    sending_ = true;
    LineStatus status = send_wire_unguarded(p, len, deadline, sent);
    sending_ = false;
    return status;
  }

  LineStatus send_wire_unguarded(const std::uint8_t* p, std::size_t len, Clock::time_point deadline,
                                 std::size_t* sent) {
    while (*sent < len) {
      if (eof_) return line_failure(EPIPE, name_ + ": connection closed");
      const ssize_t put = ::send(fd_, p + *sent, len - *sent, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (put > 0) {
        *sent += static_cast<std::size_t>(put);
        continue;
      }
      if (put < 0 && errno == EINTR) continue;
      if (put < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
        // The message is built first because connection_ended() may change errno.
        const LineStatus failed = line_error(errno, "send " + name_);
        connection_ended();
        return failed;
      }
      const int left = remaining_ms(deadline);
      if (left == 0) return line_failure(ETIMEDOUT, "send " + name_ + ": no room to send in time");
      // Keep taking input while blocked, so a server waiting for us to read cannot stall us.
      pollfd pfd{fd_, POLLOUT, 0};
      // With a full buffer pump() takes nothing, so asking for POLLIN would make poll() return at
      // once, over and over, until there is room to send.
      if (end_pos_ - read_pos_ < kMaxBufferedRx) pfd.events |= POLLIN;
      const int r = ::poll(&pfd, 1, left);
      if (r < 0 && errno != EINTR) return line_error(errno, "poll " + name_);
      if (r > 0 && (pfd.revents & POLLIN)) pump();
    }
    return LineStatus::ok();
  }

  LineStatus send_carry(Clock::time_point deadline) {
    std::size_t sent = 0;
    std::vector<std::uint8_t> carry;
    carry.swap(tx_carry_);  // pump() during the wait may add replies behind it
    LineStatus status = send_wire(carry.data(), carry.size(), deadline, &sent);
    // The unsent rest goes back ahead of replies queued meanwhile. If 3 of 7 bytes went out and a
    // 3-byte reply arrived, the new carry is the 4 old bytes followed by the reply.
    if (!eof_) {
      carry.erase(carry.begin(), carry.begin() + static_cast<std::ptrdiff_t>(sent));
      carry.insert(carry.end(), tx_carry_.begin(), tx_carry_.end());
      tx_carry_.swap(carry);
    }
    return status;
  }

  /// Queues whole commands behind anything still unsent and sends until the deadline.
  LineStatus queue_wire(const std::vector<std::uint8_t>& wire, Clock::time_point deadline) {
    if (eof_) return line_failure(EPIPE, name_ + ": connection closed");
    // On a time-out the unsent part stays queued and goes out with a later call. A caller that
    // repeats the command after ETIMEDOUT may therefore send it twice.
    tx_carry_.insert(tx_carry_.end(), wire.begin(), wire.end());
    return send_carry(deadline);
  }

  LineStatus write_data(const std::uint8_t* data, std::size_t n, Clock::time_point deadline,
                        std::size_t* done) {
    if (eof_) return line_failure(EPIPE, name_ + ": connection closed");
    // Data must not overtake commands or a half-sent IAC. If the carry cannot be sent, no data
    // byte is taken and *done stays 0.
    if (!tx_carry_.empty()) {
      if (LineStatus s = send_carry(deadline); !s) return s;
    }
    while (*done < n) {
      const std::size_t chunk = std::min(kSendChunk, n - *done);
      wire_.clear();
      tn::append_data(wire_, data + *done, chunk);
      std::size_t sent = 0;
      LineStatus status = send_wire(wire_.data(), wire_.size(), deadline, &sent);
      if (status) {
        *done += chunk;
        continue;
      }
      // Count the data bytes that went out; a doubled IAC cut in half is finished later.
      std::size_t wire_pos = 0;
      std::size_t i = 0;
      while (i < chunk && wire_pos < sent) {
        wire_pos += data[*done + i] == tn::kIac ? 2 : 1;
        ++i;
      }
      // Data 41 FF 42 becomes 41 FF FF 42 on the wire. If 2 bytes went out, the loop ends with i =
      // 2 and wire_pos = 3: FF counts as written, and its second half goes to the very front of
      // the carry, before replies queued meanwhile.
      if (wire_pos > sent && !eof_) tx_carry_.insert(tx_carry_.begin(), tn::kIac);
      *done += i;
      return status;
    }
    return LineStatus::ok();
  }

  int fd_;
  bool owns_fd_;
  int saved_flags_;
  std::string name_;
  Rfc2217Options options_;
  std::size_t tx_queue_size_ = 4096;

  tn::Decoder decoder_;
  std::vector<tn::Event> events_;
  std::vector<std::uint8_t> rx_;   // decoded data from read_pos_ on, starting at rx_head_
  std::size_t rx_head_ = 0;
  std::uint64_t read_pos_ = 0;     // stream position of the next byte to read
  std::uint64_t end_pos_ = 0;      // stream position after the last byte received
  std::deque<Change> changes_;     // modem state changes not yet reached, in stream order
  std::uint8_t modem_ = 0;
  bool changed_ = false;           // modem state changed since wait_readable last said so
  bool eof_ = false;
  // True while send_wire() runs; pump() then leaves tx_carry_ alone.
  bool sending_ = false;

  bool comport_refused_ = false;
  bool sent_do_comport_ = false;
  bool got_modem_state_ = false;
  bool want_xon_xoff_off_ = false;

  std::vector<std::uint8_t> tx_carry_;  // wire bytes that must go out before anything else
  std::vector<std::uint8_t> wire_;
};

// Tries the addresses in the resolver's order until one connects; they share one deadline, so a
// slow address leaves less time for the next. On failure *status describes the last attempt. On
// success it may still hold an earlier failure, so callers must go by the returned descriptor.
int connect_bounded(const std::string& host, int port, Clock::time_point deadline, LineStatus* status) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  const std::string service = std::to_string(port);
  const int gai = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
  if (gai != 0) {
    *status = line_failure(EHOSTUNREACH, host + ": " + ::gai_strerror(gai));
    return -1;
  }
  *status = line_failure(ECONNREFUSED, host + ":" + service + ": no address to connect to");
  int fd = -1;
  for (addrinfo* a = list; a != nullptr && fd < 0; a = a->ai_next) {
    fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      *status = line_error(errno, "socket");
      continue;
    }
    int err = 0;
    if (::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
      err = errno;
      if (err == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        int r;
        do {
          r = ::poll(&p, 1, remaining_ms(deadline));
        } while (r < 0 && errno == EINTR);
        // A finished poll() does not mean a connection: SO_ERROR gives the outcome and overwrites
        // EINPROGRESS in err, with 0 for success.
        socklen_t len = sizeof err;
        if (r == 0) {
          err = ETIMEDOUT;
        } else if (r < 0 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) {
          err = errno;
        }
      }
    }
    if (err != 0) {
      *status = line_error(err, "connect " + host + ":" + service);
      ::close(fd);
      fd = -1;
    }
  }
  ::freeaddrinfo(list);
  return fd;
}

// When negotiation fails, the line is destroyed on return, and its destructor closes an owned
// socket or restores the flags of a borrowed one.
OpenResult start(std::unique_ptr<Rfc2217Line> line) {
  LineStatus status = line->negotiate();
  if (!status) return {nullptr, status};
  return {std::move(line), LineStatus::ok()};
}

}  // namespace

OpenResult open_rfc2217_line(const std::string& host, int port, const Rfc2217Options& options) {
  LineStatus status;
  const int fd = connect_bounded(host, port, deadline_after(options.open_timeout_ms), &status);
  if (fd < 0) return {nullptr, status};
  // Without TCP_NODELAY, small writes such as single keys or commands could be held back until
  // earlier data is acknowledged.
  int one = 1;
  (void)::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  const int flags = ::fcntl(fd, F_GETFL);
  const std::string name = "rfc2217://" + host + ":" + std::to_string(port);
  return start(std::make_unique<Rfc2217Line>(fd, true, flags, name, options));
}

OpenResult adopt_rfc2217_socket(int fd, bool owns_fd, std::string name, const Rfc2217Options& options) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) return {nullptr, line_error(errno, "fcntl " + name)};
  // The flag belongs to the open socket and not to this descriptor alone, so other holders see it
  // too. That is why the old flags are passed on for the destructor to put back.
  if (::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return {nullptr, line_error(errno, "fcntl O_NONBLOCK " + name)};
  int one = 1;
  (void)::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  OpenResult result = start(std::make_unique<Rfc2217Line>(fd, owns_fd, flags, std::move(name), options));
  return result;
}

}  // namespace hostline
