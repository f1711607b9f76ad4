#pragma once
/// Builders of LineStatus values for the backends: errno captured where the call failed.

#include <cerrno>
#include <cstring>
#include <string>

#include "line.h"

namespace hostline {

/// A failure: code err, detail "what: <strerror(err)>".
inline LineStatus line_error(int err, const std::string& what) {
  return LineStatus{err, what + ": " + std::strerror(err)};
}

/// A failure with a detail of our own wording.
inline LineStatus line_failure(int err, std::string detail) { return LineStatus{err, std::move(detail)}; }

}  // namespace hostline
