#pragma once
/// Writes a multi-page TIFF Class F file, one directory per fax page.
///
/// Each page is Group 3 (Compression 3) with the coding it was received in, min-is-white, fill
/// order least significant bit first, 204 pixels per inch across and 98 or 196 down, and its page
/// number. A page that decoded cleanly is stored as received, byte for byte up to its last row
/// (Class F pages end without RTC); a page with bad rows
/// (or one cut short) is re-encoded by libtiff from its decoded rows and marked as regenerated.

#include <cstdint>
#include <span>

#include "page_decode.h"
#include "status.h"
#include "tiff_memory.h"

namespace quilo {

struct TiffPage {
  std::span<const std::uint8_t> received;  // the page data as in the fax file
  const PageImage* image = nullptr;
  bool two_dimensional = false;
  double vertical_dpi = 98.0;
  std::uint16_t number = 0;  // 0-based, as the TIFF PageNumber field counts
  std::uint16_t total = 0;
};

struct TiffWriter {
  TiffWriter() = default;
  TiffWriter(const TiffWriter&) = delete;
  TiffWriter& operator=(const TiffWriter&) = delete;
  ~TiffWriter();

  FdTiffFile file;
  TiffMessages messages;
  TIFF* tif = nullptr;
};

/// Starts a TIFF on the open descriptor `fd` (which stays the caller's).
[[nodiscard]] Status tiff_writer_open(TiffWriter& writer, int fd, const char* name);
/// Appends one page.
[[nodiscard]] Status tiff_write_page(TiffWriter& writer, const TiffPage& page);
/// Finishes the file.
[[nodiscard]] Status tiff_writer_close(TiffWriter& writer);

}  // namespace quilo
