#include "host_clock.h"

#include <cerrno>
#include <ctime>

namespace os2 {
namespace {

// Local time from CLOCK_REALTIME. The offset to UTC is looked up again only when the UTC hour
// changes (zones change their offset on an hour boundary), so a reading costs no more than the
// clock call: the timed reads read the clock for every byte they take.
class SystemClock final : public HostClock {
 public:
  DateTime now() override {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    const long long utc_hour = static_cast<long long>(ts.tv_sec) / 3600;
    if (utc_hour != cached_utc_hour_) {
      tm local{};
      const time_t t = ts.tv_sec;
      localtime_r(&t, &local);
      offset_s_ = local.tm_gmtoff;
      cached_utc_hour_ = utc_hour;
    }
    const time_t local_s = ts.tv_sec + static_cast<time_t>(offset_s_);
    tm cal{};
    gmtime_r(&local_s, &cal);
    DateTime dt;
    dt.hours = static_cast<std::uint8_t>(cal.tm_hour);
    dt.minutes = static_cast<std::uint8_t>(cal.tm_min);
    dt.seconds = static_cast<std::uint8_t>(cal.tm_sec > 59 ? 59 : cal.tm_sec);
    dt.hundredths = static_cast<std::uint8_t>(ts.tv_nsec / 10'000'000);
    dt.day = static_cast<std::uint8_t>(cal.tm_mday);
    dt.month = static_cast<std::uint8_t>(cal.tm_mon + 1);
    dt.year = static_cast<std::uint16_t>(cal.tm_year + 1900);
    dt.weekday = static_cast<std::uint8_t>(cal.tm_wday);
    return dt;
  }

  void sleep_ms(std::uint32_t ms) override {
    timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1'000'000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
  }

 private:
  long long cached_utc_hour_ = -1;
  long offset_s_ = 0;
};

SystemClock& system_clock() {
  static SystemClock clock;
  return clock;
}

HostClock* installed = nullptr;

}  // namespace

HostClock& host_clock() { return installed ? *installed : system_clock(); }

void set_host_clock(HostClock* clock) { installed = clock; }

}  // namespace os2
