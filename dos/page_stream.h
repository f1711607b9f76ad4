#pragma once
/// The page stream: copies the modem's page data into the fax file as it arrives, counts a page
/// at every RTC trailer (trailer window), asks for the next page with DC2, repaints the
/// progress line about once a second and lets the operator break off with ESC.
///
/// When nothing is waiting a pass waits in poll for at most 10 ms before it tests the carrier,
/// so the loop never spins and a carrier drop is seen within 10 ms. Between pages a DC2 goes out
/// only once the one before has left the transmit queue, and at most one a millisecond.

#include <cstdint>

namespace quilo::dos {

struct Receiver;

inline constexpr std::uint8_t kDc2 = 0x12;
inline constexpr std::uint8_t kEscKey = 27;
inline constexpr int kIdleWaitMs = 10;
inline constexpr int kDc2IntervalMs = 1;
inline constexpr std::uint32_t kProgressTicks = 18;

/// Runs until the carrier drops or the operator pressed ESC (reception_result 3, DTR lowered).
/// Every byte received is in the fax file, which stays open; total_bytes counts them all.
/// A failed write to the fax file or the console ends the process (fatal I/O error).
void run_page_stream(Receiver& receiver);

}  // namespace quilo::dos
