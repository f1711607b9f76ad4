/*
 * Writes the PDF front to back, noting where each object starts so that the cross-reference table
 * can come last. The calls must run open, one page call per announced page, close. The page tree
 * and the pages name objects written later, so those numbers are worked out ahead and hold only
 * while objects go out in this fixed order.
 */
#include "pdf_writer.h"

#include <cmath>
#include <cstdio>

#include "g4_encode.h"

namespace quilo {

namespace {

// The offset is stored before the number is taken, so the number is the new size of `offsets`, 1
// for the first object.
void begin_object(PdfWriter& writer) {
  writer.offsets.push_back(writer.out.position);
  fd_write(writer.out, std::to_string(writer.offsets.size()) + " 0 obj\n");
}

// Rounded down, so that a renderer at the fax's own resolution, which rounds page sizes up,
// gets exactly one output pixel per fax pixel.
std::string points(double pixels, double dpi) {
  char text[32];
  // 1728 pixels at 204 dpi are 609.88235 points; the floor gives 609.8823, where %.4f alone would
  // round up to 609.8824.
  std::snprintf(text, sizeof text, "%.4f", std::floor(pixels * 72.0 / dpi * 1e4) / 1e4);
  return text;
}

}  // namespace

// `offsets` and `pages_written` are not reset here, so the writer must be a fresh one.
Status pdf_writer_open(PdfWriter& writer, int fd, const std::string& name,
                       std::uint32_t total_pages) {
  writer.out.fd = fd;
  writer.name = name;
  writer.total_pages = total_pages;
  // The second line's bytes above 127 mark the file as binary for transfer programs.
  fd_write(writer.out, "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
  begin_object(writer);
  fd_write(writer.out, "<< /Type /Catalog /Pages 2 0 R >>\nendobj\n");
  begin_object(writer);
  std::string kids;
  for (std::uint32_t k = 0; k < total_pages; ++k) {
    kids += (k == 0 ? "" : " ") + std::to_string(3 + 3 * k) + " 0 R";
  }
  fd_write(writer.out, "<< /Type /Pages /Kids [" + kids + "] /Count " +
                           std::to_string(total_pages) + " >>\nendobj\n");
  return Status::success();
}

Status pdf_write_page(PdfWriter& writer, const PageImage& image, double horizontal_dpi,
                      double vertical_dpi) {
  if (writer.pages_written == writer.total_pages) {
    return Status::failure("more pages than announced for " + writer.name);
  }
  std::vector<std::uint8_t> g4;
  std::uint32_t rows = 0;
  // Encoding comes before the first begin_object, so a failure leaves the output and the object
  // numbering as they were. The page height and /Rows both use the row count it gives back.
  Status encoded = encode_g4(image, g4, rows);
  if (!encoded.ok) {
    return encoded;
  }
  // begin_object must arrive at the same numbers: the second page is object 6, its content 7 and
  // its image 8.
  const std::uint32_t first = 3 + 3 * writer.pages_written;
  const std::string width = points(image.width, horizontal_dpi);
  const std::string height = points(rows, vertical_dpi);

  begin_object(writer);
  fd_write(writer.out, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + width + " " + height +
                           "] /Resources << /XObject << /Im0 " + std::to_string(first + 2) +
                           " 0 R >> >> /Contents " + std::to_string(first + 1) +
                           " 0 R >>\nendobj\n");
  // PDF draws an image into a unit square, which this matrix stretches over the whole page.
  const std::string content = "q " + width + " 0 0 " + height + " 0 0 cm /Im0 Do Q\n";
  begin_object(writer);
  fd_write(writer.out, "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" +
                           content + "endstream\nendobj\n");
  const std::string columns = std::to_string(image.width);
  const std::string height_px = std::to_string(rows);
  begin_object(writer);
  fd_write(writer.out, "<< /Type /XObject /Subtype /Image /Width " + columns + " /Height " +
                           height_px +
                           " /ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /CCITTFaxDecode"
                           " /DecodeParms << /K -1 /Columns " + columns + " /Rows " + height_px +
                           " >> /Length " + std::to_string(g4.size()) + " >>\nstream\n");
  fd_write(writer.out, g4);
  fd_write(writer.out, "\nendstream\nendobj\n");
  ++writer.pages_written;
  return fd_writer_flush(writer.out, writer.name);
}

Status pdf_writer_close(PdfWriter& writer) {
  if (writer.pages_written != writer.total_pages) {
    return Status::failure("only " + std::to_string(writer.pages_written) + " of " +
                           std::to_string(writer.total_pages) + " pages written to " + writer.name);
  }
  begin_object(writer);
  fd_write(writer.out, "<< /Producer (quilo-convert) >>\nendobj\n");
  const std::uint64_t xref = writer.out.position;
  // Entry 0, the free one, has no stored offset, hence one more: three pages make 12 objects and a
  // count of 13.
  const std::size_t count = writer.offsets.size() + 1;
  fd_write(writer.out, "xref\n0 " + std::to_string(count) + "\n0000000000 65535 f \n");
  for (const std::uint64_t offset : writer.offsets) {
    char entry[24];
    // Readers find an entry by its index, so each has to fill 20 bytes, line feed included.
    std::snprintf(entry, sizeof entry, "%010llu 00000 n \n", static_cast<unsigned long long>(offset));
    fd_write(writer.out, entry);
  }
  fd_write(writer.out, "trailer\n<< /Size " + std::to_string(count) + " /Root 1 0 R /Info " +
                           std::to_string(writer.offsets.size()) + " 0 R >>\nstartxref\n" +
                           std::to_string(xref) + "\n%%EOF\n");
  return fd_writer_flush(writer.out, writer.name);
}

}  // namespace quilo
