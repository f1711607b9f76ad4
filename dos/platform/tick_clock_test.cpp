#include "platform/tick_clock.h"

#include <cstdlib>
#include <ctime>
#include <string>

#include <gtest/gtest.h>

namespace quilo::dos {
namespace {

TEST(TickTimer, ExpiresOncePassedAlsoAcrossMidnight) {
  struct Case {
    std::uint32_t start, length, now;
    bool expired;
  };
  const Case cases[] = {
      {1000, 18, 1000, false},
      {1000, 18, 1018, false},  // reached, not passed
      {1000, 18, 1019, true},
      {kTicksPerDay - 5, 18, kTicksPerDay - 1, false},
      {kTicksPerDay - 5, 18, 12, false},  // 17 ticks, the count restarted at midnight
      {kTicksPerDay - 5, 18, 13, false},
      {kTicksPerDay - 5, 18, 14, true},
      {kTicksPerDay - 1, 72, 72, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tick_timer_expired(tick_timer_start(c.start, c.length), c.now), c.expired)
        << c.start << "+" << c.length << " at " << c.now;
  }
}

TEST(TickClock, SecondsAndDayConversions) {
  EXPECT_EQ(seconds_to_ticks(1), 18u);
  EXPECT_EQ(seconds_to_ticks(3), 54u);
  EXPECT_EQ(seconds_to_ticks(4), 72u);
  EXPECT_EQ(ticks_from_day_ms(0), 0u);
  EXPECT_EQ(ticks_from_day_ms(1000), 18u);
  EXPECT_EQ(ticks_from_day_ms(86400000 - 1), kTicksPerDay - 1);
  EXPECT_EQ(ticks_from_day_ms(86400000 + 500), kTicksPerDay - 1);  // leap second
  EXPECT_EQ(ticks_to_ms(72), 3955u);
}

TEST(TickClock, HostCountIgnoresAChangeOfLocalTime) {
  // A time zone change shifts local time by hours at once, as the end of daylight saving time
  // does; timers counting in ticks must not see it.
  const char* saved = std::getenv("TZ");
  const std::string saved_tz = saved != nullptr ? saved : "";
  setenv("TZ", "UTC0", 1);
  tzset();
  const std::uint32_t before = bios_clock().ticks();
  setenv("TZ", "XYZ-5", 1);  // five hours east of UTC
  tzset();
  const std::uint32_t after = bios_clock().ticks();
  if (saved != nullptr) {
    setenv("TZ", saved_tz.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
  EXPECT_LT(tick_timer_elapsed(tick_timer_start(before, 0), after), 18u * 60)
      << before << " then " << after;
}

}  // namespace
}  // namespace quilo::dos
