#pragma once
/// The --info report of a fax file, as plain text or as JSON.

#include <string>

#include "convert.h"

namespace quilo {

/// Lines describing `info` of the file `name` (info.status must be ok), ending with a newline.
[[nodiscard]] std::string info_text(const std::string& name, const FaxInfo& info);

/// One JSON object for `info` of `name`; a failed file gives {"file": ..., "error": ...}.
[[nodiscard]] std::string info_json(const std::string& name, const FaxInfo& info);

/// `text` as a JSON string literal, quotes included.
[[nodiscard]] std::string json_string(const std::string& text);

}  // namespace quilo
