#pragma once
/// The clock under quilo2's platform calls: local date and time, and sleeping. DosGetDateTime and
/// DosSleep read it; a test installs its own so that time moves only when the test says so (and
/// an hour or midnight can be crossed without waiting for it).

#include <cstdint>

namespace os2 {

/// A local calendar reading, as DosGetDateTime reports it.
struct DateTime {
  std::uint8_t hours = 0;       // 0..23
  std::uint8_t minutes = 0;     // 0..59
  std::uint8_t seconds = 0;     // 0..59
  std::uint8_t hundredths = 0;  // 0..99
  std::uint8_t day = 1;         // 1..31
  std::uint8_t month = 1;       // 1..12
  std::uint16_t year = 1980;    // calendar year
  std::uint8_t weekday = 0;     // 0 = Sunday
};

class HostClock {
 public:
  virtual ~HostClock() = default;
  /// The local date and time now.
  virtual DateTime now() = 0;
  /// Sleeps for ms milliseconds (a test clock just moves its time on).
  virtual void sleep_ms(std::uint32_t ms) = 0;
};

/// The clock the platform calls use: the one installed, else the host's real clock.
[[nodiscard]] HostClock& host_clock();

/// Installs clock for the platform calls; nullptr goes back to the host's clock. Not owned.
void set_host_clock(HostClock* clock);

}  // namespace os2
