#include "deadline.h"

#include <gtest/gtest.h>

#include "fake_host_test_support.h"

namespace quilo2 {
namespace {

using testing::ComTest;
using DeadlineTest = ComTest;

// Clock readings as hundredths within the hour, set at hour 12 (or 13 for the next hour).
void set_reading(testing::FakeClock& clock, int hour, std::int32_t reading) {
  clock.set(hour, reading / 6000, reading / 100 % 60, reading % 100);
}

TEST_F(DeadlineTest, DeadlinesAcrossTheHour) {
  struct Case {
    std::int32_t made_at;  // reading in hour 12
    std::uint16_t allowance;
    std::int32_t deadline;
    int hour;              // hour of the later reading
    std::int32_t reading;
    bool reached;
  };
  const Case cases[] = {
      {359999, 100, 360099, 13, 50, false},        // 12:59:59.99 + 1 s, read at 13:00:00.50
      {359999, 100, 360099, 13, 98, false},
      {359999, 100, 360099, 13, 99, true},
      {359999, 100, 360099, 13, 100, true},
      {60000, 3000, 63000, 12, 60000, false},      // 12:10:00.00 + 30 s
      {60000, 3000, 63000, 12, 62999, false},
      {60000, 3000, 63000, 12, 63000, true},
      {60000, 3000, 63000, 12, 359999, true},
      {359999, 65535, 425534, 13, 65533, false},   // the latest deadline there can be
      {359999, 65535, 425534, 13, 65534, true},
      {359999, 65535, 425534, 13, 65534 + 294463, true},
      {359999, 65535, 425534, 13, 65534 + 294464, false},  // 294464 later it seems ahead again
      {0, 0, 0, 12, 0, true},
  };
  for (const Case& c : cases) {
    set_reading(clock, 12, c.made_at);
    const std::int32_t deadline = deadline_after(c.allowance);
    EXPECT_EQ(deadline, c.deadline);
    set_reading(clock, c.hour, c.reading);
    EXPECT_EQ(deadline_passed(deadline), c.reached)
        << "deadline " << deadline << " at reading " << c.reading << " of hour " << c.hour;
    EXPECT_EQ(deadline_left(deadline) == 0, c.reached);
  }
}

TEST_F(DeadlineTest, TimeOfDayGivesTheClockFields) {
  clock.set(23, 59, 58, 7);
  std::uint16_t h = 0, m = 0, s = 0, hs = 0;
  time_of_day(h, m, s, hs);
  EXPECT_EQ(h, 23);
  EXPECT_EQ(m, 59);
  EXPECT_EQ(s, 58);
  EXPECT_EQ(hs, 7);
}

}  // namespace
}  // namespace quilo2
