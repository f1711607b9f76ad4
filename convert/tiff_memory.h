#pragma once
/// libtiff on memory instead of files, and libtiff's messages collected instead of printed.
///
/// MemoryTiffFile is the client data of TIFFClientOpenExt: a byte vector with a position. Opened
/// for reading it is mapped, so libtiff decodes straight from the vector; opened for writing the
/// vector grows as libtiff writes. TiffMessages receives every warning and error of one TIFF
/// handle (per handle, not process-wide), so that nothing reaches stderr behind the driver's back.

#include <cstdint>
#include <string>
#include <vector>

#include <tiffio.h>

namespace quilo {

/// Largest single allocation libtiff may make for one handle.
inline constexpr tmsize_t kTiffMaxSingleAlloc = 64 * 1024 * 1024;

struct TiffMessages {
  int warnings = 0;
  int errors = 0;
  bool since_mark = false;      // a message arrived since the last mark_clear()
  std::string first_error;      // "module: text" of the first error
  void mark_clear() { since_mark = false; }
};

struct MemoryTiffFile {
  std::vector<std::uint8_t> bytes;
  std::uint64_t pos = 0;
};

/// Opens a TIFF handle on `file` with mode "r" or "w" (libtiff mode letters); nullptr on failure,
/// with the reason in messages.first_error. The handle must be closed with TIFFClose before
/// `file` or `messages` go away.
[[nodiscard]] TIFF* open_memory_tiff(MemoryTiffFile& file, const char* mode, TiffMessages& messages);

/// Client data for a TIFF written to an open file descriptor; the first failed system call is
/// kept with its errno. The descriptor stays the caller's: TIFFClose does not close it.
struct FdTiffFile {
  int fd = -1;
  int error_number = 0;
  const char* failed_call = nullptr;  // "write", "seek" or "read" when error_number != 0
};

/// Opens a TIFF handle that writes to `file.fd` (mode "w"); nullptr on failure.
[[nodiscard]] TIFF* open_fd_tiff(FdTiffFile& file, const char* name, TiffMessages& messages);

}  // namespace quilo
