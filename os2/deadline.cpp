/*
 * Computes deadlines from minutes, seconds and hundredths alone, and corrects for the hour wrap
 * whenever a deadline is compared with the clock.
 */
#include "deadline.h"

#include "platform/doscalls.h"

namespace quilo2 {
namespace {

constexpr std::int32_t kHour = 360000;
// Just above the largest 16-bit allowance, so a fresh deadline never looks wrapped.
constexpr std::int32_t kMaxAllowance = 65536;

// The current reading, moved into the next hour when it lies that far below the deadline.
std::int32_t reading_against(std::int32_t deadline) {
  std::int32_t now = deadline_after(0);
  // Deadline 360099 read at 50: 50 is below 294563, so it counts as 360050 and 49 are left.
  if (now < deadline - kMaxAllowance) now += kHour;
  return now;
}

}  // namespace

void time_of_day(std::uint16_t& hours, std::uint16_t& minutes, std::uint16_t& seconds,
                 std::uint16_t& hundredths) {
  os2::DateTime dt;
  (void)os2::DosGetDateTime(&dt);
  hours = dt.hours;
  minutes = dt.minutes;
  seconds = dt.seconds;
  hundredths = dt.hundredths;
}

std::int32_t deadline_after(std::uint16_t allowance) {
  std::uint16_t hours = 0, minutes = 0, seconds = 0, hundredths = 0;
  time_of_day(hours, minutes, seconds, hundredths);
  return (static_cast<std::int32_t>(minutes) * 60 + seconds) * 100 + hundredths + allowance;
}

bool deadline_passed(std::int32_t deadline) { return reading_against(deadline) >= deadline; }

std::int32_t deadline_left(std::int32_t deadline) {
  const std::int32_t left = deadline - reading_against(deadline);
  return left > 0 ? left : 0;
}

}  // namespace quilo2
