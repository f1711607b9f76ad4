#include "console_keyboard.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace hostline {
namespace {

constexpr unsigned char kEsc = 27;
// A terminal sends a whole escape sequence in one write; a lone ESC is one that stays alone this long.
constexpr int kEscapeMomentMs = 50;
// Longer sequences are nonsense from a keyboard; they are dropped as one unknown key.
constexpr std::size_t kMaxSequence = 32;

constexpr int scan(int code) { return code * 256; }

// Final byte of ESC [ ... or ESC O ... without a numeric key code (xterm, VT100, Linux console).
int key_for_final(unsigned char final) {
  switch (final) {
    case 'A': return scan(0x48);  // cursor up
    case 'B': return scan(0x50);  // cursor down
    case 'C': return scan(0x4D);  // cursor right
    case 'D': return scan(0x4B);  // cursor left
    case 'E': return scan(0x4C);  // keypad 5
    case 'H': return scan(0x47);  // home
    case 'F': return scan(0x4F);  // end
    case 'P': return scan(0x3B);  // F1
    case 'Q': return scan(0x3C);  // F2
    case 'R': return scan(0x3D);  // F3
    case 'S': return scan(0x3E);  // F4
    case 'Z': return scan(0x0F);  // shift tab
    default: return 0;
  }
}

// ESC [ n ~ (VT220 style editing and function keys).
int key_for_tilde(int n) {
  switch (n) {
    case 1: case 7: return scan(0x47);  // home
    case 2: return scan(0x52);          // insert
    case 3: return scan(0x53);          // delete
    case 4: case 8: return scan(0x4F);  // end
    case 5: return scan(0x49);          // page up
    case 6: return scan(0x51);          // page down
    case 11: case 12: case 13: case 14: case 15: return scan(0x3B + (n - 11));  // F1..F5
    case 17: case 18: case 19: case 20: case 21: return scan(0x40 + (n - 17));  // F6..F10
    case 23: return scan(0x85);  // F11
    case 24: return scan(0x86);  // F12
    default: return 0;
  }
}

// Linux console ESC [ [ A..E.
int key_for_linux_function(unsigned char final) {
  if (final >= 'A' && final <= 'E') return scan(0x3B + (final - 'A'));
  return 0;
}

KeyDecode incomplete(std::size_t n, bool more_may_follow) {
  if (more_may_follow) return {0, 0};
  return {0, n};
}

}  // namespace

KeyDecode decode_key(const unsigned char* bytes, std::size_t n, bool more_may_follow) {
  if (n == 0) return {0, 0};
  if (bytes[0] != kEsc) return {bytes[0], 1};
  if (n == 1) return more_may_follow ? KeyDecode{0, 0} : KeyDecode{kEsc, 1};

  const unsigned char introducer = bytes[1];
  if (introducer == kEsc) return {kEsc, 1};  // ESC ESC: the first one stood alone
  if (introducer != '[' && introducer != 'O') return {0, 2};  // Alt (meta) with a key

  std::size_t i = 2;
  bool linux_function = false;
  if (introducer == '[' && i < n && bytes[i] == '[') {
    linux_function = true;
    ++i;
  }
  int first_number = -1;
  bool in_first = true;
  for (; i < n && i < kMaxSequence; ++i) {
    const unsigned char b = bytes[i];
    if (b >= '0' && b <= '9') {
      if (in_first) first_number = (first_number < 0 ? 0 : first_number) * 10 + (b - '0');
      if (first_number > 9999) first_number = 9999;
      continue;
    }
    if (b >= 0x20 && b <= 0x3F) {  // other parameter and intermediate bytes (';' ends the key code)
      in_first = false;
      continue;
    }
    if (b >= 0x40 && b <= 0x7E) {
      int key = 0;
      if (linux_function) {
        key = key_for_linux_function(b);
      } else if (b == '~') {
        key = key_for_tilde(first_number);
      } else {
        key = key_for_final(b);
      }
      return {key, i + 1};
    }
    return {0, i};  // a byte that cannot be part of a sequence ends it; it is decoded next
  }
  if (i >= kMaxSequence) return {0, i};
  return incomplete(n, more_may_follow);
}

namespace {

// The terminal settings to put back; read by the signal handler, so kept in plain statics.
int g_tty_fd = -1;
termios g_saved_termios{};
volatile std::sig_atomic_t g_raw_active = 0;
bool g_atexit_registered = false;

// Every signal whose default action ends the process: the terminal goes back first.
constexpr int kRestoreSignals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT,   SIGALRM, SIGUSR1,
                                   SIGUSR2, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGABRT,
                                   SIGSEGV, SIGBUS,  SIGFPE,  SIGILL};
struct sigaction g_previous_actions[std::size(kRestoreSignals)];
bool g_handler_installed[std::size(kRestoreSignals)] = {};

void restore_terminal() {
  if (g_raw_active) {
    g_raw_active = 0;
    tcsetattr(g_tty_fd, TCSANOW, &g_saved_termios);
  }
}

void restore_on_signal(int sig) {
  restore_terminal();
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

void restore_at_exit() { restore_terminal(); }

void install_signal_handlers() {
  for (std::size_t i = 0; i < std::size(kRestoreSignals); ++i) {
    g_handler_installed[i] = false;
    if (sigaction(kRestoreSignals[i], nullptr, &g_previous_actions[i]) != 0) continue;
    if (g_previous_actions[i].sa_handler == SIG_IGN) continue;  // nohup and the like stay in force
    struct sigaction action {};
    action.sa_handler = restore_on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    g_handler_installed[i] = sigaction(kRestoreSignals[i], &action, nullptr) == 0;
  }
}

void remove_signal_handlers() {
  for (std::size_t i = 0; i < std::size(kRestoreSignals); ++i) {
    if (g_handler_installed[i]) sigaction(kRestoreSignals[i], &g_previous_actions[i], nullptr);
    g_handler_installed[i] = false;
  }
}

using Clock = std::chrono::steady_clock;

class NoKeyboard final : public ConsoleKeyboard {
 public:
  bool key_waiting() override { return false; }
  int read_key() override { return -1; }
};

class TerminalKeyboard final : public ConsoleKeyboard {
 public:
  explicit TerminalKeyboard(int fd) : fd_(fd) {}
  ~TerminalKeyboard() override {
    restore_terminal();
    remove_signal_handlers();
    g_tty_fd = -1;
    close(fd_);
  }

  bool key_waiting() override {
    if (closed_) return false;
    fill();
    return whole_key().used > 0;
  }

  int read_key() override {
    while (!closed_) {
      fill();
      const KeyDecode d = whole_key();
      if (d.used > 0) {
        take(d.used);
        return d.key;
      }
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, -1) < 0 && errno != EINTR) closed_ = true;
    }
    return -1;
  }

 private:
  // Reads what the terminal has, without waiting. End of file or an error closes the keyboard.
  void fill() {
    while (length_ < sizeof buffer_) {
      const ssize_t got = read(fd_, buffer_ + length_, sizeof buffer_ - length_);
      if (got > 0) {
        if (length_ == 0) first_byte_at_ = Clock::now();
        length_ += static_cast<std::size_t>(got);
        continue;
      }
      if (got < 0 && errno == EINTR) continue;
      if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      closed_ = true;  // 0: hung up; other errors: the terminal is gone
      return;
    }
  }

  // The whole key at the start of the buffer (used 0: none). An incomplete sequence gets the rest
  // of its moment, a wait of at most kEscapeMomentMs, before it is decoded as it stands.
  KeyDecode whole_key() {
    if (length_ == 0) return {0, 0};
    KeyDecode d = decode_key(buffer_, length_, true);
    for (int left = remaining_moment_ms(); d.used == 0 && left > 0 && !closed_;
         left = remaining_moment_ms()) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, left) > 0) fill();
      d = decode_key(buffer_, length_, true);
    }
    if (d.used == 0) d = decode_key(buffer_, length_, false);
    return d;
  }

  int remaining_moment_ms() const {
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - first_byte_at_);
    const auto left = kEscapeMomentMs - elapsed.count();
    return left > 0 ? static_cast<int>(left) : 0;
  }

  void take(std::size_t used) {
    std::memmove(buffer_, buffer_ + used, length_ - used);
    length_ -= used;
    first_byte_at_ = Clock::now();
  }

  int fd_;
  bool closed_ = false;
  unsigned char buffer_[64] = {};
  std::size_t length_ = 0;
  Clock::time_point first_byte_at_{};
};

}  // namespace

std::unique_ptr<ConsoleKeyboard> open_console_keyboard() {
  const int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::make_unique<NoKeyboard>();
  termios saved{};
  // A background job may not take the terminal: it has no keyboard then.
  if (tcgetattr(fd, &saved) != 0 || tcgetpgrp(fd) != getpgrp() || g_raw_active) {
    close(fd);
    return std::make_unique<NoKeyboard>();
  }
  termios raw = saved;
  // Keys one by one without echo; output processing and the interrupt keys stay as they were.
  raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | ISTRIP);
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN);
  raw.c_cc[VMIN] = 1;  // with O_NONBLOCK an empty read is EAGAIN, and 0 means hung up
  raw.c_cc[VTIME] = 0;

  g_tty_fd = fd;
  g_saved_termios = saved;
  install_signal_handlers();
  if (!g_atexit_registered) {
    g_atexit_registered = std::atexit(restore_at_exit) == 0;
  }
  if (tcsetattr(fd, TCSANOW, &raw) != 0) {
    remove_signal_handlers();
    g_tty_fd = -1;
    close(fd);
    return std::make_unique<NoKeyboard>();
  }
  g_raw_active = 1;
  return std::make_unique<TerminalKeyboard>(fd);
}

}  // namespace hostline
