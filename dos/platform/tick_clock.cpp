#include "tick_clock.h"

#include <time.h>

#include <algorithm>

namespace quilo::dos {
namespace {

// The BIOS count runs on the timer interrupt: it moves on steadily and restarts only at
// midnight; setting the clock, a daylight-saving change or a time server step does not move it.
// So the host count is the local time of day at the first reading, carried on by the monotonic
// clock.
class HostTickClock final : public TickClock {
 public:
  std::uint32_t ticks() override {
    const std::uint64_t now = monotonic_ms();
    if (!anchored_) {
      anchored_ = true;
      start_monotonic_ms_ = now;
      start_day_ms_ = local_day_ms();
    }
    return ticks_from_day_ms((start_day_ms_ + (now - start_monotonic_ms_)) % kDayMs);
  }

 private:
  static constexpr std::uint64_t kDayMs = 86400000;

  static std::uint64_t monotonic_ms() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000 +
           static_cast<std::uint64_t>(now.tv_nsec / 1000000);
  }

  static std::uint64_t local_day_ms() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    const std::uint64_t seconds = static_cast<std::uint64_t>(local.tm_hour) * 3600 +
                                  static_cast<std::uint64_t>(local.tm_min) * 60 +
                                  static_cast<std::uint64_t>(std::min(local.tm_sec, 59));
    return seconds * 1000 + static_cast<std::uint64_t>(now.tv_nsec / 1000000);
  }

  bool anchored_ = false;
  std::uint64_t start_monotonic_ms_ = 0;
  std::uint64_t start_day_ms_ = 0;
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
