/*
 * Serves scripted calls over TCP to RFC 2217 clients, one connection after another. Each accepted
 * socket gets its own call core and Telnet session: client bytes pass through the session into the
 * core, and the core's actions pass through the session into a buffer of raw output. Negotiation
 * replies share that buffer, so everything leaves in the order it was produced. A new action is
 * pulled only once the buffer is empty and the client has not suspended the flow.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "call_core.h"
#include "poll_wait.h"
#include "rfc2217_session.h"
#include "serve.h"

namespace quilo::sim {

namespace {

std::string errno_text(const std::string& what, int err) { return what + ": " + std::strerror(err); }

// The modem says nothing until the client has agreed COM-PORT-OPTION and so has the modem
// state ahead of the first data byte (a state reported after data applies only after it).
// A client that never negotiates gets the call after this long.
constexpr std::int64_t kNegotiationGraceMs = 2000;

/// One connection: the call core and the session, with the raw bytes still to be sent.
class Connection {
 public:
  Connection(int fd, const ServeContext& ctx, int call_number)
      : fd_(fd), ctx_(ctx), core_(ctx.script, ctx.transcript, call_number),
        session_(ctx.transcript, ctx.script.carrier_at_start) {}

  // A client that closes is a normal end and leaves ok true; only a failing poll is returned as an
  // error.
  ServeResult run() {
    ServeResult result;
    core_.start(ctx_.clock.now_ms());
    const std::int64_t grace_until = ctx_.clock.now_ms() + kNegotiationGraceMs;
    while (!core_.ended()) {
      const std::int64_t now = ctx_.clock.now_ms();
      if (ctx_.deadline_ms >= 0 && now >= ctx_.deadline_ms) {
        core_.abort(now, "timeout");
        result.timed_out = true;
        break;
      }
      const bool playing = session_.com_port() || now >= grace_until;
      if (playing) pull_actions(now);
      // The call can end inside pull_actions, for instance when a send finds the peer gone, so
      // this is tested again before waiting.
      if (core_.ended()) break;

      pollfd p{fd_, POLLIN, 0};
      if (!out_.empty()) p.events |= POLLOUT;
      // The core's wake time counts only when an action could be pulled. With output pending
      // POLLOUT wakes the loop, and under suspension the client's next bytes do. Before play
      // starts the end of the grace period takes its place.
      std::int64_t wake = out_.empty() && !session_.suspended() ? core_.wake_at_ms() : -1;
      if (!playing) wake = grace_until;
      const int timeout = poll_timeout_ms(now, wake, ctx_.deadline_ms);
      if (poll(&p, 1, timeout) < 0) {
        if (errno == EINTR) continue;
        return {false, false, errno_text("poll", errno)};
      }
      // Hangup and error also go through recv, which delivers bytes still queued before it reports
      // the end.
      if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
        if (!read_client()) break;
      }
      if ((p.revents & POLLOUT) && !flush()) break;
    }
    // What the modem said last (the disconnect report, say) still goes out if the peer reads.
    drain_output(500);
    return result;
  }

 private:
  // Each action is flushed before the next is asked for, and a full socket ends the loop because
  // out_ stays filled. A carrier change therefore keeps its place between the data writes around
  // it.
  void pull_actions(std::int64_t now) {
    while (out_.empty() && !session_.suspended()) {
      std::optional<Action> a = core_.next_action(now);
      if (!a) return;
      switch (a->kind) {
        case Action::Kind::kWrite:
          session_.encode_data(a->bytes.data(), a->bytes.size(), out_);
          write_in_flight_ = true;
          if (!flush()) return;
          break;
        case Action::Kind::kCarrier:
          session_.set_carrier(a->carrier_on, out_);
          if (!flush()) return;
          break;
        case Action::Kind::kEndCall:
          return;
      }
    }
  }

  /// Reads what the client sent; false when it closed the connection.
  bool read_client() {
    std::uint8_t buf[65536];
    const ssize_t n = recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
    const std::int64_t now = ctx_.clock.now_ms();
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return true;
    if (n <= 0) {
      core_.receiver_closed(now);
      return false;
    }
    std::vector<std::uint8_t> data;
    // Replies are appended behind output still waiting. data may come back empty when the chunk
    // held nothing but Telnet commands.
    session_.feed(buf, static_cast<std::size_t>(n), now, data, out_);
    core_.receive(data.data(), data.size(), now);
    return flush();
  }

  /// The peer went away while we were sending: what it sent before that is still taken in, so
  /// that the transcript has it, and then the call ends.
  void peer_gone() {
    std::uint8_t buf[65536];
    const std::int64_t now = ctx_.clock.now_ms();
    for (;;) {
      const ssize_t n = recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      std::vector<std::uint8_t> data;
      std::vector<std::uint8_t> replies;  // nobody to answer any more
      session_.feed(buf, static_cast<std::size_t>(n), now, data, replies);
      core_.receive(data.data(), data.size(), now);
    }
    core_.receiver_closed(now);
  }

  /// Sends what the socket takes now; false when the peer is gone.
  bool flush() {
    // A full socket also returns true: the rest stays in out_ until POLLOUT. On a lost peer,
    // peer_gone has already told the core, so callers just stop.
    while (!out_.empty()) {
      const ssize_t n = send(fd_, out_.data(), out_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
        if (errno == EINTR) continue;
        peer_gone();
        return false;
      }
      out_.erase(out_.begin(), out_.begin() + n);
    }
    // Reached only with out_ empty, so a write is reported once, after its last byte; replies sent
    // on their own leave the flag clear and report nothing.
    if (write_in_flight_) {
      write_in_flight_ = false;
      core_.wrote(ctx_.clock.now_ms());
    }
    return true;
  }

  // Unlike flush this tells the core nothing, as the call is over. The limit is for the whole
  // drain: if the first wait took 200 of 500 ms, the next gets at most 300.
  void drain_output(int limit_ms) {
    const std::int64_t until = ctx_.clock.now_ms() + limit_ms;
    while (!out_.empty()) {
      const std::int64_t now = ctx_.clock.now_ms();
      if (now >= until) return;
      pollfd p{fd_, POLLOUT, 0};
      if (poll(&p, 1, static_cast<int>(until - now)) <= 0 || (p.revents & (POLLERR | POLLHUP))) {
        return;
      }
      const ssize_t n = send(fd_, out_.data(), out_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n <= 0) {
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        return;
      }
      out_.erase(out_.begin(), out_.begin() + n);
    }
  }

  // Borrowed: serve_rfc2217 closes it after run returns.
  int fd_;
  const ServeContext& ctx_;
  CallCore core_;
  Rfc2217Session session_;
  // Already in Telnet form, with IAC bytes escaped, so it must not be encoded again.
  std::vector<std::uint8_t> out_;
  bool write_in_flight_ = false;
};

}  // namespace

ListenResult listen_tcp(const std::string& host, int port) {
  ListenResult r;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  // inet_pton takes numeric addresses only, so localhost is the one name that works.
  const std::string address = host == "localhost" ? "127.0.0.1" : host;
  if (inet_pton(AF_INET, address.c_str(), &addr.sin_addr) != 1) {
    r.error = "not an IPv4 address: " + host;
    return r;
  }
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    r.error = errno_text("socket", errno);
    return r;
  }
  const int one = 1;
  // Lets a restarted server bind a fixed port while old connections on it are still in TIME_WAIT.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0 || listen(fd, 4) < 0) {
    r.error = errno_text("bind/listen " + host + ":" + std::to_string(port), errno);
    close(fd);
    return r;
  }
  // With port 0 the kernel picks the port at bind, so the real number has to be read back.
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  r.fd = fd;
  r.port = ntohs(addr.sin_port);
  return r;
}

ServeResult serve_rfc2217(int listen_fd, int calls, const ServeContext& ctx) {
  for (int call = 1; calls == 0 || call <= calls; ++call) {
    int fd = -1;
    while (fd < 0) {
      const std::int64_t now = ctx.clock.now_ms();
      if (ctx.deadline_ms >= 0 && now >= ctx.deadline_ms) return {true, true, {}};
      pollfd p{listen_fd, POLLIN, 0};
      const int ready = poll(&p, 1, poll_timeout_ms(now, -1, ctx.deadline_ms));
      if (ready < 0 && errno != EINTR) return {false, false, errno_text("poll", errno)};
      // A timeout or an interrupted wait goes round again, where the deadline is tested.
      if (ready <= 0) continue;
      fd = accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      // A client that gave up before accept is skipped and does not use up one of the calls.
      if (fd < 0 && errno != EINTR && errno != EAGAIN && errno != ECONNABORTED) {
        return {false, false, errno_text("accept", errno)};
      }
    }
    const int one = 1;
    // Without this, small writes could be held back and merged, which would blur the script's
    // pauses.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    Connection connection(fd, ctx, call);
    const ServeResult r = connection.run();
    close(fd);
    if (!r.ok || r.timed_out) return r;
  }
  return {};
}

}  // namespace quilo::sim
