/*
 * Tests opening, page reading and conversion on small fax files built byte by byte in a temporary
 * directory. A test joins an encoded header with zero or more generated pages, damages or cuts the
 * bytes where needed, writes them to disk and opens the result by path. The last test goes through
 * convert_fax as well, to check what a cut page does to the output.
 */
#include "fax_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "convert.h"
#include "mh_test_page.h"
#include "output_file.h"

namespace quilo {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Gives each test its own directory, so that file names such as "f" can be used again without
// clashes.
class FaxFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so the pattern has to be a writable array and
    // not a string literal.
    char pattern[] = "/tmp/quilo-convert-test.XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

  std::string write(const std::string& name, const Bytes& bytes) {
    // The stream is a temporary that is closed at the end of this statement, so the bytes are on
    // file before the path is returned.
    const std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  static Bytes header(std::uint16_t width, std::uint16_t pages, std::uint16_t flags) {
    FaxHeader h;
    fax_header_set_up(h);
    h.page_width = width;
    h.page_count = pages;
    h.flags = flags;
    const auto encoded = encode_fax_header(h);
    return Bytes(encoded.begin(), encoded.end());
  }

  // One complete page: a row ending in black, a white row and the trailer that lets the splitter
  // count it.
  static Bytes page() {
    test::MhWriter w;
    w.row_with_black_end();
    w.white_row();
    w.trailer();
    return w.take();
  }

  std::string dir_;
};

TEST_F(FaxFileTest, RefusesWhatIsNotAFaxFile) {
  // Valid as it stands, with a header and no body, so each damaged copy below fails for its own
  // change alone.
  Bytes good = header(1728, 0, 0);
  Bytes bad_signature = good;
  bad_signature[0] = 'z';
  Bytes bad_constant = good;
  bad_constant[6] = 91;
  const struct {
    std::string name;
    Bytes bytes;
    std::string message_part;
  } cases[] = {
      {"empty", {}, "too short"},
      {"short", Bytes(good.begin(), good.begin() + 15), "too short"},
      {"signature", bad_signature, "signature"},
      {"constant", bad_constant, "constants"},
      {"width", header(40000, 0, 0), "width 40000"},
  };
  // The text is checked as well as the failure, since a file refused for the wrong reason would
  // otherwise pass.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FaxFile file;
    const Status s = open_fax_file(write(c.name, c.bytes), file);
    EXPECT_FALSE(s.ok);
    EXPECT_NE(s.error.find(c.message_part), std::string::npos) << s.error;
  }
  const struct {
    std::string path;
    std::string message_part;
  } not_files[] = {
      {dir_ + "/none", "No such file"},
      {dir_, "directory"},
      {"/dev/zero", "not a regular file"},
  };
  for (const auto& c : not_files) {
    FaxFile file;
    EXPECT_NE(open_fax_file(c.path, file).error.find(c.message_part), std::string::npos) << c.path;
  }
}

TEST_F(FaxFileTest, HeaderFieldsAndPagesAreRead) {
  Bytes bytes = header(2048, 2, kFaxFlagFine | kFaxFlagTwoDimensional);
  const Bytes p = page();
  for (int k = 0; k < 2; ++k) {
    bytes.insert(bytes.end(), p.begin(), p.end());
  }
  // Three bytes after the last trailer form no page: they count as trailing bytes and leave the
  // header's count of 2 correct, so no warning is expected.
  bytes.insert(bytes.end(), {1, 2, 3});
  FaxFile file;
  ASSERT_TRUE(open_fax_file(write("f", bytes), file).ok);
  EXPECT_EQ(file.coding.width, 2048u);
  EXPECT_TRUE(file.fine);
  EXPECT_TRUE(file.coding.two_dimensional);
  EXPECT_DOUBLE_EQ(file.vertical_dpi(), 196.0);
  ASSERT_EQ(file.pages.size(), 2u);
  // The second page starts one page length into the body; the header is not part of the offset.
  EXPECT_EQ(file.pages[1].offset, p.size());
  EXPECT_EQ(file.trailing_bytes, 3u);
  EXPECT_TRUE(file.warnings.empty());
  Bytes read;
  ASSERT_TRUE(read_page_bytes(file, file.pages[1], read).ok);
  EXPECT_EQ(read, p);
}

TEST_F(FaxFileTest, UnknownWidthAndWrongPageCountAreWarnings) {
  Bytes bytes = header(0, 5, 0);
  const Bytes p = page();
  bytes.insert(bytes.end(), p.begin(), p.end());
  FaxFile file;
  ASSERT_TRUE(open_fax_file(write("f", bytes), file).ok);
  EXPECT_EQ(file.coding.width, 1728u);
  EXPECT_FALSE(file.fine);
  // The order is fixed: the width is judged from the header, before the scan that yields the page
  // count.
  ASSERT_EQ(file.warnings.size(), 2u);
  EXPECT_NE(file.warnings[0].find("width unknown"), std::string::npos);
  EXPECT_NE(file.warnings[1].find("header counts 5 pages, the body holds 1"), std::string::npos);
}

TEST_F(FaxFileTest, OversizedPageIsRefusedWithoutReadingIt) {
  FaxFile file;
  ASSERT_TRUE(open_fax_file(write("f", header(1728, 0, 0)), file).ok);
  Bytes out;
  // The span is made up and lies beyond the file, so only the length check can refuse it. The
  // empty vector afterwards shows that nothing was allocated for it.
  const Status s = read_page_bytes(file, {0, kMaxPageBytes + 1}, out);
  EXPECT_FALSE(s.ok);
  EXPECT_TRUE(out.empty());
}

TEST_F(FaxFileTest, ConversionNeedsACompletePageOrPartial) {
  Bytes bytes = header(1728, 0, 0);
  Bytes p = page();
  // Taking 9 bytes off the end breaks the trailer but leaves both rows whole, so the body has no
  // complete page and yet 2 rows to decode.
  p.resize(p.size() - 9);
  bytes.insert(bytes.end(), p.begin(), p.end());
  ConvertRequest request;
  request.input = write("cut", bytes);
  request.target = dir_ + "/cut.pdf";
  ConvertResult result = convert_fax(request);
  EXPECT_FALSE(result.status.ok);
  EXPECT_NE(result.status.error.find("--partial"), std::string::npos) << result.status.error;
  EXPECT_FALSE(path_exists(request.target));

  // The same request is used again, which works because the refused conversion left no output
  // behind.
  request.partial = true;
  result = convert_fax(request);
  ASSERT_TRUE(result.status.ok) << result.status.error;
  ASSERT_EQ(result.pages.size(), 1u);
  EXPECT_FALSE(result.pages[0].complete);
  EXPECT_EQ(result.pages[0].rows, 2u);
  EXPECT_TRUE(path_exists(request.target));
}

}  // namespace
}  // namespace quilo
