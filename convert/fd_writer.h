#pragma once
/// Buffered writes to an open file descriptor, with the byte position and the first error kept.
///
/// After a failed write every further write is dropped; fd_writer_flush reports the failure.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "status.h"

namespace quilo {

struct FdWriter {
  int fd = -1;
  std::vector<std::uint8_t> buffer;
  std::uint64_t position = 0;  // bytes written so far, buffered ones included
  int error_number = 0;
};

void fd_write(FdWriter& writer, std::span<const std::uint8_t> bytes);
void fd_write(FdWriter& writer, std::string_view text);
/// Writes out the buffer; fails with the errno of the first failed write.
[[nodiscard]] Status fd_writer_flush(FdWriter& writer, const std::string& name);

}  // namespace quilo
