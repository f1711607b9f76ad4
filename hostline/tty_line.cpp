/*
 * Drives a terminal device or pseudo-terminal through termios, poll and ioctl behind the Line
 * interface. Both entry points go through take_tty, which saves the descriptor's settings, makes
 * it raw and non-blocking and builds a TtyLine. Since no read or write blocks, waiting happens in
 * poll against a deadline, in wait_readable for input and in write_all for room to send. Whether
 * the descriptor answers TIOCMGET is decided once and selects real modem lines or a status derived
 * from hang-up. The last status seen is shared by waits and status queries, so a change wakes a
 * wait once.
 */
#include "tty_line.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "line_error.h"

namespace hostline {

namespace {

// How often a wait looks at the modem lines of a real device, whose changes poll() cannot see.
constexpr int kModemPollSliceMs = 20;

// Rounded up: a wait of 1 ms that truncated to 0 would never sleep.
int remaining_ms(std::chrono::steady_clock::time_point deadline) {
  // Counts in microseconds and rounds up: 1 gives 1 ms, 1000 gives 1 ms and 1001 gives 2 ms. The
  // result is 0 only once the deadline has passed, which the callers use as their time-out test.
  const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
      deadline - std::chrono::steady_clock::now());
  return left.count() > 0 ? static_cast<int>((left.count() + 999) / 1000) : 0;
}

// Raw mode that keeps the line format: no input or output processing, no echo, no signals,
// no software flow control, reads that return at once; carrier ignored by the driver.
void make_raw(termios& t) {
  t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                      IXON | IXOFF | IXANY | INPCK | IMAXBEL);
  t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cflag |= CREAD | CLOCAL;
  // With both at 0, a read that finds nothing may return 0 instead of failing with EAGAIN;
  // read_waiting treats the two alike.
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
}

// Only exact rates match, with no rounding to a neighbour; on false, *out is left untouched.
bool speed_code(long bps, speed_t* out) {
  struct Row {
    long bps;
    speed_t code;
  };
  static constexpr Row kRows[] = {
      {300, B300},       {600, B600},       {1200, B1200},     {2400, B2400},
      {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
      {57600, B57600},   {115200, B115200}, {230400, B230400}, {460800, B460800},
  };
  for (const Row& r : kRows) {
    if (r.bps == bps) {
      *out = r.code;
      return true;
    }
  }
  return false;
}

class TtyLine final : public Line {
 public:
  TtyLine(int fd, std::string name, bool owns_fd, bool has_modem_lines, int saved_flags,
          const termios& saved, bool restore_settings)
      : fd_(fd),
        name_(std::move(name)),
        owns_fd_(owns_fd),
        has_modem_lines_(has_modem_lines),
        saved_flags_(saved_flags),
        saved_termios_(saved),
        restore_settings_(restore_settings) {
    // Sets the baseline for wait_readable, so that the first wait reports only changes from here
    // on. It needs fd_ and has_modem_lines_, which the initialisers have already filled.
    last_status_ = read_modem_status();
  }

  ~TtyLine() override {
    // An owned descriptor is simply closed. A borrowed one stays open for its owner and gets its
    // saved state back.
    if (owns_fd_) {
      ::close(fd_);
      return;
    }
    if (restore_settings_) (void)::tcsetattr(fd_, TCSANOW, &saved_termios_);
    (void)::fcntl(fd_, F_SETFL, saved_flags_);
  }

  int native_handle() const override { return fd_; }
  std::string description() const override { return name_; }

  std::size_t bytes_waiting() override {
    int n = 0;
    if (::ioctl(fd_, FIONREAD, &n) != 0 || n < 0) return 0;
    return static_cast<std::size_t>(n);
  }

  std::size_t read_waiting(std::uint8_t* buf, std::size_t max) override {
    if (max == 0) return 0;
    for (;;) {
      const ssize_t got = ::read(fd_, buf, max);
      if (got > 0) return static_cast<std::size_t>(got);
      if (got < 0 && errno == EINTR) continue;
      return 0;  // nothing waiting (EAGAIN), or the other end has gone (EIO, end of file)
    }
  }

  WaitResult wait_readable(int timeout_ms) override {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms > 0 ? timeout_ms : 0);
    for (;;) {
      // Recomputed on each pass, so interrupted polls and short slices do not lengthen the total
      // wait.
      const int left = remaining_ms(deadline);
      // A hung-up pty stays "readable" for poll(); once that was reported, just sleep.
      const bool hung_up = !has_modem_lines_ && (last_status_ & kModemDcd) == 0;
      pollfd p{fd_, POLLIN, 0};
      // Modem line changes do not end a poll, so a real device is looked at every 20 ms at the
      // latest: a wait of 50 ms is split into about 20, 20 and 10. A pseudo-terminal signals
      // hang-up through poll itself and can sleep for the whole remaining time.
      const int slice = has_modem_lines_ ? std::min(left, kModemPollSliceMs) : left;
      const int r = hung_up ? ::poll(nullptr, 0, left) : ::poll(&p, 1, slice);
      if (r < 0 && errno != EINTR) return WaitResult::kError;
      // POLLIN together with POLLHUP or POLLERR does not prove that bytes are there, so that case
      // falls through to the byte count and the status comparison below.
      if (r == 1 && (p.revents & POLLIN) != 0 && (p.revents & (POLLHUP | POLLERR)) == 0) {
        return WaitResult::kReadable;
      }
      if (bytes_waiting() > 0) return WaitResult::kReadable;
      const std::uint8_t now = read_modem_status();
      // A status change also returns kReadable, possibly with no byte waiting, so callers must
      // accept an empty read. Storing the new status makes each change wake only one wait.
      if (now != last_status_) {
        last_status_ = now;
        return WaitResult::kReadable;
      }
      // Tested at the end of the pass, so a time-out of 0 or less still checks once for bytes and
      // status changes.
      if (remaining_ms(deadline) == 0) return WaitResult::kTimeout;
    }
  }

  LineStatus write(const std::uint8_t* data, std::size_t n, int timeout_ms,
                   std::size_t* written) override {
    // The local count lets the caller pass null for written, and it is handed over on failure too,
    // showing how much was sent before the error.
    std::size_t done = 0;
    LineStatus status = write_all(data, n, timeout_ms, &done);
    if (written) *written = done;
    return status;
  }

  std::size_t tx_queued() override {
    int n = 0;
    if (::ioctl(fd_, TIOCOUTQ, &n) != 0 || n < 0) return 0;
    return static_cast<std::size_t>(n);
  }
  std::size_t tx_queue_size() const override { return kTtyTxQueueSize; }

  std::uint8_t modem_status() override {
    // Moves the baseline of wait_readable as well: a change already seen through this call does
    // not wake a later wait.
    last_status_ = read_modem_status();
    return last_status_;
  }

  LineStatus set_dtr(bool on) override {
    if (!has_modem_lines_) return LineStatus::ok();
    int bits = TIOCM_DTR;
    if (::ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &bits) != 0) {
      return line_error(errno, std::string(on ? "TIOCMBIS" : "TIOCMBIC") + " DTR " + name_);
    }
    return LineStatus::ok();
  }

  LineStatus set_rts_cts(bool on) override {
    return change_termios([on](termios& t) {
      if (on) {
        t.c_cflag |= CRTSCTS;
      } else {
        t.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
      }
    });
  }

  LineStatus set_xon_xoff_off() override {
    return change_termios(
        [](termios& t) { t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY); });
  }

  LineStatus set_speed_8n1(long bits_per_second) override {
    speed_t code{};
    // The rate is checked before the device is touched, so an unsupported one leaves the line
    // settings unchanged.
    if (!speed_code(bits_per_second, &code)) {
      return line_failure(EINVAL, "bit rate " + std::to_string(bits_per_second) +
                                      " not offered by " + name_);
    }
    return change_termios([code](termios& t) {
      // The size, parity and stop bits must be cleared before CS8 is set, since CSIZE is a
      // multi-bit field. CRTSCTS is not in the mask, so flow control survives a speed change.
      t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB);
      t.c_cflag |= CS8;
      (void)::cfsetispeed(&t, code);
      (void)::cfsetospeed(&t, code);
    });
  }

  LineStatus flush_input() override { return flush(TCIFLUSH, "tcflush input "); }
  LineStatus flush_output() override { return flush(TCOFLUSH, "tcflush output "); }

  LineStatus resume_output() override {
    if (::tcflow(fd_, TCOON) != 0) return line_error(errno, "tcflow " + name_);
    return LineStatus::ok();
  }

 private:
  std::uint8_t read_modem_status() {
    if (!has_modem_lines_) {
      std::uint8_t status = kModemDsr | kModemCts;
      pollfd p{fd_, POLLIN, 0};
      // A time-out of 0 makes this a pure look at the current state; POLLHUP is reported without
      // being asked for.
      const bool hung_up = ::poll(&p, 1, 0) == 1 && (p.revents & POLLHUP) != 0;
      // Bytes the other end sent before it closed are read with carrier still on.
      if (!hung_up || bytes_waiting() > 0) status |= kModemDcd;
      return status;
    }
    int bits = 0;
    // A device that no longer answers reads as all lines off, so its loss appears to callers as a
    // dropped carrier.
    if (::ioctl(fd_, TIOCMGET, &bits) != 0) return 0;
    std::uint8_t status = 0;
    if (bits & TIOCM_CAR) status |= kModemDcd;
    if (bits & TIOCM_RNG) status |= kModemRi;
    if (bits & TIOCM_DSR) status |= kModemDsr;
    if (bits & TIOCM_CTS) status |= kModemCts;
    return status;
  }

  // Sends until all n bytes are accepted, keeping *done current so that a partial count survives
  // every error return. The deadline is looked at only when the device takes nothing: with a
  // time-out of 0, whatever fits at once is still sent.
  LineStatus write_all(const std::uint8_t* data, std::size_t n, int timeout_ms, std::size_t* done) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms > 0 ? timeout_ms : 0);
    while (*done < n) {
      const ssize_t put = ::write(fd_, data + *done, n - *done);
      if (put > 0) {
        *done += static_cast<std::size_t>(put);
        continue;
      }
      if (put < 0 && errno == EINTR) continue;
      if (put < 0 && errno != EAGAIN) return line_error(errno, "write " + name_);
      const int left = remaining_ms(deadline);
      if (left == 0) {
        return line_failure(ETIMEDOUT, "write " + name_ + ": no room to send within " +
                                           std::to_string(timeout_ms) + " ms");
      }
      pollfd p{fd_, POLLOUT, 0};
      const int r = ::poll(&p, 1, left);
      if (r < 0 && errno != EINTR) return line_error(errno, "poll " + name_);
      // If POLLOUT is set as well, the loop goes back to write, whose own errno then describes the
      // failure.
      if (r == 1 && (p.revents & (POLLHUP | POLLERR)) != 0 && (p.revents & POLLOUT) == 0) {
        return line_failure(EIO, "write " + name_ + ": line hung up");
      }
    }
    return LineStatus::ok();
  }

  // Reads the current settings, alters only what the callback touches and writes them back at
  // once, without waiting for queued output. This keeps the separate setters from undoing one
  // another.
  template <typename Change>
  LineStatus change_termios(Change change) {
    termios t{};
    if (::tcgetattr(fd_, &t) != 0) return line_error(errno, "tcgetattr " + name_);
    change(t);
    if (::tcsetattr(fd_, TCSANOW, &t) != 0) return line_error(errno, "tcsetattr " + name_);
    return LineStatus::ok();
  }

  LineStatus flush(int queue, const char* what) {
    if (::tcflush(fd_, queue) != 0) return line_error(errno, what + name_);
    return LineStatus::ok();
  }

  int fd_;
  std::string name_;
  bool owns_fd_;
  bool has_modem_lines_;
  int saved_flags_;
  termios saved_termios_;
  bool restore_settings_;
  std::uint8_t last_status_ = 0;
};

// Puts fd in raw, non-blocking mode and wraps it; on failure leaves fd as it was (not closed).
OpenResult take_tty(int fd, std::string name, bool owns_fd, bool restore_settings,
                    bool clear_hupcl) {
  termios saved{};
  // Doubles as the check that fd is a terminal: a pipe fails here before anything has been
  // changed.
  if (::tcgetattr(fd, &saved) != 0) return {nullptr, line_error(errno, "tcgetattr " + name)};
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) return {nullptr, line_error(errno, "fcntl " + name)};
  if (::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
    return {nullptr, line_error(errno, "fcntl O_NONBLOCK " + name)};
  }
  termios raw = saved;
  make_raw(raw);
  if (clear_hupcl) raw.c_cflag &= ~static_cast<tcflag_t>(HUPCL);
  if (::tcsetattr(fd, TCSANOW, &raw) != 0) {
    // The error is built before the flags are put back, because that fcntl call could overwrite
    // errno.
    const LineStatus failed = line_error(errno, "tcsetattr " + name);
    (void)::fcntl(fd, F_SETFL, flags);
    return {nullptr, failed};
  }
  int bits = 0;
  // Only success matters here, the bits are not used. A pseudo-terminal refuses this request and
  // gets the derived status.
  const bool has_modem_lines = ::ioctl(fd, TIOCMGET, &bits) == 0;
  return {std::make_unique<TtyLine>(fd, std::move(name), owns_fd, has_modem_lines, flags, saved,
                                    restore_settings),
          LineStatus::ok()};
}

}  // namespace

OpenResult open_tty_line(const std::string& path) {
  // O_NONBLOCK keeps open from waiting for carrier, O_NOCTTY keeps the device from becoming the
  // controlling terminal, and O_CLOEXEC keeps the descriptor out of programs started later.
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return {nullptr, line_error(errno, "open " + path)};
  if (!::isatty(fd)) {
    ::close(fd);
    return {nullptr, line_failure(ENOTTY, path + ": not a terminal device")};
  }
  OpenResult result = take_tty(fd, path, true, false, true);
  // take_tty does not close on failure, so the descriptor still belongs to this function until a
  // line exists.
  if (!result.line) ::close(fd);
  return result;
}

OpenResult adopt_tty_fd(int fd, bool restore_settings) {
  return take_tty(fd, "handle " + std::to_string(fd), false, restore_settings, false);
}

}  // namespace hostline
