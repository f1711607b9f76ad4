#pragma once
/// Stand-in for the C library's open of a buffered file stream with a sharing mode: a stdio
/// stream whose descriptor holds the flock() that DosOpen takes for the same sharing, so that
/// another instance opening the file the same way is refused while the stream is open.

#include <cstdio>

namespace os2 {

/// Sharing modes of the stream open.
enum class Share { kDenyNone, kDenyWrite, kDenyReadWrite };

/// Result of the open: the stream, or null with the errno of the step that failed.
struct SharedStream {
  std::FILE* stream = nullptr;
  int error = 0;
};

/// Opens name (OS/2 path text, see host_path.h) for binary writing; an existing file is cut to
/// length 0, but only once the lock is held, so a file another instance has open stays whole.
[[nodiscard]] SharedStream open_shared_write_stream(const char* name, Share share);

}  // namespace os2
