// hostline_bench: moves 64 MiB into each host line backend over loopback and compares the rate
// with a plain copy through the same transport.
//
//   tty:      writer -> pty master -> slave -> Line::read_waiting
//   plain:    writer -> pty master -> slave -> cat -> pipe -> read()
//   rfc2217:  server thread (Telnet-encoded) -> TCP loopback -> Line::read_waiting
//   plain:    server thread (raw) -> TCP loopback -> recv()
//
// Usage: hostline_bench [MiB]   (default 64; each path runs that much three times)

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "line.h"
#include "telnet_codec.h"

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;
namespace tn = hostline::telnet;

// One MiB is exactly 16 of these blocks, so a total given in whole MiB always divides evenly. The
// same size serves as the read buffer in both drain functions.
constexpr std::size_t kChunk = 64 * 1024;

// A default-made Outcome has ok false, so the early "return {}" paths in the bench functions count
// as failed runs.
struct Outcome {
  double seconds = 0;
  std::uint64_t sum = 0;
  bool ok = false;
};

// The sum is 64 bits wide because 64 MiB of bytes can add up to about 17 billion, past the 32-bit
// range. It does not depend on how reads split the stream, so partial sums can simply be added.
std::uint64_t byte_sum(const std::uint8_t* p, std::size_t n) {
  std::uint64_t s = 0;
  for (std::size_t i = 0; i < n; ++i) s += p[i];
  return s;
}

// The fixed seed gives the same bytes in each execution, so rates stay comparable. Random bytes
// cover control characters and 0xFF, which a terminal or a Telnet stream would alter unless raw
// mode or escaping is right.
Bytes random_block() {
  Bytes b(kChunk);
  std::mt19937 gen(2217);
  for (auto& x : b) x = static_cast<std::uint8_t>(gen());
  return b;
}

// A write to a pty or socket may take only part of the data, so the loop moves on by what was
// accepted. False means an error, after which an unknown part of the block may already be sent.
bool write_all(int fd, const std::uint8_t* p, std::size_t n) {
  while (n > 0) {
    const ssize_t put = ::write(fd, p, n);
    if (put < 0) return false;
    p += put;
    n -= static_cast<std::size_t>(put);
  }
  return true;
}

// Writes total bytes of block, over and over, to fd.
void feed(int fd, const Bytes& block, std::size_t total) {
  // The minimum trims the last block when total is not a multiple of the block size: 100,000 bytes
  // go out as 65,536 and then 34,464.
  for (std::size_t sent = 0; sent < total; sent += block.size()) {
    if (!write_all(fd, block.data(), std::min(block.size(), total - sent))) return;
  }
}

// Polls the line and waits only when nothing is pending, so a busy stream costs no extra wait
// call. The time limit counts from start; when it passes, got stays below total and ok stays
// false.
Outcome drain_line(hostline::Line& line, std::size_t total, Clock::time_point start) {
  Outcome out;
  std::vector<std::uint8_t> buf(kChunk);
  std::size_t got = 0;
  const auto give_up = start + std::chrono::seconds(120);
  while (got < total && Clock::now() < give_up) {
    const std::size_t n = line.read_waiting(buf.data(), buf.size());
    if (n == 0) {
      (void)line.wait_readable(100);
      continue;
    }
    out.sum += byte_sum(buf.data(), n);
    got += n;
  }
  out.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  out.ok = got == total;
  return out;
}

// Counterpart of drain_line for plain descriptors. End of file or an error before total bytes ends
// the loop early, and the short count leaves ok false.
Outcome drain_fd(int fd, std::size_t total, Clock::time_point start) {
  Outcome out;
  std::vector<std::uint8_t> buf(kChunk);
  std::size_t got = 0;
  while (got < total) {
    const ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n <= 0) break;
    out.sum += byte_sum(buf.data(), static_cast<std::size_t>(n));
    got += static_cast<std::size_t>(n);
  }
  out.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  out.ok = got == total;
  return out;
}

// The slave can be opened only after grantpt and unlockpt. O_NOCTTY keeps the pty from becoming
// the controlling terminal. ptsname returns a pointer to a shared buffer, so the name is copied
// into the caller's string.
int open_pty_master(std::string* slave) {
  const int m = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (m < 0 || ::grantpt(m) != 0 || ::unlockpt(m) != 0) return -1;
  *slave = ::ptsname(m);
  return m;
}

Outcome bench_tty_line(const Bytes& block, std::size_t total) {
  std::string slave;
  const int master = open_pty_master(&slave);
  hostline::OpenResult r = hostline::open_line(slave);
  if (master < 0 || !r.line) {
    std::fprintf(stderr, "tty: %s\n", r.status.detail.c_str());
    return {};
  }
  const auto start = Clock::now();
  // Writing needs its own thread: a pty buffers far less than total, so one thread that wrote
  // everything first would block with nobody reading.
  std::thread writer(feed, master, std::cref(block), total);
  Outcome out = drain_line(*r.line, total, start);
  writer.join();
  ::close(master);
  return out;
}

Outcome bench_tty_cat(const Bytes& block, std::size_t total) {
  std::string slave;
  const int master = open_pty_master(&slave);
  const int s = ::open(slave.c_str(), O_RDWR | O_NOCTTY);
  // Raw mode stops the terminal from waiting for whole lines, echoing, translating line ends or
  // acting on control bytes in the random data, any of which would spoil the count or the sum.
  termios t{};
  int out_pipe[2];
  if (master < 0 || s < 0 || ::tcgetattr(s, &t) != 0 || ::pipe(out_pipe) != 0) return {};
  ::cfmakeraw(&t);
  (void)::tcsetattr(s, TCSANOW, &t);
  // The child gets the slave as standard input and the pipe as standard output, then becomes cat.
  // The parent closes its own write end so that drain_fd sees end of file if cat exits early.
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(s, 0);
    ::dup2(out_pipe[1], 1);
    ::close(out_pipe[0]);
    ::execlp("cat", "cat", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(out_pipe[1]);
  const auto start = Clock::now();
  std::thread writer(feed, master, std::cref(block), total);
  Outcome out = drain_fd(out_pipe[0], total, start);
  // cat gets no end of file while the parent still holds the pty open, so it is stopped with a
  // signal after the writer is done, and then reaped.
  writer.join();
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
  ::close(out_pipe[0]);
  ::close(s);
  ::close(master);
  return out;
}

// Port 0 in the zeroed address lets the kernel pick a free port, which getsockname then reads
// back. This avoids clashes with other programs; a backlog of 1 is enough for the single client.
int listen_loopback(int* port) {
  const int l = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (l < 0 || ::bind(l, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(l, 1) != 0 ||
      ::getsockname(l, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    return -1;
  }
  *port = ntohs(a.sin_port);
  return l;
}

// Waits until the client sends the data byte 'G' (Telnet-decoded when telnet is set).
void wait_for_go(int fd, bool telnet) {
  tn::Decoder d;
  std::vector<tn::Event> events;
  std::uint8_t buf[4096];
  for (;;) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return;
    if (!telnet) {
      if (std::find(buf, buf + n, std::uint8_t{'G'}) != buf + n) return;
      continue;
    }
    // The client's option replies arrive on the same stream as the go byte, so only decoded data
    // events are searched; a raw search could take a negotiation byte for 'G'.
    events.clear();
    d.feed(buf, static_cast<std::size_t>(n), events);
    for (const tn::Event& e : events)
      if (e.kind == tn::Event::Kind::kData && !e.bytes.empty() && e.bytes[0] == 'G') return;
  }
}

// Serves one client: in Telnet mode it sends the option requests and a modem state first, then
// holds the payload back until the go byte, so the client controls when the timed transfer begins.
void serve(int listener, const Bytes& block, std::size_t total, bool telnet) {
  const int c = ::accept(listener, nullptr, nullptr);
  if (c < 0) return;
  Bytes wire;
  if (telnet) {
    tn::append_verb(wire, tn::kDo, tn::kOptBinary);
    tn::append_verb(wire, tn::kWill, tn::kOptBinary);
    tn::append_verb(wire, tn::kDo, tn::kOptComPort);
    const std::uint8_t notify[] = {tn::kServerReplyOffset + tn::kNotifyModemstate, 0xB0};
    tn::append_subnegotiation(wire, tn::kOptComPort, notify, sizeof notify);
    (void)write_all(c, wire.data(), wire.size());
  }
  wait_for_go(c, telnet);
  // The block is encoded once and the result sent repeatedly, so the encoding cost is paid for one
  // block, not for each.
  Bytes encoded;
  if (telnet) tn::append_data(encoded, block.data(), block.size());
  const Bytes& out = telnet ? encoded : block;
  // Progress is counted in payload bytes, not wire bytes. The encoded block is longer than the
  // original because Telnet doubles 0xFF, but each pass still delivers one block to the reader.
  for (std::size_t sent = 0; sent < total; sent += block.size()) {
    // total is a multiple of the block size
    if (!write_all(c, out.data(), out.size())) break;
  }
  ::shutdown(c, SHUT_WR);
  // Reading until the client closes matters: closing a socket with unread input can reset the
  // connection and discard data that the client has not yet read.
  std::uint8_t sink[256];
  while (::recv(c, sink, sizeof sink, 0) > 0) {
  }
  ::close(c);
}

Outcome bench_rfc2217_line(const Bytes& block, std::size_t total) {
  int port = 0;
  const int l = listen_loopback(&port);
  if (l < 0) return {};
  // The server must already be running, since opening the line needs a peer that accepts and
  // negotiates.
  std::thread server(serve, l, std::cref(block), total, true);
  hostline::OpenResult r = hostline::open_line("rfc2217://127.0.0.1:" + std::to_string(port));
  if (!r.line) {
    std::fprintf(stderr, "rfc2217: %s\n", r.status.detail.c_str());
    ::shutdown(l, SHUT_RDWR);
    // Shutting down the listener makes an accept that is still blocked return with an error on
    // Linux; without it this join could wait forever.
    server.join();
    return {};
  }
  // The clock starts after the line is open, so connecting and negotiating are not part of the
  // rate.
  const auto start = Clock::now();
  const std::uint8_t go = 'G';
  std::size_t written = 0;
  (void)r.line->write(&go, 1, 1000, &written);
  Outcome out = drain_line(*r.line, total, start);
  // The server's last receive loop runs until the client side is gone, so the line is released
  // before the join; the other order would wait on a connection still open.
  r.line.reset();
  server.join();
  ::close(l);
  return out;
}

Outcome bench_tcp_plain(const Bytes& block, std::size_t total) {
  int port = 0;
  const int l = listen_loopback(&port);
  if (l < 0) return {};
  std::thread server(serve, l, std::cref(block), total, false);
  const int c = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return {};
  const auto start = Clock::now();
  const std::uint8_t go = 'G';
  (void)write_all(c, &go, 1);
  Outcome out = drain_fd(c, total, start);
  ::close(c);
  server.join();
  ::close(l);
  return out;
}

// A loaded machine makes single runs noisy: alternate the two paths and keep each one's best.
constexpr int kRounds = 3;

using Run = Outcome (*)(const Bytes&, std::size_t);

// Each round runs both paths back to back, so a change in machine load tends to hit both. Times of
// 0.40, 0.35 and 0.38 s keep 0.35. If the second run fails, its result is stored, and the third
// cannot replace it because the stored ok is false.
Outcome best_of(Run line_run, Run plain_run, const Bytes& block, std::size_t total, Outcome* plain_best) {
  Outcome line_best;
  for (int i = 0; i < kRounds; ++i) {
    const Outcome a = line_run(block, total);
    const Outcome b = plain_run(block, total);
    // A failed run keeps ok false and marks the figures as not to be trusted.
    if (i == 0 || !a.ok || (line_best.ok && a.seconds < line_best.seconds)) line_best = a;
    if (i == 0 || !b.ok || (plain_best->ok && b.seconds < plain_best->seconds)) *plain_best = b;
  }
  return line_best;
}

void report(const char* name, const Outcome& line, const Outcome& plain, std::size_t total,
            std::uint64_t expected_sum, double target) {
  // Rates use 10^6 bytes, not MiB: a 64 MiB run counts as 67.1 MB.
  const double mb = static_cast<double>(total) / 1e6;
  // The mismatch note also appears for a run that failed or stopped short. The target is only
  // printed; missing it does not change the exit code.
  const bool ok = line.ok && plain.ok && line.sum == expected_sum && plain.sum == expected_sum;
  const double line_rate = mb / line.seconds;
  const double plain_rate = mb / plain.seconds;
  std::printf("%-8s line %8.1f MB/s   plain %8.1f MB/s   ratio %.2f (target >= %.1f)%s\n", name,
              line_rate, plain_rate, line_rate / plain_rate, target, ok ? "" : "   DATA MISMATCH");
}

}  // namespace

int main(int argc, char** argv) {
  ::signal(SIGPIPE, SIG_IGN);
  // With SIGPIPE ignored, writing to a closed peer returns an error that write_all reports,
  // instead of ending the process. Text that is not a number converts to 0 and so leads to the
  // usage message.
  const long mib = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 64;
  if (mib <= 0) {
    std::fprintf(stderr, "usage: hostline_bench [MiB]\n");
    return 2;
  }
  const std::size_t total = static_cast<std::size_t>(mib) * 1024 * 1024;
  const Bytes block = random_block();
  Outcome cat_best;
  Outcome tcp_best;
  // Each run sends the block a whole number of times, 1024 for 64 MiB, so the expected sum is one
  // block's sum times that count.
  const std::uint64_t expected = byte_sum(block.data(), block.size()) * (total / block.size());

  std::printf("moving %ld MiB per run, best of %d alternating runs\n", mib, kRounds);
  const Outcome tty = best_of(bench_tty_line, bench_tty_cat, block, total, &cat_best);
  report("tty", tty, cat_best, total, expected, 0.5);
  const Outcome net = best_of(bench_rfc2217_line, bench_tcp_plain, block, total, &tcp_best);
  report("rfc2217", net, tcp_best, total, expected, 0.3);
  return 0;
}
