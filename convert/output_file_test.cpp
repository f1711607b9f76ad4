/*
 * Runs the create, write and commit sequence on real files in a fresh directory under /tmp and
 * checks both the target's contents and what else is left in the directory. The cases cover an
 * existing target, a target that appears between create and commit, and a file that is dropped
 * without a commit.
 */
#include "output_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

namespace quilo {
namespace {

class OutputFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/quilo-output-test.XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

  static std::string contents(const std::string& path) {
    std::ostringstream s;
    s << std::ifstream(path).rdbuf();
    return s.str();
  }
  // Hidden names count too, since directory_iterator skips only "." and "..", so a leftover
  // temporary file shows up here.
  std::size_t entries() const {
    std::size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir_)) {
      (void)e;
      ++n;
    }
    return n;
  }
  // The OutputFile is destroyed on return, so its cleanup is over before the caller looks at the
  // directory.
  static Status write_and_commit(const std::string& path, bool force, const std::string& text) {
    OutputFile out;
    Status s = output_file_create(out, path, force);
    if (!s.ok) {
      return s;
    }
    EXPECT_EQ(::write(out.fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    return output_file_commit(out);
  }

  std::string dir_;
};

TEST_F(OutputFileTest, ExistingFileIsKeptUnlessForced) {
  const std::string path = dir_ + "/out.pdf";
  ASSERT_TRUE(write_and_commit(path, false, "first").ok);
  const Status again = write_and_commit(path, false, "second");
  EXPECT_FALSE(again.ok);
  EXPECT_NE(again.error.find("exists"), std::string::npos);
  EXPECT_EQ(contents(path), "first");
  ASSERT_TRUE(write_and_commit(path, true, "third").ok);
  EXPECT_EQ(contents(path), "third");
  // Only out.pdf: the refused write and the two commits left no temporary file.
  EXPECT_EQ(entries(), 1u);
}

TEST_F(OutputFileTest, FileThatAppearsMeanwhileIsNotReplaced) {
  const std::string path = dir_ + "/out.pdf";
  OutputFile out;
  ASSERT_TRUE(output_file_create(out, path, false).ok);
  // Created after output_file_create has checked the name, so the refusal has to come from the
  // commit itself. The temporary stream is closed at the end of this statement.
  std::ofstream(path) << "other";
  EXPECT_FALSE(output_file_commit(out).ok);
  EXPECT_EQ(contents(path), "other");
}

TEST_F(OutputFileTest, UncommittedFileLeavesNothing) {
  {
    OutputFile out;
    ASSERT_TRUE(output_file_create(out, dir_ + "/out.png", false).ok);
    ASSERT_EQ(::write(out.fd, "x", 1), 1);
  }
  EXPECT_EQ(entries(), 0u);
  OutputFile nowhere;
  EXPECT_FALSE(output_file_create(nowhere, dir_ + "/no/such/dir/out.png", false).ok);
}

}  // namespace
}  // namespace quilo
