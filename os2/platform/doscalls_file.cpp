// DosOpen, DosClose, DosQCurDisk, DosQCurDir and DosChDir on the host's files and directories.

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "doscalls.h"
#include "host_path.h"

namespace os2 {
namespace {

std::uint16_t from_errno(int err) {
  switch (err) {
    // DosOpen handles a missing file in a plain open itself; when creating, ENOENT points to a
    // missing directory on the way.
    case ENOENT: return kErrorPathNotFound;
    case ENOTDIR: return kErrorPathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS: return kErrorAccessDenied;
    case ENAMETOOLONG: return kErrorFilenameTooLong;
    // The result of flock() with LOCK_NB when another open of the file holds a conflicting lock.
    case EWOULDBLOCK: return kErrorSharingViolation;
    default: return kErrorOpenFailed;
  }
}

int lock_for(std::uint16_t open_mode) {
  switch (open_mode & kModeShareMask) {
    case kModeDenyReadWrite:
    case kModeDenyRead: return LOCK_EX;
    case kModeDenyWrite: return LOCK_SH;
    default: return 0;
  }
}

}  // namespace

std::uint16_t DosOpen(const char* name, std::uint16_t* handle, std::uint16_t* action,
                      std::uint32_t /*size*/, std::uint16_t /*attribute*/, std::uint16_t open_flag,
                      std::uint16_t open_mode) {
  *handle = 0xFFFF;
  *action = 0;
  int access = O_RDONLY;
  switch (open_mode & kModeAccessMask) {
    case kModeReadOnly: access = O_RDONLY; break;
    case kModeWriteOnly: access = O_WRONLY; break;
    case kModeReadWrite: access = O_RDWR; break;
    default: return kErrorInvalidParameter;
  }
  const int exists_action = open_flag & 0x0F;
  const bool create_new = (open_flag & 0xF0) == kOpenNewCreate;
  // The high nibble is compared in place, so 0x00 and 0x10 pass and 0x20 upwards is refused.
  if (exists_action > kOpenExistReplace || (open_flag & 0xF0) > kOpenNewCreate) {
    return kErrorInvalidParameter;
  }
  const int flags = access | O_NOCTTY | ((open_mode & kModeNoInherit) ? O_CLOEXEC : 0);
  const std::string path = host_path(name);

  int fd = -1;
  std::uint16_t done = 0;
  if (create_new) {
    // Only EEXIST goes on to the handling of existing files below; other errors end the call.
    fd = ::open(path.c_str(), flags | O_CREAT | O_EXCL, 0666);
    if (fd >= 0) done = kActionCreated;
    else if (errno != EEXIST) return from_errno(errno);
  }
  if (fd < 0) {
    // With open flag 0x0010 an existing file ends here with kErrorOpenFailed, untouched.
    if (exists_action == kOpenExistFail) return create_new ? kErrorOpenFailed : kErrorFileNotFound;
    fd = ::open(path.c_str(), flags);
    if (fd < 0) return errno == ENOENT && !create_new ? kErrorFileNotFound : from_errno(errno);
    done = kActionExisted;
  }
  if (const int lock = lock_for(open_mode); lock != 0 && ::flock(fd, lock | LOCK_NB) != 0) {
    // Saved first, because close() may change errno.
    const int err = errno;
    ::close(fd);
    return from_errno(err);
  }
  // Truncating waits until the lock is held, so an open refused for sharing leaves the contents
  // intact. Passing O_TRUNC to open() would empty the file before the lock was tried.
  if (done == kActionExisted && exists_action == kOpenExistReplace) {
    if (::ftruncate(fd, 0) != 0) {
      const int err = errno;
      ::close(fd);
      return from_errno(err);
    }
    done = kActionReplaced;
  }
  // 0xFFFF marks a failed open in *handle, and larger descriptors would lose bits in 16.
  if (fd > 0xFFFE) {
    ::close(fd);
    return kErrorOpenFailed;
  }
  *handle = static_cast<std::uint16_t>(fd);
  *action = done;
  return kNoError;
}

std::uint16_t DosClose(std::uint16_t handle) {
  return ::close(handle) == 0 ? kNoError : kErrorInvalidHandle;
}

std::uint16_t DosQCurDisk(std::uint16_t* drive, std::uint32_t* drive_map) {
  *drive = 3;
  *drive_map = 1u << 2;
  return kNoError;
}

std::uint16_t DosQCurDir(std::uint16_t drive, char* buffer, std::uint16_t* length) {
  if (drive != 0 && drive != 3) return kErrorInvalidDrive;
  std::string cwd(4096, '\0');
  while (::getcwd(cwd.data(), cwd.size()) == nullptr) {
    // ERANGE means the buffer was too small. It doubles from 4096, and 65536 bytes is the last
    // size tried.
    if (errno != ERANGE || cwd.size() > 65535) return kErrorPathNotFound;
    cwd.resize(cwd.size() * 2);
  }
  // Drops the unused zeros, which size() would otherwise count as part of the path.
  cwd.resize(std::strlen(cwd.c_str()));
  // /FAX/IN becomes FAX\IN; the root holds nothing but slashes and gives an empty string.
  const std::size_t start = cwd.find_first_not_of('/');
  std::string dir = start == std::string::npos ? std::string() : cwd.substr(start);
  for (char& c : dir) {
    if (c == '/') c = '\\';
  }
  // The extra 1 is the terminating zero, so FAX\IN needs 7 bytes. When they do not fit, the buffer
  // is left alone; on success *length keeps the caller's value.
  if (dir.size() + 1 > *length) {
    *length = static_cast<std::uint16_t>(dir.size() + 1);
    return kErrorBufferOverflow;
  }
  std::memcpy(buffer, dir.c_str(), dir.size() + 1);
  return kNoError;
}

std::uint16_t DosChDir(const char* path) {
  const std::string host = host_path(path);
  if (host.empty()) return kErrorPathNotFound;
  return ::chdir(host.c_str()) == 0 ? kNoError : from_errno(errno);
}

}  // namespace os2
