#include "console_keyboard.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace hostline {
namespace {

std::vector<int> decode_all(const std::string& input, bool more_may_follow) {
  std::vector<int> keys;
  const auto* bytes = reinterpret_cast<const unsigned char*>(input.data());
  std::size_t at = 0;
  while (at < input.size()) {
    const KeyDecode d = decode_key(bytes + at, input.size() - at, more_may_follow);
    if (d.used == 0) break;
    keys.push_back(d.key);
    at += d.used;
  }
  return keys;
}

TEST(DecodeKey, SequencesBecomeScanCodesAndNeverEsc) {
  struct Case {
    const char* input;
    std::vector<int> keys;
  };
  const Case cases[] = {
      {"a", {'a'}},
      {"\r", {13}},
      {"\x1b[A", {0x4800}},          // cursor up, xterm
      {"\x1bOA", {0x4800}},          // cursor up, application mode
      {"\x1b[B\x1b[C\x1b[D", {0x5000, 0x4D00, 0x4B00}},
      {"\x1bOP", {0x3B00}},          // F1
      {"\x1b[[A", {0x3B00}},         // F1, Linux console
      {"\x1b[15~", {0x3F00}},        // F5
      {"\x1b[21~", {0x4400}},        // F10
      {"\x1b[24~", {0x8600}},        // F12
      {"\x1b[3~", {0x5300}},         // delete
      {"\x1b[1;5A", {0x4800}},       // ctrl+up: the key without its modifier
      {"\x1b[99~", {0}},             // unknown number
      {"\x1b[200~x", {0, 'x'}},      // bracketed paste start: unknown, then the text
      {"\x1bx", {0}},                // meta/alt key
      {"\x1b\x1b[A", {27, 0x4800}},  // ESC, then a cursor key
      {"\x1b[\x01", {0, 1}},         // broken sequence: unknown, then the stray byte
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decode_all(c.input, true), c.keys) << "input " << testing::PrintToString(c.input);
  }
}

TEST(DecodeKey, IncompleteSequenceWaitsThenIsDecodedAsItStands) {
  const auto* esc = reinterpret_cast<const unsigned char*>("\x1b");
  EXPECT_EQ(decode_key(esc, 1, true).used, 0u);
  EXPECT_EQ(decode_key(esc, 1, false).key, 27);
  EXPECT_EQ(decode_key(esc, 1, false).used, 1u);

  const auto* partial = reinterpret_cast<const unsigned char*>("\x1b[1");
  EXPECT_EQ(decode_key(partial, 3, true).used, 0u);
  const KeyDecode late = decode_key(partial, 3, false);
  EXPECT_EQ(late.key, 0);  // a cut sequence is no ESC
  EXPECT_EQ(late.used, 3u);
}

TEST(DecodeKey, OverlongSequenceIsOneUnknownKey) {
  const std::string input = "\x1b[" + std::string(100, '1') + "~q";
  const std::vector<int> keys = decode_all(input, true);
  ASSERT_FALSE(keys.empty());
  for (int key : keys) EXPECT_NE(key, 27);
  EXPECT_EQ(keys.back(), 'q');
}

bool raw_mode(int fd) {
  termios t{};
  if (tcgetattr(fd, &t) != 0) return false;
  return (t.c_lflag & (ICANON | ECHO)) == 0;
}

bool read_exact(int fd, char* buf, std::size_t n, int timeout_ms) {
  std::size_t got = 0;
  while (got < n) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0) return false;
    const ssize_t r = read(fd, buf + got, n - got);
    if (r <= 0) return false;
    got += static_cast<std::size_t>(r);
  }
  return true;
}

// A child in its own session with a pseudo terminal as controlling terminal opens the keyboard,
// reports each key it reads on a pipe and then waits for a signal.
struct TerminalChild {
  pid_t pid = -1;
  int master = -1;
  int report = -1;
};

TerminalChild start_child(int keys_to_read) {
  TerminalChild child;
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return child;
  int slave = -1;
  if (openpty(&child.master, &slave, nullptr, nullptr, nullptr) != 0) return child;
  child.pid = fork();
  if (child.pid == 0) {
    close(pipe_fds[0]);
    close(child.master);
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    close(slave);
    {
      std::unique_ptr<ConsoleKeyboard> keyboard = open_console_keyboard();
      const char ready = 'R';
      if (write(pipe_fds[1], &ready, 1) != 1) _exit(3);
      for (int i = 0; i < keys_to_read; ++i) {
        const int key = keyboard->read_key();
        if (write(pipe_fds[1], &key, sizeof key) != static_cast<ssize_t>(sizeof key)) _exit(3);
      }
      pause();
    }
    _exit(0);
  }
  close(slave);
  close(pipe_fds[1]);
  child.report = pipe_fds[0];
  return child;
}

TEST(ConsoleKeyboard, RawWhileOpenKeysDecodedAndRestoredOnSignal) {
  TerminalChild child = start_child(3);
  ASSERT_GT(child.pid, 0);
  char ready = 0;
  ASSERT_TRUE(read_exact(child.report, &ready, 1, 10000));
  EXPECT_TRUE(raw_mode(child.master));

  const char typed[] = "\x1b[Ax";
  ASSERT_EQ(write(child.master, typed, 4), 4);
  int keys[2] = {};
  ASSERT_TRUE(read_exact(child.report, reinterpret_cast<char*>(keys), sizeof keys, 10000));
  EXPECT_EQ(keys[0], 0x4800);
  EXPECT_EQ(keys[1], 'x');

  // A lone ESC is ESC once the moment has passed.
  ASSERT_EQ(write(child.master, "\x1b", 1), 1);
  int esc = 0;
  ASSERT_TRUE(read_exact(child.report, reinterpret_cast<char*>(&esc), sizeof esc, 10000));
  EXPECT_EQ(esc, 27);

  kill(child.pid, SIGTERM);
  int status = 0;
  ASSERT_EQ(waitpid(child.pid, &status, 0), child.pid);
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_FALSE(raw_mode(child.master));
  close(child.master);
  close(child.report);
}

TEST(ConsoleKeyboard, RestoredOnEveryTerminatingSignal) {
  // A few of the signals whose default action ends the process, synchronous ones included;
  // the children leave no core files.
  const rlimit no_core{0, 0};
  ASSERT_EQ(setrlimit(RLIMIT_CORE, &no_core), 0);
  for (int sig : {SIGINT, SIGHUP, SIGUSR1, SIGALRM, SIGABRT, SIGSEGV}) {
    TerminalChild child = start_child(0);
    ASSERT_GT(child.pid, 0);
    char ready = 0;
    ASSERT_TRUE(read_exact(child.report, &ready, 1, 10000)) << strsignal(sig);
    EXPECT_TRUE(raw_mode(child.master)) << strsignal(sig);
    kill(child.pid, sig);
    int status = 0;
    ASSERT_EQ(waitpid(child.pid, &status, 0), child.pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << strsignal(sig);
    EXPECT_FALSE(raw_mode(child.master)) << strsignal(sig);
    close(child.master);
    close(child.report);
  }
}

TEST(ConsoleKeyboard, WithoutControllingTerminalNoKeyIsEverWaiting) {
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    setsid();  // a new session has no controlling terminal
    std::unique_ptr<ConsoleKeyboard> keyboard = open_console_keyboard();
    const bool ok = !keyboard->key_waiting() && keyboard->read_key() == -1;
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace hostline
