#pragma once
/// The serial kit: a port object over our FOSSIL driver (fossil.h) and the port operations the
/// receiver calls, with the kit's single status value (port_status) and its status texts.
///
/// Every operation sets port_status: 0 on success, otherwise a code, in some cases with an error
/// class of 10000 added (12923 is code 2923 of class 1). Compare codes (status_code), print the
/// status as it is. The kit keeps a table of 32 open ports and closes every port still open when
/// the process ends. Nothing prints.

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fossil.h"

namespace quilo::dos {

inline constexpr std::uint16_t kStatusOk = 0;
inline constexpr std::uint16_t kStatusNoMemory = 8;
inline constexpr std::uint16_t kStatusNoSlots = 2900;
inline constexpr std::uint16_t kStatusShortBlock = 2920;
inline constexpr std::uint16_t kStatusNoCharacters = 2922;
inline constexpr std::uint16_t kStatusTimedOut = 2923;
inline constexpr std::uint16_t kStatusStringTooLong = 2925;
inline constexpr std::uint16_t kStatusNoFossil = 2950;
inline constexpr std::uint16_t kStatusBadPort = 8900;
inline constexpr std::uint16_t kStatusBadBaud = 8903;
inline constexpr std::uint16_t kErrorClass = 10000;
inline constexpr std::size_t kPortSlots = 32;
inline constexpr std::size_t kPortLineMax = 255;

/// The code of a status: the status without its error class.
[[nodiscard]] constexpr std::uint16_t status_code(std::uint16_t status) {
  return static_cast<std::uint16_t>(status % kErrorClass);
}

/// The text of a status, looked up by its code: "Ok", "No FOSSIL found", ...,
/// "Unknown error code N" (N the status in decimal) for a code the kit does not know.
[[nodiscard]] std::string port_status_text(std::uint16_t status);

/// The status that the last port operation set.
[[nodiscard]] std::uint16_t port_status();

/// The characters that end a read.
using Terminators = std::bitset<256>;
[[nodiscard]] Terminators terminators(std::initializer_list<unsigned char> chars);

enum class Parity { kNone, kOdd, kEven };

struct PortRecord;

/// The kit's FOSSIL port object. Not open until one of the port_open operations succeeded.
struct Port {
  PortRecord* record = nullptr;
};

/// Opens COM port_number + 1 without touching its speed or format. Buffer sizes 0 use the
/// driver's own buffers. Status 0, or 8900 (port number 4 or more), 2900, 8 or 2950 (the
/// driver did not take the port; port_host_error says why).
void port_open_keep(Port& port, std::uint8_t port_number, std::size_t input_size,
                    std::size_t output_size);
/// As port_open_keep, then sets speed and format: 8903 for a speed the driver's line function
/// does not offer, 8900 when the driver did not take the settings. A failed open leaves the
/// port closed.
void port_open_line(Port& port, std::uint8_t port_number, long speed, Parity parity,
                    int data_bits, int stop_bits, std::size_t input_size, std::size_t output_size);
/// Releases the port.
void port_close(Port& port);
/// Why the driver could not take the port or its settings (the host's reason); empty otherwise.
[[nodiscard]] std::string port_host_error(std::uint8_t port_number);

/// The driver's 19-byte information block; false when the port is not open.
bool port_driver_info(Port& port, std::uint8_t (&block)[kFossilInfoSize]);
/// The identification text the block points to (offset 4); empty when it points nowhere.
[[nodiscard]] std::string driver_ident_text(const std::uint8_t (&block)[kFossilInfoSize]);

/// The modem status byte; bit 7 (0x80) is the carrier.
[[nodiscard]] std::uint8_t port_modem_status(Port& port);
/// Flow control: options bit 1 (2) use RTS, bit 3 (8) require CTS. The marks have no effect
/// with a FOSSIL driver.
void port_enable_hw_flow(Port& port, std::uint16_t full_mark, std::uint16_t resume_mark,
                         std::uint8_t options);
inline constexpr std::uint8_t kFlowUseRts = 0x02;
inline constexpr std::uint8_t kFlowRequireCts = 0x08;

/// Hands one byte to the driver for sending.
void port_send_byte(Port& port, std::uint8_t byte);
/// True when at least one received byte is waiting.
[[nodiscard]] bool port_byte_waiting(Port& port);
/// Copies the waiting bytes, at most max, up to and including the first terminator (none with
/// an empty set); never waits. Returns the count; status 2922 when none, 2920 when fewer.
[[nodiscard]] std::size_t port_read_waiting(Port& port, std::uint8_t* buffer, std::size_t max,
                                            const Terminators& stop);
/// Reads a line of at most kPortLineMax bytes: each byte awaited for at most timeout_ticks,
/// counted afresh. Ends after a terminator, which stays in the line (status 0); after
/// kPortLineMax bytes without one (12925); or when a wait times out (12923), with the bytes
/// received so far. The line starts empty.
void port_read_line(Port& port, std::string& line, const Terminators& stop,
                    std::uint32_t timeout_ticks);
/// Raises or lowers DTR.
void port_set_dtr(Port& port, bool on);

/// Host additions. True when everything sent has left the transmit queue.
[[nodiscard]] bool port_output_empty(Port& port);
/// Waits at most timeout_ms, in poll, for a received byte or a modem state change; true when a
/// byte is waiting.
bool port_wait_for_data(Port& port, int timeout_ms);

}  // namespace quilo::dos
