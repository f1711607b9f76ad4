// DosSleep and DosGetDateTime on the installed host clock.

#include "doscalls.h"

namespace os2 {

void DosSleep(std::uint32_t ms) { host_clock().sleep_ms(ms); }

std::uint16_t DosGetDateTime(DateTime* date_time) {
  *date_time = host_clock().now();
  return kNoError;
}

}  // namespace os2
