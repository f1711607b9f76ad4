#include "tick_clock.h"

#include <time.h>

namespace quilo::dos {
namespace {

class HostTickClock final : public TickClock {
 public:
  std::uint32_t ticks() override {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    const std::uint64_t seconds = static_cast<std::uint64_t>(local.tm_hour) * 3600 +
                                  static_cast<std::uint64_t>(local.tm_min) * 60 +
                                  static_cast<std::uint64_t>(local.tm_sec);
    return ticks_from_day_ms(seconds * 1000 + static_cast<std::uint64_t>(now.tv_nsec / 1000000));
  }
};

HostTickClock g_host_clock;
TickClock* g_clock = &g_host_clock;

}  // namespace

TickClock& bios_clock() { return *g_clock; }

void set_bios_clock(TickClock* clock) { g_clock = clock != nullptr ? clock : &g_host_clock; }

std::uint32_t ticks_from_day_ms(std::uint64_t ms_since_midnight) {
  const std::uint64_t ticks = ms_since_midnight * kTicksPerDay / 86400000;
  // A leap second (23:59:60) would run past the day's last tick.
  return ticks < kTicksPerDay ? static_cast<std::uint32_t>(ticks) : kTicksPerDay - 1;
}

TickTimer tick_timer_start(std::uint32_t now_ticks, std::uint32_t length_ticks) {
  return TickTimer{now_ticks, length_ticks};
}

std::uint32_t tick_timer_elapsed(const TickTimer& timer, std::uint32_t now_ticks) {
  if (now_ticks >= timer.start_ticks) return now_ticks - timer.start_ticks;
  return now_ticks + kTicksPerDay - timer.start_ticks;
}

bool tick_timer_expired(const TickTimer& timer, std::uint32_t now_ticks) {
  return tick_timer_elapsed(timer, now_ticks) > timer.length_ticks;
}

}  // namespace quilo::dos
