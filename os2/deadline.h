#pragma once
/// quilo2's clock: hundredths of a second within the current hour (0..359999), from
/// DosGetDateTime; the hour itself plays no part. A deadline is a reading plus an allowance of up
/// to 65535 hundredths, so it can lie in the next hour (up to 425534).
///
/// Hour-wrap rule: a reading more than 65536 below a deadline belongs to the next hour and
/// counts 360000 more. A deadline therefore reads as reached from its moment on for at least
/// 294464 hundredths (just over 49 minutes), after which it would seem ahead again.

#include <cstdint>

namespace quilo2 {

/// The local time of day from DosGetDateTime.
void time_of_day(std::uint16_t& hours, std::uint16_t& minutes, std::uint16_t& seconds,
                 std::uint16_t& hundredths);

/// The clock reading now plus allowance hundredths.
[[nodiscard]] std::int32_t deadline_after(std::uint16_t allowance);

/// True once the clock has reached deadline (with the hour-wrap rule).
[[nodiscard]] bool deadline_passed(std::int32_t deadline);

/// Hundredths left until deadline by the same rule; 0 once it is reached.
[[nodiscard]] std::int32_t deadline_left(std::int32_t deadline);

}  // namespace quilo2
