/*
 * Opens and locks the file, and only then empties it and wraps the descriptor in a stdio stream,
 * whose fclose() also drops the lock. LOCK_NB makes a conflicting open fail at once instead of
 * waiting.
 */
#include "shared_stream.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "host_path.h"

namespace os2 {

SharedStream open_shared_write_stream(const char* name, Share share) {
  const std::string path = host_path(name);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) return {nullptr, errno};
  const int lock = share == Share::kDenyReadWrite ? LOCK_EX : share == Share::kDenyWrite ? LOCK_SH : 0;
  auto fail = [fd]() {
    // close() may change errno, so it is saved first.
    const int err = errno;
    ::close(fd);
    return SharedStream{nullptr, err};
  };
  if (lock != 0 && ::flock(fd, lock | LOCK_NB) != 0) return fail();
  if (::ftruncate(fd, 0) != 0) return fail();
  std::FILE* stream = ::fdopen(fd, "wb");
  if (stream == nullptr) return fail();
  return {stream, 0};
}

}  // namespace os2
