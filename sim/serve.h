#pragma once
/// The transport adapters that play calls of the call core to a real receiver: an RFC 2217
/// server on a TCP socket, and a pseudo-terminal. Each waits in poll() with a bound and never
/// spins. Nothing here prints; the results say what went wrong.

#include <cstdint>
#include <string>

#include "call_script.h"
#include "clock.h"
#include "transcript.h"

namespace quilo::sim {

struct ServeResult {
  bool ok = true;
  bool timed_out = false;  // the deadline came first
  std::string error;       // with errno text, when !ok
};

/// deadline_ms on the clock, or -1 for none.
struct ServeContext {
  const CallScript& script;
  Transcript& transcript;
  Clock& clock;
  std::int64_t deadline_ms = -1;
};

struct ListenResult {
  int fd = -1;
  int port = 0;
  std::string error;
};

/// A listening TCP socket on host:port (port 0: an ephemeral one, reported in port).
[[nodiscard]] ListenResult listen_tcp(const std::string& host, int port);

/// Serves `calls` connections one after another on listen_fd (0: no limit).
[[nodiscard]] ServeResult serve_rfc2217(int listen_fd, int calls, const ServeContext& ctx);

struct PtyOpenResult {
  int master_fd = -1;
  int slave_fd = -1;  // held open (raw mode) so the line survives the receiver's open and close
  std::string path;
  std::string error;
};

[[nodiscard]] PtyOpenResult open_pty();

/// Plays one call on the pty: it starts with the receiver's first byte, and carrier off
/// hangs the pty up once the receiver has read everything.
[[nodiscard]] ServeResult serve_pty(PtyOpenResult& pty, const ServeContext& ctx);

}  // namespace quilo::sim
