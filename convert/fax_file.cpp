/*
 * Finds the pages of a fax file by position, so that a later call can fetch one of them by its
 * offset. Opening checks the header and fills the coding and the page list; the scanned bytes are
 * dropped and read again on demand through the same descriptor. Reads name their own offset, so
 * once opening has succeeded, pages can be fetched in any order.
 */
#include "fax_file.h"

#include <array>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quilo {

namespace {

constexpr std::size_t kScanBlock = 64 * 1024;

// Reads up to n bytes at offset; fewer only at the end of the file.
bool read_at(int fd, std::uint8_t* buffer, std::size_t n, std::uint64_t offset, std::size_t& got) {
  got = 0;
  while (got < n) {
    const ssize_t r = ::pread(fd, buffer + got, n - got, static_cast<off_t>(offset + got));
    // A signal may interrupt the read before a byte arrives; that is no I/O error, so the read is
    // tried again.
    if (r < 0 && errno == EINTR) {
      continue;
    }
    if (r < 0) {
      return false;
    }
    // End of the file: the result is still true, and callers notice it by got being below n.
    if (r == 0) {
      break;
    }
    got += static_cast<std::size_t>(r);
  }
  return true;
}

bool is_standard_width(std::uint16_t width) {
  return width == 1728 || width == 2048 || width == 2432;
}

}  // namespace

// Also closes the descriptor after a failed open_fax_file, whose early returns therefore leave fd
// alone.
FaxFile::~FaxFile() {
  if (fd >= 0) {
    ::close(fd);
  }
}

// Expects a newly constructed FaxFile, because fd is overwritten and warnings are appended.
Status open_fax_file(const std::string& path, FaxFile& file) {
  file.path = path;
  file.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (file.fd < 0) {
    return Status::failure(system_error_text("cannot open", errno));
  }
  struct stat info {};
  if (::fstat(file.fd, &info) != 0) {
    return Status::failure(system_error_text("cannot read", errno));
  }
  if (S_ISDIR(info.st_mode)) {
    return Status::failure("is a directory, not a fax file");
  }
  // A device or a pipe may never end (/dev/zero); a fax file is a file.
  if (!S_ISREG(info.st_mode)) {
    return Status::failure("not a regular file");
  }

  std::array<std::uint8_t, kFaxHeaderSize> head{};
  std::size_t got = 0;
  if (!read_at(file.fd, head.data(), head.size(), 0, got)) {
    return Status::failure(system_error_text("cannot read", errno));
  }
  // A short file passes only the bytes it has, so the decoder sees the true length and not the
  // zero padding of head.
  const FaxHeaderDecode decoded = decode_fax_header(std::span(head.data(), got));
  if (!decoded.ok) {
    return Status::failure(decoded.error);
  }
  file.header = decoded.header;
  file.fine = (file.header.flags & kFaxFlagFine) != 0;
  file.coding.two_dimensional = (file.header.flags & kFaxFlagTwoDimensional) != 0;
  if (file.header.page_width == 0) {
    file.coding.width = kDefaultPageWidth;
    file.warnings.push_back("page width unknown (0), taken as 1728");
  } else if (file.header.page_width > kMaxPageWidth) {
    return Status::failure("page width " + std::to_string(file.header.page_width) +
                           " is not a fax page width");
  } else {
    file.coding.width = file.header.page_width;
    if (!is_standard_width(file.header.page_width)) {
      file.warnings.push_back("unusual page width " + std::to_string(file.header.page_width));
    }
  }

  PageSplitter splitter;
  std::vector<std::uint8_t> block(kScanBlock);
  std::uint64_t offset = kFaxHeaderSize;
  for (;;) {
    if (!read_at(file.fd, block.data(), block.size(), offset, got)) {
      return Status::failure(system_error_text("cannot read", errno));
    }
    page_split_feed(splitter, std::span(block.data(), got));
    offset += got;
    // A block that is not full marks the end. A body of exactly 131072 bytes takes three reads:
    // two full ones and one of 0 bytes.
    if (got < block.size()) {
      break;
    }
  }
  if (splitter.too_many_pages) {
    return Status::failure("more than 65535 pages: not a fax file");
  }
  file.body_bytes = splitter.consumed;
  file.trailing_bytes = page_split_trailing(splitter);
  file.pages = std::move(splitter.pages);
  if (file.header.page_count != file.pages.size()) {
    file.warnings.push_back("header counts " + std::to_string(file.header.page_count) +
                            " pages, the body holds " + std::to_string(file.pages.size()));
  }
  return Status::success();
}

Status read_page_bytes(const FaxFile& file, const PageSpan& page, std::vector<std::uint8_t>& out) {
  // Checked before the resize, so that a huge length costs no memory.
  if (page.length > kMaxPageBytes) {
    return Status::failure(std::to_string(page.length) + " bytes, more than a fax page can hold");
  }
  out.resize(static_cast<std::size_t>(page.length));
  std::size_t got = 0;
  // Page offsets count from the start of the body, hence the added header size.
  if (!read_at(file.fd, out.data(), out.size(), kFaxHeaderSize + page.offset, got)) {
    return Status::failure(system_error_text("cannot read", errno));
  }
  // The length comes from the scan at opening, so fewer bytes now mean that the file was cut since
  // then.
  if (got != out.size()) {
    return Status::failure("the file got shorter while it was read");
  }
  return Status::success();
}

}  // namespace quilo
