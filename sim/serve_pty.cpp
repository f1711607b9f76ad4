/*
 * Plays one scripted call over a pseudo-terminal in a single poll loop. Opening yields a raw-mode
 * pair; the loop then carries bytes from the master into the call core and the core's write
 * actions back out, one pending buffer at a time. The core is started by the first byte read, and
 * no action is pulled before that. Every way out of the loop leads to closing both descriptors, so
 * a pty serves a single call.
 */
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "call_core.h"
#include "poll_wait.h"
#include "serve.h"

namespace quilo::sim {

namespace {

std::string errno_text(const std::string& what, int err) { return what + ": " + std::strerror(err); }

// How long carrier off waits for the receiver to read what is still queued on the pty.
constexpr std::int64_t kHangupDrainMs = 10000;
// The emptying of the queue is sampled at this interval, since the wait polls no descriptor.
constexpr int kHangupPollMs = 20;

void close_pty(PtyOpenResult& pty) {
  if (pty.slave_fd >= 0) close(pty.slave_fd);
  if (pty.master_fd >= 0) close(pty.master_fd);
  pty.slave_fd = pty.master_fd = -1;
}

}  // namespace

// On failure both descriptors stay -1 and whatever was opened is closed; path may be filled
// already, so it does not prove success.
PtyOpenResult open_pty() {
  PtyOpenResult r;
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0) {
    r.error = errno_text("posix_openpt", errno);
    return r;
  }
  const char* name = nullptr;
  if (grantpt(master) != 0 || unlockpt(master) != 0 || (name = ptsname(master)) == nullptr) {
    r.error = errno_text("grantpt/unlockpt/ptsname", errno);
    close(master);
    return r;
  }
  r.path = name;
  const int slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  termios t{};
  if (slave < 0 || tcgetattr(slave, &t) != 0) {
    r.error = errno_text("open " + r.path, errno);
    if (slave >= 0) close(slave);
    close(master);
    return r;
  }
  // Raw from the start: bytes written before the receiver sets up the line pass unchanged.
  cfmakeraw(&t);
  tcsetattr(slave, TCSANOW, &t);
  // With a nonblocking master, a write takes what fits and the loop keeps the rest instead of
  // stalling on a slow receiver.
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  r.master_fd = master;
  r.slave_fd = slave;
  return r;
}

ServeResult serve_pty(PtyOpenResult& pty, const ServeContext& ctx) {
  CallCore core(ctx.script, ctx.transcript, 1);
  std::vector<std::uint8_t> out;
  bool started = false;
  // Set from taking a write action until its last byte is written, so that the core hears of each
  // write once, however many partial writes it took.
  bool write_in_flight = false;
  bool hang_up = false;
  ServeResult result;

  while (!core.ended()) {
    std::int64_t now = ctx.clock.now_ms();
    if (ctx.deadline_ms >= 0 && now >= ctx.deadline_ms) {
      if (started) core.abort(now, "timeout");
      result.timed_out = true;
      break;
    }
    while (started && out.empty() && !hang_up) {
      std::optional<Action> a = core.next_action(now);
      if (!a || a->kind == Action::Kind::kEndCall) break;
      if (a->kind == Action::Kind::kCarrier) {
        hang_up = !a->carrier_on;  // a pty has no DCD; carrier off is the line going away
        continue;
      }
      out = std::move(a->bytes);
      write_in_flight = true;
    }
    if (hang_up && out.empty()) {
      // Give the receiver what is queued for it, then hang up.
      const std::int64_t until = now + kHangupDrainMs;
      int queued = 0;
      // Bytes still readable on the slave side are those the receiver has not fetched; closing now
      // could lose them.
      while (ioctl(pty.slave_fd, FIONREAD, &queued) == 0 && queued > 0 &&
             ctx.clock.now_ms() < until) {
        poll(nullptr, 0, kHangupPollMs);
      }
      core.abort(ctx.clock.now_ms(), "hangup");
      break;
    }

    pollfd p{pty.master_fd, POLLIN, 0};
    if (!out.empty()) p.events |= POLLOUT;
    // While bytes are pending, POLLOUT wakes the loop, so the core's own time matters only with an
    // empty buffer.
    const std::int64_t wake = started && out.empty() ? core.wake_at_ms() : -1;
    if (poll(&p, 1, poll_timeout_ms(now, wake, ctx.deadline_ms)) < 0) {
      if (errno == EINTR) continue;
      result = {false, false, errno_text("poll", errno)};
      break;
    }
    // poll may have waited, so the time is read again before received bytes are stamped with it.
    now = ctx.clock.now_ms();
    if (p.revents & POLLIN) {
      std::uint8_t buf[4096];
      const ssize_t n = read(pty.master_fd, buf, sizeof buf);
      if (n > 0) {
        if (!started) {
          core.start(now);
          started = true;
        }
        core.receive(buf, static_cast<std::size_t>(n), now);
      }
    }
    if ((p.revents & POLLOUT) && !out.empty()) {
      const ssize_t n = write(pty.master_fd, out.data(), out.size());
      if (n > 0) out.erase(out.begin(), out.begin() + n);
      if (n < 0 && errno != EAGAIN && errno != EINTR) {
        result = {false, false, errno_text("write " + pty.path, errno)};
        break;
      }
      if (out.empty() && write_in_flight) {
        write_in_flight = false;
        core.wrote(ctx.clock.now_ms());
      }
    }
  }
  close_pty(pty);
  return result;
}

}  // namespace quilo::sim
