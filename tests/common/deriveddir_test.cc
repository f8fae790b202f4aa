// The output layer on real directories: no link at a directory's or a
// file's name is ever followed, names clash without regard to case, a
// staged set replaces an older one all or nothing, and what a cut commit
// left is undone from its records, whose format stored directories hold.
#include "common/deriveddir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/testutil.h"

namespace {

using c64test::TempDir;
using common::DerivedDir;
using common::Staging;
using common::Standing;

// Every entry of a directory as "name=bytes" lines in byte order; a
// directory as "name/", a link as "name->target".
std::string Held(const std::string& dir) {
  std::vector<std::string> lines;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    std::string name = e.path().filename();
    if (e.is_symlink())
      lines.push_back(name + "->" + std::filesystem::read_symlink(e.path()).string());
    else if (e.is_directory())
      lines.push_back(name + "/");
    else
      lines.push_back(name + "=" + c64test::ReadBytes(e.path()));
  }
  std::sort(lines.begin(), lines.end());
  std::string all;
  for (const std::string& line : lines) all += line + "\n";
  return all;
}

std::span<const std::uint8_t> Bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// "real" with "real/old", "to-real" a link to it, "dangling" a link to
// nothing, "file" a file; "user.txt" the bytes a link must not reach.
void Furnish(const TempDir& tmp) {
  c64test::MakeDir(tmp / "real");
  c64test::WriteBytes(tmp / "real/old", "OLD");
  ASSERT_EQ(::symlink("real", (tmp / "to-real").c_str()), 0);
  ASSERT_EQ(::symlink("nowhere", (tmp / "dangling").c_str()), 0);
  c64test::WriteBytes(tmp / "file", "FILE");
  c64test::WriteBytes(tmp / "user.txt", "USER");
}

TEST(DerivedDir, ADirectoryIsNeverOpenedThroughALinkAndParentsAreMadeOnlyWhenAsked) {
  enum class How { kPath, kIn, kMakeIn };
  struct Case {
    How how;
    const char* name;  // below the temporary directory
    int err;
    bool made;  // the directory is there afterwards, no link
  };
  const Case cases[] = {
      {How::kPath, "a/b/c", 0, true},        // mkdir -p
      {How::kPath, "to-real/new", 0, true},  // a parent the user names is followed
      {How::kPath, "to-real", ELOOP, false},   {How::kPath, "dangling", ELOOP, false},
      {How::kPath, "file", ENOTDIR, false},    {How::kIn, "real", 0, true},
      {How::kIn, "missing", ENOENT, false},  // nothing made unless asked
      {How::kIn, "to-real", ELOOP, false},     {How::kIn, "file", ENOTDIR, false},
      {How::kMakeIn, "fresh", 0, true},        {How::kMakeIn, "real", 0, true},
      {How::kMakeIn, "to-real", ELOOP, false}, {How::kMakeIn, "dangling", ELOOP, false},
      {How::kMakeIn, "p/q", ENOENT, false},  // no missing parent made
  };
  for (const Case& c : cases) {
    TempDir tmp;
    Furnish(tmp);
    DerivedDir parent, dir;
    ASSERT_EQ(parent.OpenPath(tmp.Path()), 0);
    bool made = false;
    int err = c.how == How::kPath ? dir.MakePath(tmp / c.name)
                                  : dir.OpenIn(parent, c.name, c.how == How::kMakeIn, &made);
    EXPECT_EQ(err, c.err) << c.name;
    EXPECT_EQ(dir.IsOpen(), c.err == 0) << c.name;
    std::string real = c.name == std::string("to-real/new") ? "real/new" : c.name;
    EXPECT_EQ(DerivedDir::LookAtPath(tmp / real).standing == Standing::kDirectory, c.made) << c.name;
    EXPECT_EQ(made, c.how == How::kMakeIn && c.err == 0 && c.name != std::string("real")) << c.name;
    // What a link leads to never gains a name.
    EXPECT_EQ(Held(tmp / "real"), c.name == std::string("to-real/new") ? "new/\nold=OLD\n" : "old=OLD\n") << c.name;
    EXPECT_FALSE(c64test::Exists(tmp / "nowhere")) << c.name;
    EXPECT_FALSE(c64test::Exists(tmp / "p")) << c.name;
  }
}

TEST(DerivedDir, AFileIsNeverWrittenThroughALinkOrAnotherHardLink) {
  TempDir tmp;
  Furnish(tmp);
  c64test::MakeDir(tmp / "out");
  ASSERT_EQ(::symlink("../user.txt", (tmp / "out/LINKED").c_str()), 0);
  ASSERT_EQ(::symlink("../nowhere", (tmp / "out/DANGLING").c_str()), 0);
  ASSERT_EQ(::link((tmp / "user.txt").c_str(), (tmp / "out/HARD").c_str()), 0);
  c64test::WriteBytes(tmp / "out/MINE", "OLDER");
  DerivedDir dir;
  ASSERT_EQ(dir.OpenPath(tmp / "out"), 0);
  // Created exclusively: whatever stands at the name is left as it is.
  for (const char* name : {"LINKED", "DANGLING", "HARD", "MINE"}) {
    common::NewFile file;
    EXPECT_EQ(dir.CreateNew(name, file), EEXIST) << name;
    EXPECT_FALSE(file.IsOpen()) << name;
  }
  EXPECT_EQ(dir.WriteNew("NEW", "fresh"), 0);
  // Replaced: the link or the other name loses this name to a new file.
  for (const char* name : {"LINKED", "DANGLING", "HARD", "MINE"}) {
    int fd = dir.OpenToReplace(name);
    ASSERT_GE(fd, 0) << name;
    ASSERT_EQ(::write(fd, "new", 3), 3);
    ::close(fd);
  }
  EXPECT_EQ(Held(tmp / "out"), "DANGLING=new\nHARD=new\nLINKED=new\nMINE=new\nNEW=fresh\n");
  EXPECT_EQ(c64test::ReadBytes(tmp / "user.txt"), "USER");
  EXPECT_FALSE(c64test::Exists(tmp / "nowhere"));
}

TEST(DerivedDir, NamesClashWithoutRegardToCaseTheFirstInByteOrderStanding) {
  TempDir tmp;
  for (const char* name : {"game.prg", "GAME.prg", "Game.PRG", "intro.seq"}) c64test::WriteBytes(tmp / name, name);
  DerivedDir dir;
  ASSERT_EQ(dir.OpenPath(tmp.Path()), 0);
  ASSERT_EQ(dir.ReadNames(), 0);
  EXPECT_EQ(dir.Names().size(), 2u);
  ASSERT_NE(dir.FoldedMatch("GaMe.PrG"), nullptr);
  EXPECT_EQ(*dir.FoldedMatch("GaMe.PrG"), "GAME.prg");
  EXPECT_EQ(dir.FoldedMatch("outro.seq"), nullptr);
  EXPECT_FALSE(dir.Claim("GAME.PRG"));
  EXPECT_FALSE(dir.Claim("INTRO.SEQ"));
  EXPECT_TRUE(dir.Claim("new.prg"));
  EXPECT_FALSE(dir.Claim("NEW.PRG"));
}

// A directory with an older set: "A" and "B" (taken by the new set) and
// "C" (removed by it); Commit's steps for the new "A" and "B".
struct Older {
  TempDir tmp;
  DerivedDir dir;
  Older() {
    c64test::WriteBytes(tmp / "A", "old a");
    c64test::WriteBytes(tmp / "B", "old b");
    c64test::WriteBytes(tmp / "C", "old c");
    EXPECT_EQ(dir.OpenPath(tmp.Path()), 0);
  }
};

TEST(Staging, ACommitReplacesTheOlderSetOrPutsItAllBack) {
  for (bool fails : {false, true}) {
    Older o;
    Staging staging(o.dir, "lzh2d64");
    bool created;
    ASSERT_EQ(staging.Put("A", Bytes("new a"), created), 0);
    ASSERT_EQ(staging.Put("B", Bytes("new b"), created), 0);
    // A later step that fails: the last name is a directory with a file in
    // it, which no rename replaces.
    if (fails) {
      c64test::MakeDir(o.tmp / "D");
      c64test::WriteBytes(o.tmp / "D/x", "x");
    }
    std::vector<Staging::Step> steps = {{"A", true, 0}, {fails ? "D" : "B", !fails, 1}, {"C", true, -1}};
    Staging::Failure failure;
    EXPECT_EQ(staging.Commit(steps, /*record=*/true, failure), !fails);
    if (fails) {
      EXPECT_NE(failure.err, 0);
      EXPECT_EQ(failure.name, "D");
      EXPECT_EQ(staging.Pending(), 2u);
      staging.Abandon();
      EXPECT_EQ(Held(o.tmp.Path()), "A=old a\nB=old b\nC=old c\nD/\n");
    } else {
      EXPECT_EQ(Held(o.tmp.Path()), "A=new a\nB=new b\n");
    }
  }
}

TEST(Staging, RecoverUndoesACutCommitFromItsRecords) {
  struct Case {
    const char* record;  // its name and bytes, as a cut commit leaves them
    std::string bytes;
    const char* held;  // the directory afterwards
    bool put_back;
    int err;
  };
  using namespace std::string_literals;
  const Case cases[] = {
      // Cut after "A" was given its new file: the older one comes back, the
      // name no older file had loses what it was given, the temporary goes.
      {".lzh2d64-commit", "o A\0t .A.1-0.part\0n N\0t .N.1-1.part\0o C\0e\0"s, "A=old a\nB=old b\nC=old c\n", true, 0},
      // Cut once every name was given: the backups go, the new set stands.
      {".lzh2d64-done", "o A\0t .A.1-0.part\0o C\0e\0"s, "A=new a\nB=old b\n", false, 0},
      // A record not whole touches nothing.
      {".lzh2d64-commit", "o A\0t .A.1-0.p"s, nullptr, false, -1},
      {".lzh2d64-commit", "o ../A\0e\0"s, nullptr, false, -1},
  };
  for (const Case& c : cases) {
    Older o;
    // The state of the cut: "A" at its backup name with the new "A" given,
    // "N" given, "C" at its backup name.
    ASSERT_EQ(::rename((o.tmp / "A").c_str(), (o.tmp / ".lzh2d64-old.A").c_str()), 0);
    ASSERT_EQ(::rename((o.tmp / "C").c_str(), (o.tmp / ".lzh2d64-old.C").c_str()), 0);
    c64test::WriteBytes(o.tmp / "A", "new a");
    if (std::string(c.record) != ".lzh2d64-done") {
      c64test::WriteBytes(o.tmp / "N", "new n");
      c64test::WriteBytes(o.tmp / ".N.1-1.part", "new n");
    }
    c64test::WriteBytes(o.tmp / c.record, c.bytes);
    std::string before = Held(o.tmp.Path());
    Staging staging(o.dir, "lzh2d64");
    Staging::Recovery r = staging.Recover();
    EXPECT_EQ(r.err, c.err) << c.bytes;
    EXPECT_EQ(r.put_back, c.put_back) << c.bytes;
    if (c.err) {
      EXPECT_EQ(r.record, c.record);
    }
    EXPECT_EQ(Held(o.tmp.Path()), c.held ? c.held : before) << c.bytes;
  }
}

}  // namespace
