#pragma once
/// quilo2's reception of one fax, once the start-up has created the fax file: DC2, the connect
/// wait, the header step, the page loop with the trailer window, the disconnect wait or the user
/// break, drain and release of the port, the finalised fax file and the summary line. Prints its
/// own messages (it is the program's driver) and yields the exit code.

#include <array>
#include <cstdint>
#include <string>

#include "fax_header.h"
#include "startup.h"

namespace quilo2 {

inline constexpr std::size_t kLineBufferSize = 4096;
inline constexpr std::size_t kReportLineMax = 254;
inline constexpr std::int16_t kChunkMax = 2048;
inline constexpr std::uint8_t kDc2 = 0x12;

/// What one reception works on.
struct Reception {
  FaxFile fax;
  quilo::FaxHeader header;
  std::array<std::uint8_t, kLineBufferSize> line_buffer{};  // every timed read lands here
  std::string report_line;  // at most kReportLineMax characters, never a zero byte
  bool write_failed = false;  // a write, seek or close of the fax file failed
  int write_errno = 0;
};

/// Leaves the connect report, or the last line read, in report_line.
void wait_connect(Reception& r);
/// Runs the page loop until carrier loss (then the disconnect wait) or ESC (then the user
/// break); returns once the line has been drained and the port released.
void receive_pages(Reception& r);
/// Rewrites the header with the final page count, closes the file and prints the summary.
void finish_fax_file(Reception& r);

/// The whole reception: the exit code, 1 when carrier is gone after the connect wait, else 0
/// (1 as well when the fax file could not be written in full).
[[nodiscard]] int run_reception(Reception& r);

}  // namespace quilo2
