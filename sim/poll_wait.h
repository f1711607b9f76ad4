#pragma once
/// The time-out for one poll(): until the earlier of wake_ms and deadline_ms (-1: none), at
/// most a second so that the deadline is looked at again; never negative.

#include <algorithm>
#include <cstdint>

namespace quilo::sim {

[[nodiscard]] inline int poll_timeout_ms(std::int64_t now_ms, std::int64_t wake_ms,
                                         std::int64_t deadline_ms) {
  std::int64_t until = now_ms + 1000;
  if (wake_ms >= 0) until = std::min(until, wake_ms);
  if (deadline_ms >= 0) until = std::min(until, deadline_ms);
  return static_cast<int>(std::max<std::int64_t>(0, until - now_ms));
}

}  // namespace quilo::sim
