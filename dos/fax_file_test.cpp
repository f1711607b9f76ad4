/*
 * Checks the name search, the header rewrite and the errno translation against real files. Most
 * tests build a throwaway directory, fill it with the names that matter and compare what the calls
 * return or leave on disk. Paths mix both separators on purpose, since the file calls accept
 * either.
 */
#include "fax_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

namespace quilo::dos {
namespace {

// Owns one uniquely named directory for the life of a test and removes it with its contents at
// scope end. The path has no trailing separator, so tests add their own.
class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/quilo-dos-test-XXXXXX";
    // mkdtemp overwrites the X characters in place, so the template must be a writable array and
    // not a literal.
    path_ = mkdtemp(tmpl);
  }
  ~TempDir() { std::system(("rm -rf '" + path_ + "'").c_str()); }
  const std::string& path() const { return path_; }
  void touch(const std::string& name) const { std::ofstream(path_ + "/" + name) << "x"; }
  void mkdir(const std::string& name) const { ::mkdir((path_ + "/" + name).c_str(), 0755); }

 private:
  std::string path_;
};

constexpr DosDate kJan5th1993{1993, 1, 5};

TEST(FindFreeFaxName, TakesTheFirstGap) {
  struct Case {
    std::vector<std::string> present;
    const char* expected;
  };
  // The third case has 001 but not 000 and expects 000, because the search starts at zero and does
  // not continue from the highest counter. The fourth shows that files of another day or year do
  // not take up a counter.
  const Case cases[] = {
      {{}, "93Jan05.000"},
      {{"93Jan05.000", "93Jan05.001"}, "93Jan05.002"},
      {{"93Jan05.001"}, "93Jan05.000"},
      {{"93Jan04.000", "92Jan05.000"}, "93Jan05.000"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    for (const std::string& name : c.present) dir.touch(name);
    // The backslash becomes a slash only when a host call is made; the returned path keeps it, as
    // the last check of the loop expects.
    const FaxName got = find_free_fax_name(dir.path() + "\\", kJan5th1993);
    EXPECT_TRUE(got.found);
    EXPECT_EQ(got.name, c.expected);
    EXPECT_EQ(got.path, dir.path() + "\\" + c.expected);
  }
}

TEST(FindFreeFaxName, DirectoryOfThatNameCountsAsFreeAndCannotBeCreated) {
  TempDir dir;
  dir.mkdir("93Jan05.000");
  const FaxName got = find_free_fax_name(dir.path() + "/", kJan5th1993);
  EXPECT_EQ(got.name, "93Jan05.000");
  DosFile file;
  const DosResult r = fax_file_create(got.path, file);
  // Opening a directory for writing fails with EISDIR, which maps to 5, and the handle is assigned
  // only on success.
  EXPECT_EQ(r.error, 5);  // access denied
  EXPECT_EQ(file.handle, -1);
}

TEST(FindFreeFaxName, StopsAfter999) {
  TempDir dir;
  // Leaves 999 as the one free counter, which shows that the upper bound is inclusive.
  for (int i = 0; i <= 998; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "93Jan05.%03d", i);
    dir.touch(name);
  }
  EXPECT_EQ(find_free_fax_name(dir.path() + "/", kJan5th1993).name, "93Jan05.999");
  dir.touch("93Jan05.999");
  const FaxName none = find_free_fax_name(dir.path() + "/", kJan5th1993);
  EXPECT_FALSE(none.found);
}

TEST(FaxFile, YearsFrom2000HaveTwoDigits) {
  TempDir dir;
  EXPECT_EQ(find_free_fax_name(dir.path() + "/", DosDate{2004, 2, 29}).name, "04Feb29.000");
}

TEST(FaxFile, ProvisionalHeaderThenFinalHeaderAtOffsetZero) {
  TempDir dir;
  const std::string path = dir.path() + "\\fax.000";
  FaxHeader header;
  fax_header_set_up(header);
  DosFile file;
  ASSERT_TRUE(fax_file_create(path, file));
  // This first header reserves the 16 bytes in front of the page data.
  ASSERT_TRUE(fax_file_write_header(file, header));
  const std::uint8_t body[] = {1, 2, 3};
  ASSERT_TRUE(dos_write(file, body, sizeof body));
  header.page_width = 2048;
  header.page_count = 2;
  header.flags = kFaxFlagFine;
  ASSERT_TRUE(fax_file_finalise(file, header));
  EXPECT_EQ(file.handle, -1);

  std::ifstream in(dir.path() + "/fax.000", std::ios::binary);
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  // 16 header bytes plus 3 body bytes: the rewrite neither truncated the file nor appended a
  // second header.
  ASSERT_EQ(bytes.size(), 19u);
  const auto expected = encode_fax_header(header);
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), bytes.begin()));
  EXPECT_EQ(bytes[16], 1);
  EXPECT_EQ(bytes[18], 3);
}

TEST(DosFile, HostErrorsAsDosErrorNumbers) {
  EXPECT_EQ(dos_error_from_errno(ENOSPC, DosCall::kWrite), 101);
  EXPECT_EQ(dos_error_from_errno(EFBIG, DosCall::kWrite), 101);
  EXPECT_EQ(dos_error_from_errno(EPIPE, DosCall::kWrite), 160);
  EXPECT_EQ(dos_error_from_errno(ENOENT, DosCall::kDelete), 2);
  EXPECT_EQ(dos_error_from_errno(ENOENT, DosCall::kCreate), 3);
  EXPECT_EQ(dos_error_from_errno(ENOTDIR, DosCall::kCreate), 3);
  EXPECT_EQ(dos_error_from_errno(EACCES, DosCall::kCreate), 5);
  EXPECT_EQ(dos_error_from_errno(EROFS, DosCall::kCreate), 150);
  // ENXIO has no entry of its own, so the kind of call decides the number.
  EXPECT_EQ(dos_error_from_errno(ENXIO, DosCall::kWrite), 101);
  EXPECT_EQ(dos_error_from_errno(ENXIO, DosCall::kSeek), 156);
  EXPECT_EQ(dos_error_from_errno(ENXIO, DosCall::kDelete), 5);

  TempDir dir;
  DosFile file;
  EXPECT_EQ(fax_file_create(dir.path() + "\\missing\\x", file).error, 3);
  EXPECT_EQ(dos_delete(dir.path() + "/none").error, 2);
  EXPECT_FALSE(dos_file_exists(""));
}

TEST(DosFile, FullDiskIsError101WithWhatFittedWritten) {
  // /dev/full fails every write with ENOSPC.
  DosFile file;
  // The descriptor is placed straight into the DosFile, and dos_close releases it.
  file.handle = open("/dev/full", O_WRONLY);
  ASSERT_GE(file.handle, 0);
  const std::uint8_t byte = 0;
  const DosResult r = dos_write(file, &byte, 1);
  EXPECT_EQ(r.error, 101);
  EXPECT_NE(r.detail.find("No space left"), std::string::npos) << r.detail;
  EXPECT_TRUE(dos_close(file));
}

}  // namespace
}  // namespace quilo::dos
