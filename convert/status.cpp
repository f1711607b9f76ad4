/*
 * Joins a caller's description with the system's text for an errno value.
 */
#include "status.h"

#include <cstring>

namespace quilo {

std::string system_error_text(const std::string& what, int error_number) {
  return what + ": " + std::strerror(error_number);
}

}  // namespace quilo
