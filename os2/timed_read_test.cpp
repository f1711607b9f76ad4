/*
 * Runs com_read_timed and com_read_until against a simulated line and checks both the bytes
 * returned and the clock time used. The fixture calls com_init and then notes the clock in start,
 * so the arrivals a test schedules and the spans it measures share one origin. A test that
 * measures a second read on its own sets start again first.
 */
#include "timed_read.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "com.h"
#include "fake_host_test_support.h"

namespace quilo2 {
namespace {

class TimedReadTest : public testing::ComTest {
 protected:
  void SetUp() override {
    ComTest::SetUp();
    (void)com_init();
    start = clock.ms;
  }
  // The explicit length keeps zero bytes in the string, so a test can compare the terminator too.
  std::string held(int n) const { return std::string(reinterpret_cast<const char*>(buf.data()), n); }
  // Room for the 4095 bytes com_read_until holds at most, plus its terminating zero.
  std::array<std::uint8_t, 4096> buf{};
  long long start = 0;
};

TEST_F(TimedReadTest, NothingWithinTheTime) {
  EXPECT_EQ(com_read_until(buf, 1, 3, "\n"), -1);
  EXPECT_GE(clock.ms - start, 3000);
  // The slack of 20 ms is two ticks of the hundredth-second clock the deadline is counted in.
  EXPECT_LE(clock.ms - start, 3020);
  start = clock.ms;
  EXPECT_EQ(com_read_until(buf, 2048, 2, nullptr), 0);
  EXPECT_EQ(buf[0], 0);
  EXPECT_GE(clock.ms - start, 2000);
  EXPECT_LE(clock.ms - start, 2020);
}

TEST_F(TimedReadTest, ALineEndsTheReadAsSoonAsItsLineFeedArrives) {
  line->arrive(start + 100, "CONNECT ");
  line->arrive(start + 700, "FAX\r\nmore");
  EXPECT_EQ(com_read_until(buf, 1, 10, "\n"), 13);
  // "CONNECT " is 8 bytes and "FAX\r\n" is 5, which makes 13; the fourteenth is the terminator.
  EXPECT_EQ(held(14), std::string("CONNECT FAX\r\n\0", 14));
  EXPECT_EQ(clock.ms - start, 700);
  EXPECT_EQ(com_get_byte(), 'm');  // what follows the line stays for the next read
}

TEST_F(TimedReadTest, AZeroByteHidesTheTextBehindIt) {
  line->arrive(start + 10, std::string("ab\0cd\n", 6));
  EXPECT_EQ(com_read_until(buf, 1, 3, "\n"), 6);  // ran out of time; the bytes are still held
  EXPECT_GE(clock.ms - start, 3000);
}

TEST_F(TimedReadTest, ReadUntilStopsAt4095BytesWithoutWaitingForTheDeadline) {
  line->arrive(start + 5, std::string(5000, 'x'));
  // With count 1 the held bytes grow one at a time, so the limit is met exactly and 905 of the
  // 5000 stay on the line.
  EXPECT_EQ(com_read_until(buf, 1, 10, "\n"), 4095);
  EXPECT_EQ(buf[4095], 0);
  EXPECT_LT(clock.ms - start, 100);
  EXPECT_EQ(com_rx_count(), 5000 - 4095);
}

TEST_F(TimedReadTest, ChunkIsCutAtCountOrTime) {
  line->arrive(start + 10, std::string(3000, 'a'));
  EXPECT_EQ(com_read_until(buf, 2048, 2, nullptr), 2048);
  EXPECT_EQ(buf[2048], 0);
  // Only 952 of the 3000 bytes are left, so this read runs its full two seconds waiting for more.
  EXPECT_EQ(com_read_until(buf, 2048, 2, nullptr), 952);
  EXPECT_GE(clock.ms - start, 2000);
}

TEST_F(TimedReadTest, ASteadyStreamIsCutWhenTheTimeIsUp) {
  for (int ms = 0; ms < 5000; ms += 10) line->arrive(start + ms, "z");
  const int n = com_read_until(buf, 2048, 2, nullptr);
  EXPECT_GE(n, 199);
  EXPECT_LE(n, 202);
}

TEST_F(TimedReadTest, CountZeroTakesOneByteAndZeroSecondsPollsOnce) {
  line->arrive_now("pq");
  // A count of 0 is raised to 1 inside the first pass, which runs before any test of count or
  // time.
  EXPECT_EQ(com_read_timed(buf.data(), 0, 5), 1);
  EXPECT_EQ(buf[0], 'p');
  EXPECT_EQ(com_read_timed(buf.data(), 10, 0), 1);
  EXPECT_EQ(buf[0], 'q');
  EXPECT_EQ(com_read_timed(buf.data(), 10, 0), 0);
  EXPECT_LE(clock.ms - start, 10);
}

TEST_F(TimedReadTest, NeverWritesPastASmallBuffer) {
  line->arrive_now(std::string(100, 'k'));
  std::array<std::uint8_t, 12> guarded{};
  guarded.fill(0xEE);
  const std::span<std::uint8_t> small(guarded.data(), 8);
  // One of the 8 bytes is kept for the terminator, so the call ends at 7 with no room left.
  EXPECT_EQ(com_read_until(small, 1, 2, "\n"), 7);
  EXPECT_EQ(guarded[7], 0);
  EXPECT_EQ(guarded[8], 0xEE);
  EXPECT_EQ(com_read_until(small, 2048, 2, nullptr), 7);
  EXPECT_EQ(guarded[8], 0xEE);
}

TEST_F(TimedReadTest, WaitsOnTheLineInsteadOfSleepingMillisecondByMillisecond) {
  line->arrive(start + 1500, "\n");
  EXPECT_EQ(com_read_until(buf, 1, 10, "\n"), 1);
  EXPECT_EQ(clock.ms - start, 1500);
  EXPECT_EQ(clock.slept_ms, 0);
}

TEST_F(TimedReadTest, ALineThatWakesWithNothingToReadIsPolledOncePerMillisecond) {
  // The wait reports input but no byte can be taken, so the reader must fall back to its 1 ms
  // sleep.
  line->unreadable_waiting = 3;
  EXPECT_EQ(com_read_until(buf, 2048, 2, nullptr), 0);
  EXPECT_GE(clock.ms - start, 2000);
  EXPECT_LE(clock.ms - start, 2020);
  EXPECT_GE(clock.slept_ms, 1990);  // each wake that brought nothing is followed by 1 ms asleep
}

}  // namespace
}  // namespace quilo2
