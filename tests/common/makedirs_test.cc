// The output directory made as `mkdir -p` makes it: missing parents made,
// existing ones followed as named, never a link where a directory is made
// or asked for, also when one is put there between mkdir and open.
#include "common/makedirs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "tests/testutil.h"

namespace {

using c64test::TempDir;

bool IsRealDir(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool SameFile(int fd, const std::string& path) {
  struct stat a, b;
  return ::fstat(fd, &a) == 0 && ::stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

void Link(const std::string& target, const std::string& at) { ASSERT_EQ(::symlink(target.c_str(), at.c_str()), 0); }

// The place every case starts from: a directory "real" with "real/old", a
// link "to-real" to it, a dangling link "dangling", a file "file".
void Furnish(const TempDir& tmp) {
  c64test::MakeDir(tmp / "real");
  c64test::MakeDir(tmp / "real/old");
  Link("real", tmp / "to-real");
  Link("nowhere", tmp / "dangling");
  c64test::WriteBytes(tmp / "file", "x");
}

TEST(MakeDirs, MakesWhatIsMissingAndTakesWhatIsThere) {
  struct Case {
    const char* path;    // below the temporary directory
    const char* made;    // a directory that must then be there, not a link
    const char* opened;  // the directory the descriptor must be
  };
  const Case cases[] = {
      {"a/b/c", "a/b/c", "a/b/c"},
      {"real/old", "real/old", "real/old"},
      {"real/new/deeper", "real/new/deeper", "real/new/deeper"},
      {"a//b///c/", "a/b/c", "a/b/c"},
      {"./a/./b/../c", "a/c", "a/c"},
      // An ancestor the user named may be a link: it is followed.
      {"to-real/new", "real/new", "real/new"},
      {"to-real/old/x/y", "real/old/x/y", "real/old/x/y"},
      {".", ".", "."},
  };
  for (const Case& c : cases) {
    TempDir tmp;
    Furnish(tmp);
    std::string rel = c.path;
    // Relative to the working directory and absolute.
    for (bool absolute : {false, true}) {
      std::string path = absolute ? tmp / rel : rel;
      std::filesystem::path was = std::filesystem::current_path();
      std::filesystem::current_path(tmp.Path());
      int dir = -2;
      int err = common::MakeDirs(path, dir);
      std::filesystem::current_path(was);
      EXPECT_EQ(err, 0) << path << ": " << std::strerror(err);
      EXPECT_TRUE(IsRealDir(tmp / c.made)) << path;
      EXPECT_TRUE(dir >= 0 && SameFile(dir, tmp / c.opened)) << path;
      if (dir >= 0) ::close(dir);
    }
  }
}

TEST(MakeDirs, RefusesALinkOrAFileWhereTheDirectoryIsAsked) {
  struct Case {
    const char* path;
    int err;
    const char* absent;  // nothing is made there
  };
  const Case cases[] = {
      {"to-real", ELOOP, "real/to-real"},   // the directory itself a link to one
      {"to-real/", ELOOP, "real/to-real"},  // also with a slash at its end
      {"dangling", ELOOP, "nowhere"},       // a dangling link is not made real
      {"file", ENOTDIR, "file/"},           // a file
      {"file/x", ENOTDIR, "x"},             // an ancestor that is a file
      {"dangling/x", ENOENT, "nowhere"},    // an ancestor that leads nowhere
      {"", ENOENT, "a"},
  };
  for (const Case& c : cases) {
    TempDir tmp;
    Furnish(tmp);
    std::string path = c.path[0] ? tmp / c.path : "";
    int dir = -2;
    EXPECT_EQ(common::MakeDirs(path, dir), c.err) << c.path;
    EXPECT_EQ(dir, -1) << c.path;
    EXPECT_FALSE(c64test::Exists(tmp / c.absent)) << c.path;
  }
}

TEST(MakeDirs, NamesWhyAMkdirFailed) {
  TempDir tmp;
  std::string long_name(300, 'n');
  EXPECT_EQ(common::MakeDirs(tmp / ("a/" + long_name + "/b")), ENAMETOOLONG);
  if (::geteuid() != 0) {  // root may write anywhere
    c64test::MakeDir(tmp / "shut");
    ASSERT_EQ(::chmod((tmp / "shut").c_str(), 0500), 0);
    EXPECT_EQ(common::MakeDirs(tmp / "shut/x/y"), EACCES);
    // What is there is taken although nothing could be made beside it.
    ASSERT_EQ(::chmod((tmp / "shut").c_str(), 0700), 0);
    c64test::MakeDir(tmp / "shut/x");
    ASSERT_EQ(::chmod((tmp / "shut").c_str(), 0500), 0);
    EXPECT_EQ(common::MakeDirs(tmp / "shut/x"), 0);
  }
}

TEST(MakeDirs, APathLongerThanPathMaxIsMadePartByPart) {
  TempDir tmp;
  std::string path = tmp.Path();
  for (int i = 0; i < 30; ++i) path += "/" + std::string(200, static_cast<char>('a' + i % 26));
  ASSERT_GT(path.size(), 4096u);
  int dir = -1;
  EXPECT_EQ(common::MakeDirs(path, dir), 0);
  ASSERT_GE(dir, 0);
  EXPECT_EQ(::mkdirat(dir, "in", 0777), 0);
  ::close(dir);
}

// A link put in place of a directory just made, to a directory elsewhere:
// it is found, not followed, and the place it leads to gains nothing.
TEST(MakeDirs, ALinkPutInPlaceOfADirectoryJustMadeIsNotFollowed) {
  for (const char* replaced : {"a", "a/b", "a/b/c"}) {
    TempDir tmp;
    c64test::MakeDir(tmp / "elsewhere");
    std::string victim = tmp / replaced;
    int dir = -2;
    int err = common::MakeDirs(tmp / "a/b/c", dir, [&](const std::string& made) {
      if (made != victim) return;
      ASSERT_EQ(::rmdir(made.c_str()), 0);
      Link(tmp / "elsewhere", made);
    });
    EXPECT_EQ(err, ELOOP) << replaced;
    EXPECT_EQ(dir, -1) << replaced;
    EXPECT_TRUE(std::filesystem::is_empty(tmp / "elsewhere")) << replaced;
  }
}

}  // namespace
