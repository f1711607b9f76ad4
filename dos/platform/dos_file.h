#pragma once
/// The DOS file calls the receiver uses, on the host's files: create, write, seek, close, delete,
/// the attribute query that serves as existence test, and the system date. Both \ and / separate
/// the parts of a path. Nothing prints; each call returns the DOS-style I/O error number of what
/// failed (0 on success) with the host's reason.
///
/// Host errors as DOS I/O error numbers (the numbers a DOS program's exit code shows):
///   ENOENT                                2   File not found (3 Path not found for create)
///   ENOTDIR ENAMETOOLONG ELOOP            3   Path not found
///   EMFILE ENFILE                         4   Too many open files
///   EACCES EPERM EISDIR EEXIST ETXTBSY    5   File access denied
///   EBADF                                 6   Invalid file handle
///   ENOMEM                                8   Insufficient memory
///   ENOSPC EDQUOT EFBIG                 101   Disk write error (a full disk)
///   EROFS                               150   Disk is write-protected
///   ESPIPE                              156   Disk seek error
///   EPIPE                               160   Device write fault (a closed pipe)
///   EIO                                 162   Hardware failure
///   anything else: 101 for write and close, 156 for seek, 5 for create, delete and attributes.

#include <cstddef>
#include <cstdint>
#include <string>

namespace quilo::dos {

inline constexpr std::uint16_t kDosDiskWriteError = 101;

enum class DosCall { kCreate, kWrite, kSeek, kClose, kDelete, kAttributes };

/// The DOS error number for a host errno met in the given call.
[[nodiscard]] std::uint16_t dos_error_from_errno(int error, DosCall call);

struct [[nodiscard]] DosResult {
  std::uint16_t error = 0;  // DOS I/O error number; 0 on success
  std::string detail;       // "write: No space left on device", "create C:/FAX/x: ..."; empty on success
  explicit operator bool() const { return error == 0; }
};

/// An open file; handle -1 when closed.
struct DosFile {
  int handle = -1;
};

/// The host path for a DOS path: every \ becomes /.
[[nodiscard]] std::string host_path(const std::string& dos_path);

/// Creates the file for writing, truncating one that exists.
DosResult dos_create(const std::string& path, DosFile& file);
/// Writes all n bytes; a full disk is error 101 with the bytes that fitted written.
DosResult dos_write(DosFile& file, const std::uint8_t* data, std::size_t n);
/// Moves to offset bytes from the start.
DosResult dos_seek(DosFile& file, std::uint32_t offset);
/// Closes the file; the handle is -1 afterwards, also when the close failed.
DosResult dos_close(DosFile& file);
DosResult dos_delete(const std::string& path);

// DOS file attribute bits.
inline constexpr std::uint8_t kDosAttrReadOnly = 0x01;
inline constexpr std::uint8_t kDosAttrVolumeLabel = 0x08;
inline constexpr std::uint8_t kDosAttrDirectory = 0x10;
inline constexpr std::uint8_t kDosAttrArchive = 0x20;

struct DosAttributes {
  DosResult result;
  std::uint8_t attributes = 0;
};

/// The attributes of what the path names.
[[nodiscard]] DosAttributes dos_get_attributes(const std::string& path);

/// True when the path names a file: attributes are found and it is neither a directory nor a
/// volume label. An empty path never exists.
[[nodiscard]] bool dos_file_exists(const std::string& path);

struct DosDate {
  int year = 0;   // 1980..
  int month = 0;  // 1..12
  int day = 0;    // 1..31
};

/// The system date (the host's local date).
[[nodiscard]] DosDate dos_get_date();

}  // namespace quilo::dos
