/*
 * Writes a file under a hidden temporary name and moves it to its real name at the end. Create
 * fills in fd and temp_path, the caller writes to fd, and commit closes and renames. The
 * destructor undoes whatever those two fields still record, so a failed step can simply return its
 * Status.
 */
#include "output_file.h"

#include <cerrno>
#include <cstdio>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quilo {

OutputFile::~OutputFile() {
  if (fd >= 0) {
    ::close(fd);
  }
  if (!temp_path.empty()) {
    ::unlink(temp_path.c_str());
  }
}

bool path_exists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

Status output_file_create(OutputFile& file, const std::string& path, bool force) {
  file.path = path;
  file.force = force;
  if (!force && path_exists(path)) {
    return Status::failure(path + " exists (--force overwrites it)");
  }
  const std::size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  // A rename cannot cross file systems, hence the same directory: a/out.pdf is written as
  // a/.out.pdf.XXXXXX, with the X's filled in by mkstemp.
  std::string pattern = dir + "." + name + ".XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  const int fd = ::mkstemp(buffer.data());
  if (fd < 0) {
    return Status::failure(system_error_text("cannot create " + path, errno));
  }
  file.fd = fd;
  file.temp_path = buffer.data();
  // The mask can only be read by setting it, hence the second call. mkstemp gives mode 0600; with
  // a mask of 022 the fchmod makes it 0644.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  if (::fchmod(fd, 0666 & ~mask) != 0) {
    return Status::failure(system_error_text("cannot create " + path, errno));
  }
  return Status::success();
}

Status output_file_close(OutputFile& file) {
  if (file.fd >= 0) {
    const int fd = file.fd;
    // Cleared before the close, so that the destructor does not close the same number again when
    // close reports an error.
    file.fd = -1;
    if (::close(fd) != 0) {
      return Status::failure(system_error_text("cannot write " + file.path, errno));
    }
  }
  return Status::success();
}

Status output_file_commit(OutputFile& file) {
  Status closed = output_file_close(file);
  if (!closed.ok) {
    return closed;
  }
  int rc = 0;
  if (file.force) {
    rc = ::rename(file.temp_path.c_str(), file.path.c_str());
  } else {
    rc = ::renameat2(AT_FDCWD, file.temp_path.c_str(), AT_FDCWD, file.path.c_str(), RENAME_NOREPLACE);
    if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {
      // A file system without the no-replace rename: a hard link fails just the same on a name
      // that exists.
      rc = ::link(file.temp_path.c_str(), file.path.c_str());
    }
  }
  if (rc != 0) {
    if (errno == EEXIST) {
      return Status::failure(file.path + " exists (--force overwrites it)");
    }
    return Status::failure(system_error_text("cannot create " + file.path, errno));
  }
  // After a rename the temporary name is gone. After the hard link both names exist, so temp_path
  // stays set and the destructor removes the extra one.
  if (!path_exists(file.temp_path)) {
    file.temp_path.clear();
  }
  return Status::success();
}

}  // namespace quilo
