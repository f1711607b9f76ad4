/*
 * Table-driven check of parse_line_name(): each row gives a name, the kind expected and whether it
 * must parse, and host and port or the path are compared according to that kind.
 */
#include "line_name.h"

#include <gtest/gtest.h>

namespace hostline {
namespace {

TEST(LineName, NetworkNamesAndPaths) {
  struct Row {
    const char* name;
    bool network;
    const char* host;
    int port;
    bool ok;
  };
  const Row rows[] = {
      {"/dev/ttyS0", false, "", 0, true},
      {"rfc2217:/dev/ttyS0", false, "", 0, true},
      {"rfc2217://localhost:7000", true, "localhost", 7000, true},
      {"rfc2217://10.0.0.2:1", true, "10.0.0.2", 1, true},
      {"rfc2217://[::1]:65535", true, "::1", 65535, true},
      {"rfc2217://host", true, "", 0, false},
      {"rfc2217://host:", true, "", 0, false},
      {"rfc2217://:7000", true, "", 0, false},
      {"rfc2217://host:0", true, "", 0, false},
      {"rfc2217://host:65536", true, "", 0, false},
      {"rfc2217://host:99999999999999999999", true, "", 0, false},
      {"rfc2217://host:70x", true, "", 0, false},
      {"rfc2217://::1:7000", true, "", 0, false},
      {"rfc2217://[::1]7000", true, "", 0, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const LineName n = parse_line_name(row.name);
    EXPECT_EQ(n.network, row.network);
    EXPECT_EQ(n.error.empty(), row.ok) << n.error;
    if (!row.ok) continue;
    if (row.network) {
      EXPECT_EQ(n.host, row.host);
      EXPECT_EQ(n.port, row.port);
    } else {
      EXPECT_EQ(n.path, row.name);
    }
  }
}

}  // namespace
}  // namespace hostline
