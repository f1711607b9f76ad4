#pragma once
/// The result of an operation that either works or fails with a message for the user.

#include <string>
#include <utility>

namespace quilo {

struct [[nodiscard]] Status {
  bool ok = true;
  std::string error;  // when !ok: what failed, with the system's reason where there is one

  static Status success() { return {}; }
  static Status failure(std::string text) { return {false, std::move(text)}; }
};

/// "what: strerror(error_number)".
[[nodiscard]] std::string system_error_text(const std::string& what, int error_number);

}  // namespace quilo
