/*
 * Builds a host path from a copy of the text; a bare drive becomes ".", while empty input stays
 * empty.
 */
#include "host_path.h"

#include <cctype>

namespace os2 {

std::string host_path(std::string_view os2_path) {
  if (os2_path.size() >= 2 && os2_path[1] == ':' &&
      std::isalpha(static_cast<unsigned char>(os2_path[0]))) {
    os2_path.remove_prefix(2);
    if (os2_path.empty()) return ".";
  }
  std::string out(os2_path);
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

}  // namespace os2
