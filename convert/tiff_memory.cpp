/*
 * Supplies the callbacks through which libtiff works on a byte vector or an open descriptor, and
 * the handlers that collect its messages. Both open functions build the same options, then give
 * libtiff a pointer to the file object, which comes back as the handle in each callback. File and
 * messages are therefore shared with libtiff until TIFFClose and must not move before then. The
 * descriptor callbacks also keep the errno of the first failed call, which libtiff's own return
 * values do not carry.
 */
#include "tiff_memory.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace quilo {

namespace {

// Counts every message but formats only the first error, since later ones are often consequences
// of it. Text beyond 511 characters is cut by vsnprintf.
int collect_message(TIFF*, void* user_data, const char* module, const char* fmt, va_list ap,
                    bool is_error) {
  auto& messages = *static_cast<TiffMessages*>(user_data);
  messages.since_mark = true;
  if (is_error) {
    ++messages.errors;
    if (messages.first_error.empty()) {
      char text[512];
      std::vsnprintf(text, sizeof text, fmt, ap);
      messages.first_error = std::string(module ? module : "libtiff") + ": " + text;
    }
  } else {
    ++messages.warnings;
  }
  return 1;  // handled: libtiff's process-wide handler stays silent
}

int on_error(TIFF* tif, void* user_data, const char* module, const char* fmt, va_list ap) {
  return collect_message(tif, user_data, module, fmt, ap, true);
}

int on_warning(TIFF* tif, void* user_data, const char* module, const char* fmt, va_list ap) {
  return collect_message(tif, user_data, module, fmt, ap, false);
}

struct OptionsDeleter {
  void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};
using OptionsPtr = std::unique_ptr<TIFFOpenOptions, OptionsDeleter>;

// Returns null when libtiff cannot allocate the options, so callers check before opening. The
// options may be freed once the open call returns, because libtiff copies the settings into the
// handle.
OptionsPtr make_options(TiffMessages& messages) {
  OptionsPtr options(TIFFOpenOptionsAlloc());
  if (options) {
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), kTiffMaxSingleAlloc);
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), on_error, &messages);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), on_warning, &messages);
  }
  return options;
}

MemoryTiffFile& file_of(thandle_t handle) { return *static_cast<MemoryTiffFile*>(handle); }

tmsize_t memory_read(thandle_t handle, void* buffer, tmsize_t size) {
  MemoryTiffFile& file = file_of(handle);
  // A seek may leave pos beyond the end. That reads as end of file, and the check also keeps the
  // subtraction below from wrapping.
  if (size <= 0 || file.pos >= file.bytes.size()) {
    return 0;
  }
  const std::uint64_t n = std::min<std::uint64_t>(static_cast<std::uint64_t>(size),
                                                  file.bytes.size() - file.pos);
  std::memcpy(buffer, file.bytes.data() + file.pos, n);
  file.pos += n;
  return static_cast<tmsize_t>(n);
}

tmsize_t memory_write(thandle_t handle, void* buffer, tmsize_t size) {
  MemoryTiffFile& file = file_of(handle);
  if (size <= 0) {
    return 0;
  }
  // Only the part beyond the present end grows the vector; writing inside it overwrites in place.
  // After a seek past the end, resize fills the gap with zeros.
  const std::uint64_t end = file.pos + static_cast<std::uint64_t>(size);
  if (end > file.bytes.size()) {
    file.bytes.resize(end);
  }
  std::memcpy(file.bytes.data() + file.pos, buffer, static_cast<std::size_t>(size));
  file.pos = end;
  return size;
}

toff_t memory_seek(thandle_t handle, toff_t offset, int whence) {
  MemoryTiffFile& file = file_of(handle);
  std::uint64_t base = 0;
  if (whence == SEEK_CUR) {
    base = file.pos;
  } else if (whence == SEEK_END) {
    base = file.bytes.size();
  }
  // The offset is unsigned, so a backward move arrives as a huge value and the sum wraps to the
  // right place: from pos 100, an offset of 2^64 - 8 gives 92.
  file.pos = base + offset;
  return file.pos;
}

// Neither kind of handle owns what it works on. The descriptor variant uses this too, which is
// what leaves the descriptor open after TIFFClose.
int memory_close(thandle_t) { return 0; }

toff_t memory_size(thandle_t handle) { return file_of(handle).bytes.size(); }

// Lends out the vector's own storage, so the mapping holds only while the vector is not resized.
int memory_map(thandle_t handle, void** base, toff_t* size) {
  MemoryTiffFile& file = file_of(handle);
  *base = file.bytes.data();
  *size = file.bytes.size();
  return 1;
}

void memory_unmap(thandle_t, void*, toff_t) {}

FdTiffFile& fd_file_of(thandle_t handle) { return *static_cast<FdTiffFile*>(handle); }

// Later failures do not replace the first one. An errno of 0 is stored as EIO, because
// error_number 0 means that nothing has failed.
void note_failure(FdTiffFile& file, const char* call) {
  if (file.error_number == 0) {
    file.error_number = errno != 0 ? errno : EIO;
    file.failed_call = call;
  }
}

tmsize_t fd_read(thandle_t handle, void* buffer, tmsize_t size) {
  FdTiffFile& file = fd_file_of(handle);
  const ssize_t n = ::read(file.fd, buffer, static_cast<std::size_t>(size));
  if (n < 0) {
    note_failure(file, "read");
  }
  return n;
}

// Goes on after partial writes: if 4096 of 8192 bytes are taken, the next call starts at byte
// 4096. The result is the full size or -1, never a short count.
tmsize_t fd_write(thandle_t handle, void* buffer, tmsize_t size) {
  FdTiffFile& file = fd_file_of(handle);
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  tmsize_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(file.fd, bytes + done, static_cast<std::size_t>(size - done));
    // A signal interrupted the call before anything was written, so the same range is tried again.
    if (n < 0 && errno == EINTR) {
      continue;
    }
    // A return of 0 counts as a failure too; otherwise the loop could spin without progress.
    if (n <= 0) {
      note_failure(file, "write");
      return -1;
    }
    done += n;
  }
  return done;
}

toff_t fd_seek(thandle_t handle, toff_t offset, int whence) {
  FdTiffFile& file = fd_file_of(handle);
  const off_t at = ::lseek(file.fd, static_cast<off_t>(offset), whence);
  if (at < 0) {
    note_failure(file, "seek");
    return static_cast<toff_t>(-1);
  }
  return static_cast<toff_t>(at);
}

toff_t fd_size(thandle_t handle) {
  struct stat info {};
  return ::fstat(fd_file_of(handle).fd, &info) == 0 ? static_cast<toff_t>(info.st_size) : 0;
}

// Returning 0 declines the mapping, and libtiff falls back to the read and seek callbacks.
int no_map(thandle_t, void**, toff_t*) { return 0; }

}  // namespace

TIFF* open_memory_tiff(MemoryTiffFile& file, const char* mode, TiffMessages& messages) {
  OptionsPtr options = make_options(messages);
  if (!options) {
    // No handler is installed at this point, so the reason is stored by hand.
    messages.first_error = "libtiff: out of memory";
    return nullptr;
  }
  // Lets a vector that was just written be opened again for reading from its start.
  file.pos = 0;
  return TIFFClientOpenExt("memory", mode, &file, memory_read, memory_write, memory_seek,
                           memory_close, memory_size, memory_map, memory_unmap, options.get());
}

TIFF* open_fd_tiff(FdTiffFile& file, const char* name, TiffMessages& messages) {
  OptionsPtr options = make_options(messages);
  if (!options) {
    messages.first_error = "libtiff: out of memory";
    return nullptr;
  }
  return TIFFClientOpenExt(name, "w", &file, fd_read, fd_write, fd_seek, memory_close, fd_size,
                           no_map, memory_unmap, options.get());
}

}  // namespace quilo
