#pragma once
/// An output file that appears under its name only once it is complete.
///
/// It is written under a temporary name in the same directory and renamed at commit: an existing
/// file of that name is replaced only when `force` is set, and never half-written. A file that is
/// not committed is removed when the OutputFile goes away.

#include <string>

#include "status.h"

namespace quilo {

struct OutputFile {
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  std::string path;       // the name the file gets at commit
  std::string temp_path;  // where it is written until then
  int fd = -1;
  bool force = false;
};

/// Refuses an existing `path` unless `force`; creates the temporary file and opens it for writing.
[[nodiscard]] Status output_file_create(OutputFile& file, const std::string& path, bool force);

/// Closes the file descriptor once all is written (commit does it too).
[[nodiscard]] Status output_file_close(OutputFile& file);

/// Closes the file (if still open) and gives it its name.
[[nodiscard]] Status output_file_commit(OutputFile& file);

/// True when something exists under `path` (file, directory or dangling link).
[[nodiscard]] bool path_exists(const std::string& path);

}  // namespace quilo
