#pragma once
/// Our stand-ins for the OS/2 1.x system calls quilo2 makes, mapped onto POSIX. Each returns 0 on
/// success or an OS/2 error code (below); nothing prints.
///
/// COM handles: a handle number is a descriptor inherited from the parent. On its first use it is
/// adopted as a host line (a tty through termios, a connected stream socket as an RFC 2217 port;
/// hostline::adopt_line_fd); a descriptor that is neither makes every device call fail with
/// kErrorInvalidHandle, and so does the controlling terminal (the operator's console, not a modem
/// line). The descriptor is never closed by these calls. See com_device.h for how a
/// test puts its own line behind a handle.
///
/// Paths: "\" and "/" both separate; a leading drive "X:" is dropped (the host has one drive,
/// C:, whose root is "/"), so C:\FAX\IN is /FAX/IN and C:FAX is FAX.
///
/// Time: DosGetDateTime and DosSleep use host_clock() (host_clock.h).

#include <cstddef>
#include <cstdint>

#include "host_clock.h"

namespace os2 {

// OS/2 error codes used here.
inline constexpr std::uint16_t kNoError = 0;
inline constexpr std::uint16_t kErrorInvalidFunction = 1;
inline constexpr std::uint16_t kErrorFileNotFound = 2;
inline constexpr std::uint16_t kErrorPathNotFound = 3;
inline constexpr std::uint16_t kErrorAccessDenied = 5;
inline constexpr std::uint16_t kErrorInvalidHandle = 6;
inline constexpr std::uint16_t kErrorInvalidDrive = 15;
inline constexpr std::uint16_t kErrorWriteFault = 29;
inline constexpr std::uint16_t kErrorReadFault = 30;
inline constexpr std::uint16_t kErrorSharingViolation = 32;
inline constexpr std::uint16_t kErrorInvalidParameter = 87;
inline constexpr std::uint16_t kErrorOpenFailed = 110;
inline constexpr std::uint16_t kErrorBufferOverflow = 111;
inline constexpr std::uint16_t kErrorFilenameTooLong = 206;
inline constexpr std::uint16_t kErrorMoreData = 234;

// Device categories and functions (DosDevIOCtl).
inline constexpr std::uint16_t kCategoryAsync = 1;
inline constexpr std::uint16_t kCategoryGeneral = 11;
inline constexpr std::uint16_t kAsyncStartTransmit = 0x48;   // as if XON had been received
inline constexpr std::uint16_t kAsyncSetDcb = 0x53;          // param: 11-byte DCB
inline constexpr std::uint16_t kAsyncGetModemInput = 0x67;   // data: 1 byte, 0x80 = DCD
inline constexpr std::uint16_t kAsyncGetRxQueue = 0x68;      // data: 2 words, waiting and size
inline constexpr std::uint16_t kAsyncGetTxQueue = 0x69;      // data: 2 words, waiting and size
inline constexpr std::uint16_t kAsyncGetDcb = 0x73;          // data: 11-byte DCB
inline constexpr std::uint16_t kGeneralFlushInput = 0x01;    // param: 1 byte, 0
inline constexpr std::uint16_t kGeneralFlushOutput = 0x02;   // param: 1 byte, 0

inline constexpr std::uint8_t kModemInputDcd = 0x80;

/// Queue figures of functions 0x68 and 0x69.
struct QueueInfo {
  std::uint16_t waiting = 0;
  std::uint16_t size = 0;
};

/// A device function on a COM handle. data/params point to the packets of the function with
/// their lengths (a packet shorter than the function needs gives kErrorInvalidParameter).
[[nodiscard]] std::uint16_t DosDevIOCtl(void* data, std::size_t data_len, const void* params,
                                        std::size_t params_len, std::uint16_t function,
                                        std::uint16_t category, std::uint16_t handle);

/// Reads up to n bytes from a COM handle, as the DCB's read timeout processing says.
[[nodiscard]] std::uint16_t DosRead(std::uint16_t handle, void* buffer, std::uint16_t n,
                                    std::uint16_t* bytes_read);

/// Writes n bytes to a COM handle, bounded by the DCB's write timeout.
[[nodiscard]] std::uint16_t DosWrite(std::uint16_t handle, const void* buffer, std::uint16_t n,
                                     std::uint16_t* bytes_written);

/// Host addition, no OS/2 call: waits at most timeout_ms until input may be waiting on the COM
/// handle (data arrived, a modem state changed, or the line closed). kErrorInvalidHandle without
/// a line; then it returns at once.
[[nodiscard]] std::uint16_t host_wait_com_input(std::uint16_t handle, std::uint32_t timeout_ms);

/// Sleeps ms milliseconds on the host clock.
void DosSleep(std::uint32_t ms);

/// The local date and time from the host clock.
std::uint16_t DosGetDateTime(DateTime* date_time);

// DosOpen open flag: low nibble when the file exists, high nibble when it does not.
inline constexpr std::uint16_t kOpenExistFail = 0x0000;
inline constexpr std::uint16_t kOpenExistOpen = 0x0001;
inline constexpr std::uint16_t kOpenExistReplace = 0x0002;
inline constexpr std::uint16_t kOpenNewCreate = 0x0010;
// DosOpen open mode.
inline constexpr std::uint16_t kModeAccessMask = 0x0007;
inline constexpr std::uint16_t kModeReadOnly = 0x0000;
inline constexpr std::uint16_t kModeWriteOnly = 0x0001;
inline constexpr std::uint16_t kModeReadWrite = 0x0002;
inline constexpr std::uint16_t kModeShareMask = 0x0070;
inline constexpr std::uint16_t kModeDenyReadWrite = 0x0010;
inline constexpr std::uint16_t kModeDenyWrite = 0x0020;
inline constexpr std::uint16_t kModeDenyRead = 0x0030;
inline constexpr std::uint16_t kModeDenyNone = 0x0040;
inline constexpr std::uint16_t kModeNoInherit = 0x0080;
inline constexpr std::uint16_t kModeFailOnError = 0x2000;
// DosOpen action.
inline constexpr std::uint16_t kActionExisted = 1;
inline constexpr std::uint16_t kActionCreated = 2;
inline constexpr std::uint16_t kActionReplaced = 3;

/// Opens or creates a file. "Fail if it exists, create if not" is one atomic O_CREAT|O_EXCL.
/// Sharing that denies reading and writing (or reading) takes an exclusive flock(), denying
/// writing a shared one, so other instances that open the file the same way are refused with
/// kErrorSharingViolation while it is open; no-inherit is close-on-exec. size and attribute are
/// accepted and unused (a new file is empty and normal).
[[nodiscard]] std::uint16_t DosOpen(const char* name, std::uint16_t* handle, std::uint16_t* action,
                                    std::uint32_t size, std::uint16_t attribute,
                                    std::uint16_t open_flag, std::uint16_t open_mode);

/// Closes a file handle from DosOpen.
std::uint16_t DosClose(std::uint16_t handle);

/// Current drive (1 = A:, so the host's C: is 3) and the map of drives present (bit 0 = A:).
std::uint16_t DosQCurDisk(std::uint16_t* drive, std::uint32_t* drive_map);

/// Current directory of drive (0 current, 3 C:) without drive and leading backslash, "\"
/// separated and zero-terminated. *length is the buffer size on entry; when it does not fit,
/// kErrorBufferOverflow and *length the size needed.
[[nodiscard]] std::uint16_t DosQCurDir(std::uint16_t drive, char* buffer, std::uint16_t* length);

/// Changes the current directory.
[[nodiscard]] std::uint16_t DosChDir(const char* path);

}  // namespace os2
