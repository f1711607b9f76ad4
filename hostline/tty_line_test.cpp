/*
 * Exercises the tty line on a pseudo-terminal, so no serial hardware is needed. The fixture holds
 * the master side and plays the remote end, while the line under test opens the slave by path or
 * adopts a descriptor for it. Bytes, time-outs, hang-up, flushing and termios settings are checked
 * through the Line interface, and the settings also directly on the descriptor. Helpers that wait
 * for bytes give up after about five seconds, so a lost byte fails a test instead of hanging it.
 */
#include "tty_line.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <vector>

#include "line.h"

namespace hostline {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

// Four rounds of 256 values give 1024 bytes, including CR, XON, XOFF and 0x7F, which a terminal
// not in raw mode would translate or act upon.
Bytes all_byte_values() {
  Bytes b;
  for (int rep = 0; rep < 4; ++rep)
    for (int v = 0; v < 256; ++v) b.push_back(static_cast<std::uint8_t>(v));
  return b;
}

// Measures processor time of this thread, not elapsed time: a sleeping wait adds next to nothing,
// while a spinning one adds about as much as it lasts.
double thread_cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// A pseudo-terminal pair: the test holds the master side (the "modem"), the line the slave.
class PtyPair : public ::testing::Test {
 protected:
  void SetUp() override {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master_, 0);
    // The slave cannot be opened until the master has been granted and unlocked, so both calls
    // come before its path is used.
    ASSERT_EQ(::grantpt(master_), 0);
    ASSERT_EQ(::unlockpt(master_), 0);
    slave_path_ = ::ptsname(master_);
  }
  void TearDown() override {
    if (master_ >= 0) ::close(master_);
  }

  std::unique_ptr<Line> open_slave() {
    // A failed open is reported here but still returns a null line, so each test asserts the
    // pointer before using it.
    OpenResult r = open_line(slave_path_);
    EXPECT_TRUE(r.status) << r.status.detail;
    return std::move(r.line);
  }

  void master_write(const Bytes& b) {
    ASSERT_EQ(::write(master_, b.data(), b.size()), static_cast<ssize_t>(b.size()));
  }

  // Reads n bytes from the master side, waiting at most a few seconds in all.
  Bytes master_read(std::size_t n) {
    Bytes out;
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (out.size() < n && Clock::now() < deadline) {
      pollfd p{master_, POLLIN, 0};
      // The short poll only paces the loop; the deadline above bounds the whole read, however many
      // pieces the bytes arrive in.
      if (::poll(&p, 1, 100) != 1) continue;
      std::uint8_t buf[512];
      const ssize_t got = ::read(master_, buf, sizeof buf);
      if (got <= 0) break;
      out.insert(out.end(), buf, buf + got);
    }
    return out;
  }

  // Takes from the line until n bytes have come, waiting in wait_readable.
  static Bytes line_read(Line& line, std::size_t n) {
    Bytes out;
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (out.size() < n && Clock::now() < deadline) {
      // kReadable can also mean a modem status change with nothing to read. In that case got is 0,
      // nothing is appended and the loop goes on.
      if (line.wait_readable(100) != WaitResult::kReadable) continue;
      std::uint8_t buf[300];
      const std::size_t got = line.read_waiting(buf, sizeof buf);
      out.insert(out.end(), buf, buf + got);
    }
    return out;
  }

  int master_ = -1;
  std::string slave_path_;
};

TEST_F(PtyPair, AllByteValuesPassUnchangedBothWays) {
  auto line = open_slave();
  ASSERT_TRUE(line);
  const Bytes all = all_byte_values();

  master_write(all);
  EXPECT_EQ(line_read(*line, all.size()), all);

  std::size_t written = 0;
  ASSERT_TRUE(line->write(all.data(), all.size(), 1000, &written));
  EXPECT_EQ(written, all.size());
  EXPECT_EQ(master_read(all.size()), all);
}

TEST_F(PtyPair, WaitingCountsAndReadsNeverBlock) {
  auto line = open_slave();
  ASSERT_TRUE(line);
  std::uint8_t buf[16];
  EXPECT_EQ(line->bytes_waiting(), 0u);
  EXPECT_EQ(line->read_waiting(buf, sizeof buf), 0u);

  master_write({'a', 'b', 'c', 'd', 'e'});
  ASSERT_EQ(line->wait_readable(2000), WaitResult::kReadable);
  EXPECT_EQ(line->bytes_waiting(), 5u);
  // Five bytes are taken as two and then three. The second read starts again at the front of buf
  // with c, d, e, so 'e' ends up at index 2.
  EXPECT_EQ(line->read_waiting(buf, 2), 2u);
  EXPECT_EQ(line->bytes_waiting(), 3u);
  EXPECT_EQ(line->read_waiting(buf, sizeof buf), 3u);
  EXPECT_EQ(buf[2], 'e');
  EXPECT_EQ(line->read_waiting(buf, sizeof buf), 0u);
}

TEST_F(PtyPair, WaitHonoursItsTimeOutWithoutSpinning) {
  auto line = open_slave();
  ASSERT_TRUE(line);
  const double cpu_before = thread_cpu_ms();
  const auto start = Clock::now();
  EXPECT_EQ(line->wait_readable(120), WaitResult::kTimeout);
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  // The lower bound leaves 10 ms of slack under the requested 120, and the upper one is wide
  // enough for a busy machine. The processor limit of 60 ms is what separates sleeping from
  // spinning, which would use close to 120.
  EXPECT_GE(waited.count(), 110);
  EXPECT_LT(waited.count(), 3000);
  EXPECT_LT(thread_cpu_ms() - cpu_before, 60.0);
}

TEST_F(PtyPair, CarrierWhileOtherEndOpenAndLostWhenItCloses) {
  auto line = open_slave();
  ASSERT_TRUE(line);
  // Besides checking the status, this records carrier as on, the state against which the wait
  // below notices the loss.
  EXPECT_EQ(line->modem_status(), kModemDcd | kModemDsr | kModemCts);

  ::close(master_);
  // Marks the master as closed, so TearDown does not close the same number again.
  master_ = -1;
  EXPECT_EQ(line->wait_readable(2000), WaitResult::kReadable);  // woken by the change
  EXPECT_EQ(line->modem_status(), kModemDsr | kModemCts);

  // A hung-up pty must not turn later waits into a spin.
  const double cpu_before = thread_cpu_ms();
  const auto start = Clock::now();
  // The loss was already reported by the wait above, so this one has nothing new and must sleep
  // for its full time.
  EXPECT_EQ(line->wait_readable(100), WaitResult::kTimeout);
  EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count(), 90);
  EXPECT_LT(thread_cpu_ms() - cpu_before, 50.0);
  std::size_t written = 0;
  const std::uint8_t dc2 = 0x12;
  EXPECT_FALSE(line->write(&dc2, 1, 100, &written));
  EXPECT_EQ(written, 0u);
}

TEST_F(PtyPair, FlushInputDiscardsWhatIsWaiting) {
  auto line = open_slave();
  ASSERT_TRUE(line);
  master_write({1, 2, 3});
  ASSERT_EQ(line->wait_readable(2000), WaitResult::kReadable);
  ASSERT_TRUE(line->flush_input());
  EXPECT_EQ(line->bytes_waiting(), 0u);
  EXPECT_TRUE(line->flush_output());
  EXPECT_TRUE(line->resume_output());
  // Sent after the flush, this byte shows that flushing dropped only what was waiting and left the
  // line usable.
  master_write({4});
  EXPECT_EQ(line_read(*line, 1), Bytes{4});
}

TEST_F(PtyPair, LineSettingsReachTermios) {
  auto line = open_slave();
  ASSERT_TRUE(line);
  const int fd = line->native_handle();
  termios t{};

  ASSERT_TRUE(line->set_speed_8n1(19200));
  // Set after the speed and checked together with it below, to show that one change leaves the
  // other in place.
  ASSERT_TRUE(line->set_rts_cts(true));
  ASSERT_EQ(::tcgetattr(fd, &t), 0);
  EXPECT_EQ(::cfgetospeed(&t), static_cast<speed_t>(B19200));
  EXPECT_EQ(t.c_cflag & (CSIZE | PARENB | CSTOPB), static_cast<tcflag_t>(CS8));
  EXPECT_NE(t.c_cflag & CRTSCTS, 0u);
  EXPECT_EQ(t.c_cflag & HUPCL, 0u);
  EXPECT_NE(t.c_cflag & CLOCAL, 0u);

  ASSERT_TRUE(line->set_rts_cts(false));
  ASSERT_TRUE(line->set_xon_xoff_off());
  ASSERT_TRUE(line->set_dtr(false));  // no modem lines: nothing to switch
  ASSERT_EQ(::tcgetattr(fd, &t), 0);
  EXPECT_EQ(t.c_cflag & CRTSCTS, 0u);
  EXPECT_EQ(t.c_iflag & (IXON | IXOFF), 0u);

  // 12345 is not in the table of rates, so the call must fail and name the rate in its detail.
  const LineStatus bad = line->set_speed_8n1(12345);
  EXPECT_EQ(bad.error, EINVAL);
  EXPECT_NE(bad.detail.find("12345"), std::string::npos);
}

TEST_F(PtyPair, AdoptedDescriptorStaysOpenAndGetsItsSettingsBack) {
  for (bool restore : {true, false}) {
    SCOPED_TRACE(restore ? "restore" : "keep");
    const int fd = ::open(slave_path_.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    termios cooked{};
    ASSERT_EQ(::tcgetattr(fd, &cooked), 0);
    cooked.c_iflag |= ICRNL | IXON;
    cooked.c_lflag |= ICANON | ECHO;
    ASSERT_EQ(::tcsetattr(fd, TCSANOW, &cooked), 0);
    // Read back so that the descriptor's actual starting state is known after the change, with
    // canonical mode, echo and CR translation requested.
    ASSERT_EQ(::tcgetattr(fd, &cooked), 0);
    {
      // The inner block ends the line's life before the checks that follow, since the destructor
      // is what gives the settings back.
      OpenResult r = adopt_line_fd(fd, restore);
      ASSERT_TRUE(r.status) << r.status.detail;
      master_write({'\r', 0x11, 0x13, 0x7F});  // would be translated or eaten in cooked mode
      EXPECT_EQ(line_read(*r.line, 4), (Bytes{'\r', 0x11, 0x13, 0x7F}));
    }
    // The blocking flag returns in both rounds; only the termios settings depend on restore.
    // Without it, ICANON and ICRNL stay off as raw mode left them.
    EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    termios after{};
    ASSERT_EQ(::tcgetattr(fd, &after), 0);  // still open
    EXPECT_EQ(after.c_lflag & ICANON, restore ? static_cast<tcflag_t>(ICANON) : 0u);
    EXPECT_EQ(after.c_iflag & ICRNL, restore ? static_cast<tcflag_t>(ICRNL) : 0u);
    ::close(fd);
  }
}

TEST(TtyOpen, FailuresNameTheCauseAndTheLine) {
  struct Row {
    const char* name;
    int error;
  };
  // The two rows fail at different steps: the first path cannot be opened at all, while /dev/null
  // opens but is not a terminal.
  for (const Row& row : {Row{"/nonexistent/ttyS9", ENOENT}, Row{"/dev/null", ENOTTY}}) {
    OpenResult r = open_line(row.name);
    EXPECT_FALSE(r.line);
    EXPECT_EQ(r.status.error, row.error) << row.name;
    EXPECT_NE(r.status.detail.find(row.name), std::string::npos) << r.status.detail;
  }

  // A pipe is a valid descriptor without terminal settings, so adoption must refuse it with
  // ENOTTY; -1 is no descriptor at all and gives EBADF.
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  OpenResult r = adopt_line_fd(pipe_fds[0], true);
  EXPECT_EQ(r.status.error, ENOTTY);
  EXPECT_GE(::fcntl(pipe_fds[0], F_GETFD), 0);  // a refused descriptor is not closed
  ::close(pipe_fds[0]);
  ::close(pipe_fds[1]);
  EXPECT_EQ(adopt_line_fd(-1, false).status.error, EBADF);
}

}  // namespace
}  // namespace hostline
