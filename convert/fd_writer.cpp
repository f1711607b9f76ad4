/*
 * Gathers small writes in memory and passes them to the descriptor in larger pieces. The first
 * error is kept in the writer and stops all later output, so callers may write freely and check
 * once, at the flush. Without that final flush the last buffered bytes are not written.
 */
#include "fd_writer.h"

#include <cerrno>

#include <unistd.h>

namespace quilo {

namespace {

constexpr std::size_t kBufferSize = 64 * 1024;

void write_out(FdWriter& writer, const std::uint8_t* data, std::size_t n) {
  while (n > 0 && writer.error_number == 0) {
    const ssize_t w = ::write(writer.fd, data, n);
    if (w < 0 && errno == EINTR) {
      continue;
    }
    // A write of 0 bytes has no errno of its own; it is recorded as EIO so that the loop cannot
    // spin.
    if (w <= 0) {
      writer.error_number = w < 0 ? errno : EIO;
      return;
    }
    data += w;
    n -= static_cast<std::size_t>(w);
  }
}

void drain(FdWriter& writer) {
  write_out(writer, writer.buffer.data(), writer.buffer.size());
  writer.buffer.clear();
}

}  // namespace

void fd_write(FdWriter& writer, std::span<const std::uint8_t> bytes) {
  // Counts dropped bytes too, so after an error the position no longer tells what reached the
  // file.
  writer.position += bytes.size();
  if (writer.error_number != 0) {
    return;
  }
  // With 60000 bytes buffered, 10000 more exceed 65536: the buffer is drained and the new bytes
  // are buffered. A piece of 70000 goes straight out after the drain, which keeps the order.
  if (writer.buffer.size() + bytes.size() > kBufferSize) {
    drain(writer);
    if (bytes.size() >= kBufferSize) {
      write_out(writer, bytes.data(), bytes.size());
      return;
    }
  }
  writer.buffer.insert(writer.buffer.end(), bytes.begin(), bytes.end());
}

void fd_write(FdWriter& writer, std::string_view text) {
  fd_write(writer, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

Status fd_writer_flush(FdWriter& writer, const std::string& name) {
  drain(writer);
  if (writer.error_number != 0) {
    return Status::failure(system_error_text("cannot write " + name, writer.error_number));
  }
  return Status::success();
}

}  // namespace quilo
