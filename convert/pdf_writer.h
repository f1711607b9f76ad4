#pragma once
/// Writes a PDF with one page per fax page, each page the fax image at its physical size.
///
/// The images are stored as CCITT Group 4 data (g4_encode.h) behind the CCITTFaxDecode filter,
/// so a PDF is about as small as the fax itself. The object numbers are fixed by the page count
/// given at the start: 1 catalog, 2 page tree, then for page k (from 0) 3+3k page, 4+3k content,
/// 5+3k image, and last the document information.

#include <cstdint>
#include <string>
#include <vector>

#include "fd_writer.h"
#include "page_decode.h"
#include "status.h"

namespace quilo {

struct PdfWriter {
  FdWriter out;
  std::string name;                    // for messages
  std::uint32_t total_pages = 0;
  std::uint32_t pages_written = 0;
  std::vector<std::uint64_t> offsets;  // of objects 1.. in order of writing
};

/// Starts a PDF of `total_pages` pages (at least 1) on the open descriptor `fd`.
[[nodiscard]] Status pdf_writer_open(PdfWriter& writer, int fd, const std::string& name,
                                     std::uint32_t total_pages);
/// Appends the next page: `image` at `horizontal_dpi` by `vertical_dpi`.
[[nodiscard]] Status pdf_write_page(PdfWriter& writer, const PageImage& image,
                                    double horizontal_dpi, double vertical_dpi);
/// Writes the cross-reference table and trailer; fails unless all pages were written.
[[nodiscard]] Status pdf_writer_close(PdfWriter& writer);

}  // namespace quilo
