#pragma once
/// The reception driver: receiver_run takes the receiver from receiver_init through one whole
/// reception (port, carrier, fax file, connect report, page stream, disconnect report) and
/// receiver_finish releases the port and ends the process with the exit code.
///
/// Exit codes: 0 received and confirmed, and after every failure before reception; 1 the remote
/// station did not confirm the disconnect; 2 operator abort (ESC); the I/O error number after a
/// fatal I/O error (101 for a full disk).

#include <cstdint>

namespace quilo::dos {

struct Receiver;

inline constexpr std::uint32_t kConnectLineTicks = 54;     // about 3 s without a byte
inline constexpr std::uint32_t kDisconnectLineTicks = 72;  // about 4 s without a byte
inline constexpr std::size_t kConnectReportMin = 20;

/// The whole reception; returns in every case except a fatal I/O error.
void receiver_run(Receiver& receiver);

/// The exit code of a reception result: 0 and 1 give 0, 2 gives 1, 3 gives 2.
[[nodiscard]] int exit_code_for(std::uint8_t reception_result);

/// Releases the block buffer and the port, then ends the process with the exit code.
[[noreturn]] void receiver_finish(Receiver& receiver);

}  // namespace quilo::dos
