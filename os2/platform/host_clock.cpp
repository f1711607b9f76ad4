#include "host_clock.h"

#include <cerrno>
#include <ctime>

namespace os2 {
namespace {

// Local time from CLOCK_REALTIME. The offset to UTC is looked up again only when the UTC hour
// changes (zones change their offset on an hour boundary), and the calendar date only when the
// local day changes, so a reading costs little more than the clock call: the timed reads read
// the clock after every block of bytes they take.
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
    const long long local_s = static_cast<long long>(ts.tv_sec) + offset_s_;
    const long long local_day = local_s >= 0 ? local_s / 86400 : (local_s - 86399) / 86400;
    if (local_day != cached_day_) {
      const time_t midnight = static_cast<time_t>(local_day * 86400);
      tm cal{};
      gmtime_r(&midnight, &cal);
      date_.day = static_cast<std::uint8_t>(cal.tm_mday);
      date_.month = static_cast<std::uint8_t>(cal.tm_mon + 1);
      date_.year = static_cast<std::uint16_t>(cal.tm_year + 1900);
      date_.weekday = static_cast<std::uint8_t>(cal.tm_wday);
      cached_day_ = local_day;
    }
    const long long in_day = local_s - local_day * 86400;
    DateTime dt = date_;
    dt.hours = static_cast<std::uint8_t>(in_day / 3600);
    dt.minutes = static_cast<std::uint8_t>(in_day / 60 % 60);
    dt.seconds = static_cast<std::uint8_t>(in_day % 60);
    dt.hundredths = static_cast<std::uint8_t>(ts.tv_nsec / 10'000'000);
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
  long long cached_day_ = -1;
  DateTime date_;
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
