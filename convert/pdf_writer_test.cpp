/*
 * Writes small PDFs to temporary files through the descriptor and checks the result as bytes,
 * without a PDF reader. One test follows startxref to the table and from there to each object; the
 * other checks that closing too early fails.
 */
#include "pdf_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>

namespace quilo {
namespace {

std::string read_all(std::FILE* f) {
  std::rewind(f);
  std::string out;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
    out.append(buffer, n);
  }
  return out;
}

// Even rows carry four black pixels and odd rows are white, so neighbouring rows differ. With 0
// rows the bitmap is empty and the loop does not run.
PageImage page(std::uint32_t rows) {
  PageImage image;
  image.width = 1728;
  image.rows = rows;
  image.bits.assign(rows * image.stride(), 0);
  for (std::uint32_t r = 0; r < rows; r += 2) {
    image.bits[r * image.stride() + 10] = 0xF0;
  }
  return image;
}

// Poppler rebuilds a broken cross-reference table without a word, so the offsets are checked here.
TEST(PdfWriter, CrossReferencePointsAtEveryObject) {
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  PdfWriter writer;
  ASSERT_TRUE(pdf_writer_open(writer, fileno(f), "test.pdf", 3).ok);
  ASSERT_TRUE(pdf_write_page(writer, page(100), 204, 98).ok);
  // A page without rows must still take its three object numbers, or the third page's would shift.
  ASSERT_TRUE(pdf_write_page(writer, page(0), 204, 98).ok);
  ASSERT_TRUE(pdf_write_page(writer, page(7), 204, 196).ok);
  ASSERT_TRUE(pdf_writer_close(writer).ok);
  const std::string pdf = read_all(f);
  std::fclose(f);

  const std::size_t startxref = pdf.rfind("startxref\n");
  ASSERT_NE(startxref, std::string::npos);
  // The 10 skips "startxref\n" itself; stoul then stops at the line feed after the number.
  const std::size_t xref = std::stoul(pdf.substr(startxref + 10));
  ASSERT_EQ(pdf.compare(xref, 5, "xref\n"), 0);
  std::istringstream table(pdf.substr(xref + 5));
  std::size_t first = 0, count = 0;
  table >> first >> count;
  EXPECT_EQ(count, 1u + 2u + 3u * 3u + 1u);  // free entry, catalog and pages, 3 per page, info
  std::string line;
  // The >> above leaves the rest of the "0 13" line unread, so this call only finishes it.
  std::getline(table, line);
  std::getline(table, line);  // the free entry
  for (std::size_t object = 1; object < count; ++object) {
    std::getline(table, line);
    ASSERT_EQ(line.size(), 19u) << line;  // 20 bytes with the line feed
    const std::size_t offset = std::stoul(line.substr(0, 10));
    const std::string want = std::to_string(object) + " 0 obj\n";
    EXPECT_EQ(pdf.compare(offset, want.size(), want), 0) << "object " << object;
  }
  // 100 rows at 98 dpi are 73.46938 points, so rounding to nearest would show 73.4694 here.
  EXPECT_NE(pdf.find("/MediaBox [0 0 609.8823 73.4693]"), std::string::npos);
  EXPECT_NE(pdf.find("/Kids [3 0 R 6 0 R 9 0 R] /Count 3"), std::string::npos);
}

TEST(PdfWriter, ClosingBeforeAllPagesIsAnError) {
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  PdfWriter writer;
  ASSERT_TRUE(pdf_writer_open(writer, fileno(f), "test.pdf", 2).ok);
  ASSERT_TRUE(pdf_write_page(writer, page(3), 204, 98).ok);
  EXPECT_FALSE(pdf_writer_close(writer).ok);
  std::fclose(f);
}

}  // namespace
}  // namespace quilo
