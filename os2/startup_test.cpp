/*
 * Checks which directory and name prepare_fax_file() chooses, its messages and the lock on the
 * opened file. Each test runs inside its own empty directory, so relative paths and the numbering
 * from 000 are predictable. prepare() leaves the result in fax and the message in console; a test
 * that expects a second success closes the stream first, since the next result overwrites it.
 */
#include "startup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/doscalls.h"

namespace quilo2 {
namespace {

namespace fs = std::filesystem;

const StartTime kStart{93, 0, 5};  // names 93Jan05.NNN

// A fresh directory that is the current directory during the test; FAXPATH unset.
class PrepareFaxFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/q2s-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root = tmpl;
    old_cwd = fs::current_path();
    fs::current_path(root);
    unsetenv("FAXPATH");
  }
  void TearDown() override {
    if (fax.stream) std::fclose(fax.stream);
    // Leaves the directory before it is removed.
    fs::current_path(old_cwd);
    fs::remove_all(root);
    unsetenv("FAXPATH");
  }
  bool prepare(const char* arg, const StartTime& start = kStart) {
    ::testing::internal::CaptureStderr();
    const bool ok = prepare_fax_file(arg, start, fax);
    console = ::testing::internal::GetCapturedStderr();
    return ok;
  }

  fs::path root, old_cwd;
  FaxFile fax;
  std::string console;
};

TEST_F(PrepareFaxFileTest, ReceiveDirectoryFromArgumentFaxpathOrCurrentDirectory) {
  fs::create_directories("fax/in");
  fs::create_directories("other");
  struct Case {
    const char* faxpath;  // nullptr: unset
    const char* arg;      // nullptr: none
    const char* name;
  };
  // Files of earlier rows stay, so the numbers go on: fax\in reaches 002 at the last row, where
  // "/" is not taken for the closing backslash. The empty argument beats FAXPATH and means the
  // current directory.
  const Case cases[] = {
      {nullptr, nullptr, ".\\93Jan05.000"},
      {"fax\\in", nullptr, "fax\\in\\93Jan05.000"},
      {"fax\\in\\", nullptr, "fax\\in\\93Jan05.001"},
      {"fax\\in", "other", "other\\93Jan05.000"},
      {"fax\\in", "", ".\\93Jan05.001"},
      {nullptr, "fax/in/", "fax/in/\\93Jan05.002"},
  };
  for (const Case& c : cases) {
    if (c.faxpath) setenv("FAXPATH", c.faxpath, 1); else unsetenv("FAXPATH");
    ASSERT_TRUE(prepare(c.arg)) << console;
    EXPECT_EQ(fax.name, c.name);
    std::fclose(fax.stream);
    fax.stream = nullptr;
    EXPECT_EQ(fs::current_path(), root);
  }
  EXPECT_TRUE(fs::exists("fax/in/93Jan05.002"));
}

TEST_F(PrepareFaxFileTest, MissingDirectoryIsNamedWithoutItsBackslashAndNothingChanges) {
  EXPECT_FALSE(prepare("no\\such\\"));
  EXPECT_EQ(console, "\n! 'no\\such' is not a valid path\a\n");
  EXPECT_EQ(fs::current_path(), root);
  EXPECT_TRUE(fs::is_empty(root));
}

TEST_F(PrepareFaxFileTest, TextThatDoesNotFitItsFieldIsRefusedAsNotAValidPath) {
  // 61 characters of directory and its backslash leave room for the 12 of 126Dec20.000 (73).
  const StartTime late{126, 11, 20};
  // 60 + 1 + 12 = 73 just fits; 61 gives 74 and is refused.
  const std::string fits = std::string(60, 'd');
  const std::string too_long = std::string(61, 'e');
  fs::create_directory(fits);
  fs::create_directory(too_long);
  ASSERT_TRUE(prepare(fits.c_str(), late)) << console;
  EXPECT_EQ(fax.name.size(), kFaxNameMax);
  EXPECT_FALSE(prepare(too_long.c_str(), late));
  EXPECT_EQ(console, "\n! '" + too_long + "' is not a valid path\a\n");
  // The refusal comes before any name is tried, so no file is left.
  EXPECT_TRUE(fs::is_empty(too_long));
  // 5000 characters fail on length alone, before any directory change.
  const std::string huge(5000, 'x');
  EXPECT_FALSE(prepare(huge.c_str()));
  EXPECT_EQ(fs::current_path(), root);
}

TEST_F(PrepareFaxFileTest, TakesTheFirstFreeNameAndSkipsDirectories) {
  std::ofstream("93Jan05.000") << "a";
  fs::create_directory("93Jan05.001");
  // 003 leaves a gap at 002, where the search stops.
  std::ofstream("93Jan05.003") << "c";
  ASSERT_TRUE(prepare(nullptr)) << console;
  EXPECT_EQ(fax.name, ".\\93Jan05.002");
  EXPECT_EQ(fs::file_size("93Jan05.000"), 1u);
}

TEST_F(PrepareFaxFileTest, AllThousandNamesTakenCreatesNothing) {
  // Fills 000 to 998, so that the first call takes the last name and the second finds none.
  for (int i = 0; i < 999; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "93Jan05.%03d", i);
    // Braces matter: std::ofstream(name); would declare a new stream called name and create no
    // file.
    std::ofstream{name};
  }
  ASSERT_TRUE(prepare(nullptr)) << console;
  EXPECT_EQ(fax.name, ".\\93Jan05.999");
  std::fclose(fax.stream);
  fax.stream = nullptr;
  EXPECT_FALSE(prepare(nullptr));
  EXPECT_EQ(console, "\n! Can't create fax-file!\n");
  // 999 + 1 files: the failed call added none.
  EXPECT_EQ(std::distance(fs::directory_iterator(root), fs::directory_iterator()), 1000);
}

TEST_F(PrepareFaxFileTest, OpenFaxFileRefusesOthersThatAskForTheSameSharing) {
  ASSERT_TRUE(prepare(nullptr)) << console;
  std::uint16_t handle = 0, action = 0;
  // The stream's lock refuses a second open that denies reading and writing; fclose() below lifts
  // it.
  EXPECT_EQ(os2::DosOpen(fax.name.c_str(), &handle, &action, 0, 0, os2::kOpenExistOpen,
                         os2::kModeReadOnly | os2::kModeDenyReadWrite),
            os2::kErrorSharingViolation);
  std::fclose(fax.stream);
  fax.stream = nullptr;
  ASSERT_EQ(os2::DosOpen(fax.name.c_str(), &handle, &action, 0, 0, os2::kOpenExistOpen,
                         os2::kModeReadOnly | os2::kModeDenyReadWrite),
            os2::kNoError);
  EXPECT_EQ(action, os2::kActionExisted);
  EXPECT_EQ(os2::DosClose(handle), os2::kNoError);
}

}  // namespace
}  // namespace quilo2
