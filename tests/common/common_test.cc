#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>

#include "common/console.h"
#include "common/dosfs.h"
#include "common/program.h"
#include "common/runerror.h"
#include "common/text.h"
#include "tests/testutil.h"

namespace {

using c64::DosFs;
using c64test::TempDir;

TEST(Text, KeepsFirstCharactersAtItsLimit) {
  c64::Text<5> t("abcdefgh");
  EXPECT_EQ(t.View(), "abcde");
  t.Assign("ab");
  t += "cdefg";
  EXPECT_EQ(t.View(), "abcde");
  EXPECT_FALSE(t.Append('x'));
}

TEST(Text, UpCaseTouchesOnlyAtoZ) {
  // a-z become A-Z; CP437 umlauts (0x84 ä, 0x81 ü) and punctuation stay.
  EXPECT_EQ(c64::UpCase(std::string_view("game \x84\x81{z}")), "GAME \x84\x81{Z}");
}

TEST(RunError, LineHasTheFixedForm) {
  EXPECT_EQ(c64::RuntimeErrorLine({101, 0x20}), "Runtime error 101 at 0000:0020.");
  EXPECT_EQ(c64::RuntimeErrorLine({2, 0x10}), "Runtime error 002 at 0000:0010.");
}

TEST(RunError, ErrnoMapsToTheUsualCodes) {
  struct Row {
    int err, code;
  } rows[] = {{ENOENT, 2}, {ENOTDIR, 3}, {EMFILE, 4}, {ENFILE, 4}, {EACCES, 5}, {EPERM, 5},
              {EROFS, 5},  {ENOSPC, 101}, {EFBIG, 101}, {EBADF, 103}, {EIO, 162}};
  for (const Row& r : rows) EXPECT_EQ(c64::ErrnoCode(r.err), r.code) << r.err;
}

TEST(DosFs, MapsDrivesSeparatorsAndCase) {
  TempDir tmp;
  c64test::MakeDir(tmp / "Games/Sub");
  c64test::WriteBytes(tmp / "Games/Sub/data.prg", "x");
  DosFs fs(tmp.Path());
  struct Row {
    const char* dos;
    std::string host;
  } rows[] = {
      {"C:\\GAMES\\SUB\\DATA.PRG", "/GAMES/SUB/DATA.PRG"},  // absolute, nothing there
      {"GAMES\\SUB\\DATA.PRG", tmp / "Games/Sub/data.prg"},
      {"a:games/sub\\Data.Prg", tmp / "Games/Sub/data.prg"},
      {"games\\\\sub\\NEW.TXT", tmp / "Games/Sub/NEW.TXT"},  // a file still to be made
      {"nothing\\here", tmp / "nothing/here"},
  };
  for (const Row& r : rows) EXPECT_EQ(fs.HostPath(r.dos), r.host) << r.dos;
}

TEST(DosFs, ExactNameWinsThenFirstInByteOrder) {
  TempDir tmp;
  for (const char* n : {"abc", "ABC", "Abc"}) c64test::WriteBytes(tmp / n, n);
  DosFs fs(tmp.Path());
  EXPECT_EQ(fs.HostPath("Abc"), tmp / "Abc");
  EXPECT_EQ(fs.HostPath("aBC"), tmp / "ABC");  // "ABC" < "Abc" < "abc"
}

TEST(DosFs, CreateReplacesAFileThatDiffersOnlyInCase) {
  TempDir tmp;
  c64test::WriteBytes(tmp / "games_1.d64", "old");
  DosFs fs(tmp.Path());
  c64::OutFile f;
  ASSERT_TRUE(f.Create(fs, "GAMES_1.D64"));
  f.Write("new", 3);
  f.Close();
  EXPECT_EQ(c64test::ReadBytes(tmp / "games_1.d64"), "new");
  EXPECT_FALSE(c64test::Exists(tmp / "GAMES_1.D64"));
}

TEST(DosFs, InputsOpenReadOnlyAndOnlyRegularFiles) {
  TempDir tmp;
  c64test::WriteBytes(tmp / "ro", "data");
  ::chmod((tmp / "ro").c_str(), 0444);
  c64test::MakeDir(tmp / "dir");
  DosFs fs(tmp.Path());
  c64::InFile f;
  ASSERT_TRUE(f.Open(fs, "RO"));
  EXPECT_EQ(f.Size(), 4);
  char buf[8];
  EXPECT_EQ(f.Read(buf, sizeof buf), 4u);
  f.Close();
  EXPECT_FALSE(f.Open(fs, "dir"));
  EXPECT_FALSE(f.Open(fs, "missing"));
}

TEST(DosFs, WriteToAFullDeviceStopsWith101) {
  DosFs fs("/");
  c64::OutFile f;
  ASSERT_TRUE(f.Create(fs, "\\dev\\full"));
  EXPECT_FALSE(f.TryWrite("x", 1));
  try {
    f.Write("x", 1);
    FAIL();
  } catch (const c64::RuntimeError& e) {
    EXPECT_EQ(e.code, 101);
  }
}

TEST(InFile, TestedReadTellsTheEndFromAFailure) {
  TempDir tmp;
  c64test::WriteBytes(tmp / "f", "data");
  DosFs fs(tmp.Path());
  c64::InFile f;
  ASSERT_TRUE(f.Open(fs, "f"));
  char buf[8];
  std::size_t got = 99;
  EXPECT_TRUE(f.TryRead(buf, sizeof buf, got));
  EXPECT_EQ(got, 4u);
  EXPECT_TRUE(f.TryRead(buf, sizeof buf, got));  // at the end
  EXPECT_EQ(got, 0u);
  // Nothing is mapped at offset 0 of the own memory: reading there fails.
  DosFs root("/");
  ASSERT_TRUE(f.Open(root, "\\proc\\self\\mem"));
  EXPECT_FALSE(f.TryRead(buf, sizeof buf, got));
  EXPECT_EQ(got, 0u);
  try {
    f.Read(buf, sizeof buf);
    FAIL();
  } catch (const c64::RuntimeError& e) {
    EXPECT_EQ(e.code, c64::kErrDeviceFailure);
  }
}

TEST(TextIn, EndsAtCtrlZButAFieldMayReadPastIt) {
  TempDir tmp;
  c64test::WriteBytes(tmp / "t", std::string("a\x1a" "b", 3));
  DosFs fs(tmp.Path());
  c64::TextIn t;
  ASSERT_TRUE(t.Open(fs, "t"));
  EXPECT_FALSE(t.AtEnd());
  EXPECT_EQ(t.Get(), 'a');
  EXPECT_TRUE(t.AtEnd());
  EXPECT_FALSE(t.AtPhysicalEnd());
  EXPECT_EQ(t.Get(), 26);
  EXPECT_EQ(t.Get(), 'b');
  EXPECT_TRUE(t.AtPhysicalEnd());
  EXPECT_EQ(t.Get(), 26);
  EXPECT_EQ(t.Get(), 26);
}

TEST(ScriptConsole, StreamMovesAreReturnsOrLeftOut) {
  c64::ScriptConsole con("x");
  con.Write("abc");
  c64::CursorPos p = con.Where();
  EXPECT_EQ(p.x, 4);
  con.EndLine();
  con.Write("question");
  con.GotoXY(1, con.Where().y);
  con.GotoXY(p.x, p.y);  // a stream cannot go back a row
  EXPECT_EQ(con.Output(), "abc\r\nquestion\r");
  EXPECT_EQ(con.ReadKey(), 'x');
  EXPECT_EQ(con.ReadKey(), c64::kKeyEsc);
}

TEST(GuardRun, PrintsTheStopAndGivesItsCode) {
  c64::ScriptConsole con;
  int rc = c64::GuardRun(con, []() -> int { c64::RunError(100, c64::kAtRead); });
  EXPECT_EQ(rc, 100);
  EXPECT_EQ(con.Output(), "Runtime error 100 at 0000:0010.\r\n");
}

}  // namespace
