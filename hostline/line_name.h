#pragma once
/// How open_line reads a line name: "rfc2217://HOST:PORT" (HOST may be a bracketed IPv6
/// address) names a network port; anything else is a device path.

#include <string>

namespace hostline {

struct LineName {
  bool network = false;
  std::string host;    // network: host name or address, brackets removed
  int port = 0;        // network: 1 to 65535
  std::string path;    // device: the name as given
  std::string error;   // non-empty when a network name is malformed
};

[[nodiscard]] LineName parse_line_name(const std::string& name);

}  // namespace hostline
