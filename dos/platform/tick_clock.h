#pragma once
/// The BIOS tick count: ticks since local midnight, about 18.2 a second, 1573040 a day, and the
/// tick timer that counts in them. The clock is an interface so a test can set the time, cross
/// midnight, or let time pass without waiting for it.

#include <cstdint>

namespace quilo::dos {

inline constexpr std::uint32_t kTicksPerDay = 1573040;

class TickClock {
 public:
  virtual ~TickClock() = default;
  /// Ticks since local midnight, 0 to kTicksPerDay - 1.
  virtual std::uint32_t ticks() = 0;
};

/// The clock the program reads (the BIOS data area's count): the host clock unless a test
/// installed another one with set_bios_clock (nullptr puts the host clock back). The host clock
/// starts at the local time of day and then runs steadily, as the BIOS count does: a change of
/// the system time or of daylight saving time does not move it.
[[nodiscard]] TickClock& bios_clock();
void set_bios_clock(TickClock* clock);

/// Ticks since local midnight for a time of day given in milliseconds since local midnight.
[[nodiscard]] std::uint32_t ticks_from_day_ms(std::uint64_t ms_since_midnight);

/// A time in seconds as ticks: seconds * 1675 / 92, whole part (one second is 18 ticks).
[[nodiscard]] constexpr std::uint32_t seconds_to_ticks(std::uint32_t seconds) {
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(seconds) * 1675 / 92);
}

/// Milliseconds that n ticks last, rounded up.
[[nodiscard]] constexpr std::uint32_t ticks_to_ms(std::uint32_t ticks) {
  return static_cast<std::uint32_t>((static_cast<std::uint64_t>(ticks) * 86400000 + kTicksPerDay - 1) /
                                    kTicksPerDay);
}

/// A timer of length_ticks started at start_ticks.
struct TickTimer {
  std::uint32_t start_ticks = 0;
  std::uint32_t length_ticks = 0;
};

[[nodiscard]] TickTimer tick_timer_start(std::uint32_t now_ticks, std::uint32_t length_ticks);

/// Ticks from start to now; a count below the start has restarted at midnight.
[[nodiscard]] std::uint32_t tick_timer_elapsed(const TickTimer& timer, std::uint32_t now_ticks);

/// True once the count has passed start + length, also across midnight.
[[nodiscard]] bool tick_timer_expired(const TickTimer& timer, std::uint32_t now_ticks);

}  // namespace quilo::dos
