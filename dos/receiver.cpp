/*
 * Carries the program's console output and its fatal error exit, and prepares a Receiver for a
 * run. Messages go from show_message through console_write and console_text to the receiver's
 * ConsoleOutput, whose write returns 0 or an errno value. A failure there ends in fatal_io_error,
 * which does not return. receiver_init must come first, since console_write uses receiver.console
 * without a check.
 */
#include "receiver.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "command_line.h"
#include "console_text.h"

namespace quilo::dos {
namespace {

constexpr int kOutputRoomWaitMs = 1000;

class StandardOutput final : public ConsoleOutput {
 public:
  StandardOutput() : terminal_(isatty(STDOUT_FILENO) == 1) {}
  int write(std::string_view text) override {
    while (!text.empty()) {
      const ssize_t put = ::write(STDOUT_FILENO, text.data(), text.size());
      if (put > 0) {
        text.remove_prefix(static_cast<std::size_t>(put));
        continue;
      }
      if (put < 0 && errno == EINTR) continue;
      if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        // Standard output shared with a program that made it non-blocking: wait for room, in
        // poll, as a blocking write would.
        pollfd p{STDOUT_FILENO, POLLOUT, 0};
        // A poll that timed out also goes round again, so a stalled reader holds the program here
        // rather than losing output.
        if (poll(&p, 1, kOutputRoomWaitMs) >= 0 || errno == EINTR) continue;
        return errno;
      }
      // A write that returns 0 does not set errno, so EIO is returned and the caller still sees a
      // failure.
      return put < 0 ? errno : EIO;
    }
    return 0;
  }
  bool is_terminal() const override { return terminal_; }

 private:
  bool terminal_;
};

// The report of a fatal error when the console itself failed.
void report_on_stderr(std::string_view text) {
  std::string line(text);
  line += '\n';
  std::size_t done = 0;
  while (done < line.size()) {
    const ssize_t put = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
    if (put > 0) {
      done += static_cast<std::size_t>(put);
    } else if (!(put < 0 && errno == EINTR)) {
      return;
    }
  }
}

}  // namespace

ConsoleOutput& standard_output() {
  static StandardOutput out;
  return out;
}

void console_write(Receiver& receiver, std::string_view text) {
  const int error = receiver.console->write(console_text(text, receiver.console->is_terminal()));
  if (error != 0) {
    fatal_io_error(receiver, dos_error_from_errno(error, DosCall::kWrite), "writing to the console",
                   std::strerror(error));
  }
}

void show_message(Receiver& receiver, char mark, std::string_view text) {
  std::string line;
  line.reserve(text.size() + 4);
  line += mark;
  line += ' ';
  line += text;
  // Cut before the line end is added, so CR LF survives. The mark and the space count towards
  // kMessageLineMax.
  if (line.size() > kMessageLineMax) line.resize(kMessageLineMax);
  line += "\r\n";
  console_write(receiver, line);
}

void show_detail(Receiver& receiver, std::string_view text) {
  if (receiver.verbose) show_message(receiver, kMarkDetail, text);
}

void fatal_io_error(Receiver& receiver, std::uint16_t dos_error, std::string_view what,
                    std::string_view detail) {
  std::string report = "Fatal I/O error " + std::to_string(dos_error) + " " + std::string(what);
  if (!detail.empty()) report += " (" + std::string(detail) + ")";
  bool shown = false;
  if (receiver.console != nullptr) {
    // The report goes where the run's output went, unless that is what failed.
    std::string line = "\r\n! " + report + "\r\n";
    // Written directly, not through console_write, which on failure would call this function again
    // without end.
    shown = receiver.console->write(console_text(line, receiver.console->is_terminal())) == 0;
  }
  if (!shown) report_on_stderr("quilo: " + report);
  // std::exit runs the atexit handlers, so the serial kit still closes its open ports.
  std::exit(dos_error);
}

void receiver_init(Receiver& receiver, const std::vector<std::string>& args,
                   ConsoleOutput& console, hostline::ConsoleKeyboard& keyboard) {
  receiver.console = &console;
  receiver.keyboard = &keyboard;
  console_write(receiver, std::string(kBanner) + "\r\n\r\n");

  Receiver fresh;
  fresh.console = &console;
  fresh.keyboard = &keyboard;
  // The buffer and the command line options must follow this reset, which would overwrite them
  // with defaults. The console and keyboard are kept as pointers, so both must outlive the
  // receiver's use of them.
  receiver = std::move(fresh);

  receiver.block_buffer.reset(new (std::nothrow) std::uint8_t[kBlockBufferSize]);
  if (!receiver.block_buffer) {
    fatal_io_error(receiver, 8, "taking the block buffer", "Insufficient memory");
  }
  parse_command_line(receiver, args);
  fax_header_set_up(receiver.fax_header);
}

}  // namespace quilo::dos
