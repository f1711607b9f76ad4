/*
 * Turns a line name or an inherited descriptor into an open Line by choosing a backend.
 * parse_line_name() splits names, and its error text becomes an EINVAL result before a backend is
 * called. Descriptors are sorted by what the kernel reports about them.
 */
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "line.h"
#include "line_error.h"
#include "line_name.h"
#include "rfc2217_line.h"
#include "tty_line.h"

namespace hostline {

namespace {
constexpr const char kScheme[] = "rfc2217://";
}

LineName parse_line_name(const std::string& name) {
  LineName out;
  const std::string scheme = kScheme;
  // compare() stops at the end of a shorter name, so a short name simply differs and is taken as a
  // path.
  if (name.compare(0, scheme.size(), scheme) != 0) {
    out.path = name;
    return out;
  }
  out.network = true;
  const std::string rest = name.substr(scheme.size());
  std::size_t colon;
  if (!rest.empty() && rest[0] == '[') {
    const std::size_t close = rest.find(']');
    if (close == std::string::npos || close + 1 >= rest.size() || rest[close + 1] != ':') {
      out.error = name + ": expected rfc2217://[ADDRESS]:PORT";
      return out;
    }
    out.host = rest.substr(1, close - 1);
    colon = close + 1;
  } else {
    colon = rest.rfind(':');
    // More than one colon without brackets is ambiguous: "::1:7000" could be all address, so it is
    // refused.
    if (colon == std::string::npos || rest.find(':') != colon) {
      out.error = name + ": expected rfc2217://HOST:PORT";
      return out;
    }
    out.host = rest.substr(0, colon);
  }
  const std::string port = rest.substr(colon + 1);
  long value = 0;
  for (char c : port) {
    // The size test comes before the next digit is added, so value never exceeds 655359 and cannot
    // overflow, however long the digits run.
    if (c < '0' || c > '9' || value > 65535) {
      value = -1;
      break;
    }
    value = value * 10 + (c - '0');
  }
  if (out.host.empty() || port.empty() || value < 1 || value > 65535) {
    out.error = name + ": expected a host and a port number from 1 to 65535";
    return out;
  }
  out.port = static_cast<int>(value);
  return out;
}

OpenResult open_line(const std::string& name) {
  const LineName parsed = parse_line_name(name);
  if (!parsed.error.empty()) return {nullptr, line_failure(EINVAL, parsed.error)};
  if (parsed.network) return open_rfc2217_line(parsed.host, parsed.port);
  return open_tty_line(parsed.path);
}

OpenResult adopt_line_fd(int fd, bool restore_settings) {
  const std::string handle = "handle " + std::to_string(fd);
  struct stat st {};
  // A negative fd skips fstat(), so errno would be stale there; EBADF is given instead.
  if (fd < 0 || ::fstat(fd, &st) != 0) return {nullptr, line_error(fd < 0 ? EBADF : errno, handle)};
  if (S_ISSOCK(st.st_mode)) {
    int type = 0;
    socklen_t len = sizeof type;
    if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) != 0) return {nullptr, line_error(errno, handle)};
    if (type != SOCK_STREAM) return {nullptr, line_failure(ENOTSOCK, handle + ": not a stream socket")};
    sockaddr_storage peer{};
    len = sizeof peer;
    // Only success matters here: the call fails for a stream socket that has no peer, such as a
    // listening one.
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0) {
      return {nullptr, line_error(errno, handle)};
    }
    return adopt_rfc2217_socket(fd, false, "rfc2217 " + handle);
  }
  if (::isatty(fd)) return adopt_tty_fd(fd, restore_settings);
  return {nullptr, line_failure(ENOTTY, handle + ": neither a terminal nor a connected socket")};
}

}  // namespace hostline
