/*
 * Carries out DOS-style file calls with POSIX ones. Paths pass through host_path just before the
 * system call, and a failing call goes through failure, which pairs the DOS number with the host's
 * message. An open file is just the descriptor in DosFile, set by dos_create and reset by
 * dos_close.
 */
#include "dos_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

namespace quilo::dos {
namespace {

// Takes errno as an argument, so the string building here cannot disturb it.
DosResult failure(int error, DosCall call, const char* what, const std::string& path) {
  DosResult r;
  r.error = dos_error_from_errno(error, call);
  r.detail = std::string(what) + (path.empty() ? "" : " " + path) + ": " + std::strerror(error);
  return r;
}

}  // namespace

std::uint16_t dos_error_from_errno(int error, DosCall call) {
  switch (error) {
    case ENOENT: return call == DosCall::kCreate ? 3 : 2;  // creating: the directory is missing
    case ENOTDIR: case ENAMETOOLONG: case ELOOP: return 3;
    case EMFILE: case ENFILE: return 4;
    case EACCES: case EPERM: case EISDIR: case EEXIST: case ETXTBSY: return 5;
    case EBADF: return 6;
    case ENOMEM: return 8;
    case ENOSPC: case EDQUOT: case EFBIG: return kDosDiskWriteError;
    case EROFS: return 150;
    case ESPIPE: return 156;
    case EPIPE: return 160;
    case EIO: return 162;
    default: break;
  }
  // Reached only by an errno without an entry above; EINVAL from a seek, for instance, gives 156.
  switch (call) {
    case DosCall::kWrite: case DosCall::kClose: return kDosDiskWriteError;
    case DosCall::kSeek: return 156;
    default: return 5;
  }
}

std::string host_path(const std::string& dos_path) {
  std::string path = dos_path;
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  return path;
}

DosResult dos_create(const std::string& path, DosFile& file) {
  const int fd = open(host_path(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  // On failure the handle keeps its old value. On success it is overwritten, so pass a closed
  // DosFile or its descriptor is lost.
  if (fd < 0) return failure(errno, DosCall::kCreate, "create", path);
  file.handle = fd;
  return {};
}

DosResult dos_write(DosFile& file, const std::uint8_t* data, std::size_t n) {
  std::size_t done = 0;
  // The host may take part of a request: if 60 of 100 bytes go out, the next round offers the
  // remaining 40 from data + 60. With n of 0 no call is made.
  while (done < n) {
    const ssize_t put = write(file.handle, data + done, n - done);
    if (put > 0) {
      done += static_cast<std::size_t>(put);
      continue;
    }
    if (put < 0 && errno == EINTR) continue;
    // A write that takes nothing is a full disk, as DOS reports it.
    return failure(put < 0 ? errno : ENOSPC, DosCall::kWrite, "write", "");
  }
  return {};
}

DosResult dos_seek(DosFile& file, std::uint32_t offset) {
  if (lseek(file.handle, static_cast<off_t>(offset), SEEK_SET) < 0) {
    return failure(errno, DosCall::kSeek, "seek", "");
  }
  return {};
}

DosResult dos_close(DosFile& file) {
  const int fd = file.handle;
  // Cleared before the close, because the system may give the same number to another file
  // afterwards.
  file.handle = -1;
  // After close fails with EINTR the descriptor is gone on Linux; it is not closed again.
  if (close(fd) != 0 && errno != EINTR) {
    return failure(errno, DosCall::kClose, "close", "");
  }
  return {};
}

DosResult dos_delete(const std::string& path) {
  if (unlink(host_path(path).c_str()) != 0) return failure(errno, DosCall::kDelete, "delete", path);
  return {};
}

DosAttributes dos_get_attributes(const std::string& path) {
  DosAttributes a;
  struct stat st {};
  if (path.empty()) {
    a.result = failure(ENOENT, DosCall::kAttributes, "attributes of", path);
    return a;
  }
  // stat follows symbolic links, so a link whose target is gone is reported as not found.
  if (stat(host_path(path).c_str(), &st) != 0) {
    a.result = failure(errno, DosCall::kAttributes, "attributes of", path);
    return a;
  }
  if (S_ISDIR(st.st_mode)) a.attributes |= kDosAttrDirectory;
  // Looks at the owner's write bit alone, not at whether this process may write.
  if ((st.st_mode & S_IWUSR) == 0) a.attributes |= kDosAttrReadOnly;
  if (S_ISREG(st.st_mode)) a.attributes |= kDosAttrArchive;
  return a;
}

bool dos_file_exists(const std::string& path) {
  const DosAttributes a = dos_get_attributes(path);
  // A query that fails for whatever reason, a denied directory included, counts as not existing.
  return a.result && (a.attributes & (kDosAttrDirectory | kDosAttrVolumeLabel)) == 0;
}

DosDate dos_get_date() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // tm_year counts from 1900 and tm_mon from 0, so 93 and 0 become 1993 and 1.
  return DosDate{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

}  // namespace quilo::dos
