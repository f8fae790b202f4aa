#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "common/dosnames.h"
#include "common/dospath.h"
#include "common/files.h"
#include "common/foldednames.h"
#include "common/runerror.h"
#include "common/text.h"
#include "common/tool.h"
#include "tests/script_console.h"
#include "tests/testutil.h"

namespace {

using c64test::TempDir;
using common::DosFs;

TEST(Text, KeepsFirstCharactersAtItsLimitAndTellsSo) {
  common::Text<5> t("abcdefgh");
  EXPECT_EQ(t.View(), "abcde");
  EXPECT_FALSE(t.Whole());
  t.Assign("ab");
  EXPECT_TRUE(t.Whole());
  t += "cde";
  EXPECT_TRUE(t.Whole());
  t += "fg";
  EXPECT_EQ(t.View(), "abcde");
  EXPECT_FALSE(t.Whole());
  EXPECT_FALSE(t.Append('x'));
  t.Clear();
  EXPECT_TRUE(t.Whole());
}

TEST(Text, UpCaseTouchesOnlyAtoZ) {
  // a-z become A-Z; CP437 umlauts (0x84 ä, 0x81 ü) and punctuation stay.
  EXPECT_EQ(common::UpCase(std::string_view("game \x84\x81{z}")), "GAME \x84\x81{Z}");
}

TEST(RunError, LineHasTheFixedForm) {
  EXPECT_EQ(common::RuntimeErrorLine({101, 0x20}), "Runtime error 101 at 0000:0020.");
  EXPECT_EQ(common::RuntimeErrorLine({2, 0x10}), "Runtime error 002 at 0000:0010.");
}

TEST(RunError, ErrnoMapsToTheUsualCodes) {
  struct Row {
    int err, code;
  } rows[] = {{ENOENT, 2}, {ENOTDIR, 3},  {EMFILE, 4},  {ENFILE, 4},  {EACCES, 5}, {EPERM, 5},
              {EROFS, 5},  {ENOSPC, 101}, {EFBIG, 101}, {EBADF, 103}, {EIO, 162}};
  for (const Row& r : rows) EXPECT_EQ(common::ErrnoCode(r.err), r.code) << r.err;
}

TEST(DosPath, SplitsOffTheDriveAndTheLastComponent) {
  struct Row {
    const char* dos;
    const char* dir;
    const char* leaf;
    std::vector<std::string_view> parts;  // of the directory
  } rows[] = {
      {"C:\\GAMES\\1", "\\GAMES\\", "1", {"GAMES"}},
      {"a:pack", "", "pack", {}},
      {"A:", "", "", {}},
      {"games/sub\\\\x.prg", "games/sub\\\\", "x.prg", {"games", "sub"}},
      {"GAMES\\", "GAMES\\", "", {"GAMES"}},
      {"1:x", "", "1:x", {}},  // only a letter makes a drive
      {"dir\\C:x", "dir\\", "C:x", {"dir"}},
      {"//a//b/c", "//a//b/", "c", {"a", "b"}},
  };
  for (const Row& r : rows) {
    common::DosSplit p = common::SplitDosPath(r.dos);
    EXPECT_EQ(p.dir, r.dir) << r.dos;
    EXPECT_EQ(p.leaf, r.leaf) << r.dos;
    EXPECT_EQ(common::DosComponents(p.dir), r.parts) << r.dos;
  }
}

TEST(DosPath, NamesAreFoldedAtoZOnly) {
  struct Row {
    const char* a;
    const char* b;
    bool same;
  } rows[] = {
      {"GAMES.LST", "games.lst", true},
      {"Abc", "aBC", true},
      {"ABC", "ABCD", false},
      {"[\\]", "{|}", false},
      {"\x8e", "\x84", false},  // CP437 Ä and ä are two letters
      {"", "", true},
  };
  for (const Row& r : rows) EXPECT_EQ(common::SameFolded(r.a, r.b), r.same) << r.a << " " << r.b;
}

TEST(FoldedNames, CaseBitsRebuildTheName) {
  struct Row {
    const char* name;
    int letters;
    std::uint32_t bits;
    common::NameCase kept;
  } rows[] = {
      {"F00001.PRG", 4, 0xF, common::NameCase::kOne},   {"game.prg", 7, 0, common::NameCase::kOne},
      {"Mega Demo", 8, 0x11, common::NameCase::kMixed}, {"1234", 0, 0, common::NameCase::kNoLetters},
      {"\x8e-x", 1, 0, common::NameCase::kOne},  // CP437 letters are no letters here
  };
  for (const Row& r : rows) {
    EXPECT_EQ(common::LetterCount(r.name), r.letters) << r.name;
    EXPECT_EQ(common::CaseBits(r.name), r.bits) << r.name;
    EXPECT_EQ(common::CaseOf(r.name), r.kept) << r.name;
    EXPECT_EQ(common::WithCase(common::UpCase(std::string_view(r.name)), r.bits), r.name) << r.name;
  }
}

TEST(FoldedNames, MatchesAreEveryCaseAddedInByteOrder) {
  const std::string long_name = "Some Rather Long Name Of Many Letters.prg";  // 34 letters: kept as text
  common::FoldedNames names;
  for (std::string_view n : {"abc", "ABC", "Abc", "F00001.PRG", "readme", "1", "2.PRG"}) names.Add(n);
  names.Add(long_name);
  struct Row {
    std::string name;
    std::vector<std::string> matches;
    bool holds;
  } rows[] = {
      {"aBC", {"ABC", "Abc", "abc"}, false},
      {"Abc", {"ABC", "Abc", "abc"}, true},
      {"f00001.prg", {"F00001.PRG"}, false},
      {"README", {"readme"}, false},
      {"2.prg", {"2.PRG"}, false},
      {"1", {}, false},  // without letters a name only equals itself
      {"missing", {}, false},
      {common::UpCase(long_name), {long_name}, false},
      {long_name, {long_name}, true},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(names.Matches(r.name), r.matches) << r.name;
    EXPECT_EQ(names.Holds(r.name), r.holds) << r.name;
  }
}

TEST(FoldedNames, GrowsAsNamesAreAddedPastWhatWasReserved) {
  common::FoldedNames names;
  names.Reserve(10, 10);
  for (int i = 0; i < 20000; ++i) names.Add((i % 2 ? "F" : "Mix") + std::to_string(i));
  for (int i = 0; i < 20000; i += 997) {
    std::string n = (i % 2 ? "F" : "Mix") + std::to_string(i);
    EXPECT_EQ(names.Matches(common::UpCase(n)), std::vector<std::string>{n}) << n;
    EXPECT_TRUE(names.Holds(n)) << n;
  }
}

TEST(DosFs, NamesCreatedInARunAreFoundInAnyCase) {
  TempDir tmp;
  c64test::WriteBytes(tmp / "Old.Prg", "old");
  DosFs fs(tmp.Path());
  common::InFile in;
  ASSERT_TRUE(in.Open(fs, "OLD.PRG"));  // a miss as written: the names are read
  in.Close();
  common::OutFile out;
  ASSERT_TRUE(out.Create(fs, "GAMES_1.D64"));
  out.Write("new", 3);
  out.Close();
  for (const char* dos : {"games_1.d64", "Games_1.D64"}) {
    ASSERT_TRUE(in.Open(fs, dos, common::Reach::kInsideItsDirectory)) << dos;
    char buf[4];
    EXPECT_EQ(in.Read(buf, sizeof buf), 3u);
    in.Close();
  }
  ASSERT_TRUE(out.Create(fs, "games_1.d64"));  // replaces the file made before
  out.Close();
  EXPECT_FALSE(c64test::Exists(tmp / "games_1.d64"));
  EXPECT_EQ(c64test::ReadBytes(tmp / "GAMES_1.D64"), "");
}

// A name the program made up is never written through what stands there:
// the name ends as a file of its own, and what the link led to keeps its bytes.
TEST(OutFile, ADerivedNameIsNeverWrittenThroughALink) {
  struct Row {
    const char* what;
    const char* existing;  // the name as it stands in the directory
    // 0 none, 1 a symbolic link to notes, 2 a hard link of notes, 3 a plain file, 4 a dangling link,
    // 5 a symbolic link to a device, 6 one to a pipe with a reader waiting
    int kind;
  } rows[] = {
      {"nothing there", nullptr, 0},
      {"a symbolic link", "GAMES_1.D64", 1},
      {"a hard link", "GAMES_1.D64", 2},
      {"a link in another case", "games_1.d64", 1},
      {"a plain file", "GAMES_1.D64", 3},
      {"a dangling link", "GAMES_1.D64", 4},
      {"a link to a device", "GAMES_1.D64", 5},
      {"a link to a pipe", "GAMES_1.D64", 6},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    TempDir tmp;
    c64test::WriteBytes(tmp / "notes.txt", "USER NOTES");
    std::string name = r.existing ? r.existing : "GAMES_1.D64";
    std::string at = tmp / name;
    int made = 0;
    int reader = -1;  // of the pipe: a write through the link would be waiting in it
    switch (r.kind) {
      case 1: made = ::symlink("notes.txt", at.c_str()); break;
      case 2: made = ::link((tmp / "notes.txt").c_str(), at.c_str()); break;
      case 3: c64test::WriteBytes(at, "old image"); break;
      case 4: made = ::symlink("nowhere", at.c_str()); break;
      case 5: made = ::symlink("/dev/null", at.c_str()); break;
      case 6:
        made = ::mkfifo((tmp / "pipe").c_str(), 0666) | ::symlink("pipe", at.c_str());
        reader = ::open((tmp / "pipe").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        break;
    }
    ASSERT_EQ(made, 0);
    DosFs fs(tmp.Path());
    common::InFile probe;
    EXPECT_FALSE(probe.Open(fs, "MISSING"));  // the directory's names are read
    common::OutFile out;
    ASSERT_TRUE(out.CreateDerived(fs, "GAMES_1.D64"));
    out.Write("new", 3);
    out.Close();
    struct stat st;
    ASSERT_EQ(::lstat(at.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode) && st.st_nlink == 1);
    EXPECT_EQ(c64test::ReadBytes(at), "new");
    EXPECT_EQ(c64test::ReadBytes(tmp / "notes.txt"), "USER NOTES");
    EXPECT_FALSE(c64test::Exists(tmp / "nowhere"));
    ASSERT_TRUE(probe.Open(fs, "games_1.D64", common::Reach::kInsideItsDirectory));  // found in any case
    probe.Close();
    if (r.kind == 5) {
      ASSERT_EQ(::stat("/dev/null", &st), 0);
      EXPECT_TRUE(S_ISCHR(st.st_mode));
    }
    if (reader >= 0) {
      char byte;
      EXPECT_EQ(::read(reader, &byte, 1), 0);  // nothing came, and the writer is gone
      ::close(reader);
      ASSERT_EQ(::lstat((tmp / "pipe").c_str(), &st), 0);
      EXPECT_TRUE(S_ISFIFO(st.st_mode));
    }
  }
}

// What the directory `elsewhere` of a test holds: each name and its bytes.
std::string Held(const std::string& dir) {
  std::vector<std::string> names;
  for (auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  std::string r;
  for (auto& n : names) r += n + "=" + c64test::ReadBytes(dir + "/" + n) + "\n";
  return r;
}

TEST(DosFs, AnOwnDirectoryIsNeverALink) {
  // Made or taken as it is; a link at its name, whatever it leads to, or a
  // file is refused, and nothing is created in it or through it afterwards.
  struct Row {
    const char* what;
    const char* link;    // a symbolic link at this name, to `target`
    const char* target;  // nullptr: a plain file at `link`
    DosFs::OwnDir got;
  } rows[] = {
      {"missing", nullptr, "", DosFs::OwnDir::kMade},
      {"a directory of its own", nullptr, "", DosFs::OwnDir::kTaken},
      {"a link to a directory", "G", "elsewhere", DosFs::OwnDir::kRefused},
      {"a link whose name differs in case", "g", "elsewhere", DosFs::OwnDir::kRefused},
      {"a link to the directory holding it", "G", ".", DosFs::OwnDir::kRefused},
      {"a dangling link", "G", "nowhere", DosFs::OwnDir::kRefused},
      {"a plain file", "G", nullptr, DosFs::OwnDir::kRefused},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    TempDir tmp;
    c64test::MakeDir(tmp / "elsewhere");
    c64test::WriteBytes(tmp / "elsewhere/G.LST", "USER LIST");
    if (r.got == DosFs::OwnDir::kTaken) c64test::MakeDir(tmp / "G");
    if (r.link && r.target) {
      ASSERT_EQ(::symlink(r.target, (tmp / r.link).c_str()), 0);
    } else if (r.link) {
      c64test::WriteBytes(tmp / r.link, "a file");
    }
    DosFs fs(tmp.Path());
    EXPECT_EQ(fs.MakeOwnDir("G"), r.got);
    common::OutFile out;
    bool refused = r.got == DosFs::OwnDir::kRefused;
    EXPECT_EQ(common::IdOf(fs, "G\\G.LST").has_value(), false);
    EXPECT_EQ(out.CreateDerived(fs, "G\\G.LST"), !refused);
    if (out.IsOpen()) out.Close();
    EXPECT_EQ(Held(tmp / "elsewhere"), "G.LST=USER LIST\n");
    EXPECT_FALSE(c64test::Exists(tmp / "nowhere"));
    struct stat st;
    if (r.link && r.target) {
      EXPECT_TRUE(::lstat((tmp / r.link).c_str(), &st) == 0 && S_ISLNK(st.st_mode));
    }
    if (!refused) {
      EXPECT_EQ(c64test::ReadBytes(tmp / "G/G.LST"), "");
    }
  }
}

TEST(DosFs, AnOwnDirectoryKeepsItsFilesWhenALinkTakesItsName) {
  // The directory as MakeOwnDir opened it: renamed away and a link put at
  // its name, its files are still created, replaced and identified in it.
  TempDir tmp;
  c64test::MakeDir(tmp / "elsewhere");
  c64test::WriteBytes(tmp / "notes.txt", "USER NOTES");
  DosFs fs(tmp.Path());
  ASSERT_EQ(fs.MakeOwnDir("G"), DosFs::OwnDir::kMade);
  ASSERT_EQ(::rename((tmp / "G").c_str(), (tmp / "moved").c_str()), 0);
  ASSERT_EQ(::symlink("elsewhere", (tmp / "G").c_str()), 0);
  ASSERT_EQ(::symlink("../notes.txt", (tmp / "moved/B").c_str()), 0);
  for (const char* name : {"G\\A", "G\\B"}) {
    common::OutFile out;
    ASSERT_TRUE(out.CreateDerived(fs, name));
    out.Write("new", 3);
    out.Close();
  }
  EXPECT_EQ(Held(tmp / "moved"), "A=new\nB=new\n");
  EXPECT_EQ(Held(tmp / "elsewhere"), "");
  EXPECT_EQ(c64test::ReadBytes(tmp / "notes.txt"), "USER NOTES");
  struct stat st;
  ASSERT_EQ(::stat((tmp / "moved/A").c_str(), &st), 0);
  std::optional<common::FileId> id = common::IdOf(fs, "G\\A");
  ASSERT_TRUE(id.has_value());
  EXPECT_EQ(*id, (common::FileId{st.st_dev, st.st_ino}));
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

// A name of few letters has its spellings looked up one by one, one of
// more letters is looked for in the directory's names: the same one wins.
TEST(DosFs, TheFirstSpellingInByteOrderWinsHoweverItIsFound) {
  TempDir tmp;
  for (const char* n : {"x_1.d64", "X_1.d64", "games_1.d64", "GAMES_1.d64", "Games_1.dat"})
    c64test::WriteBytes(tmp / n, n);
  const std::pair<const char*, const char*> rows[] = {
      {"x_1.D64", "X_1.d64"},          // X_1.D64 is missing; X_1.d64 < x_1.d64
      {"Games_1.D64", "GAMES_1.d64"},  // GAMES_1.d64 < games_1.d64
      {"GAMES_1.DAT", "Games_1.dat"},
      {"Y_1.D64", "Y_1.D64"},  // none: the name as written
  };
  for (bool names_read_first : {false, true}) {
    DosFs fs(tmp.Path());
    if (names_read_first) fs.HostPath("missing-name-of-many-letters");
    for (auto [dos, host] : rows) EXPECT_EQ(fs.HostPath(dos), tmp / host) << dos << names_read_first;
  }
}

TEST(DosFs, CreateReplacesAFileThatDiffersOnlyInCase) {
  TempDir tmp;
  c64test::WriteBytes(tmp / "games_1.d64", "old");
  DosFs fs(tmp.Path());
  common::OutFile f;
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
  common::InFile f;
  ASSERT_TRUE(f.Open(fs, "RO"));
  EXPECT_EQ(f.Size(), 4);
  char buf[8];
  EXPECT_EQ(f.Read(buf, sizeof buf), 4u);
  f.Close();
  EXPECT_FALSE(f.Open(fs, "dir"));
  EXPECT_FALSE(f.Open(fs, "missing"));
}

// A file opened inside its directory may be a link that ends there, never
// one that leads out; with openat2 and by resolving alike.
TEST(DosFs, LinksOfAFileInsideItsDirectoryMayNotLeadOut) {
  TempDir tmp;
  c64test::MakeDir(tmp / "d/sub");
  c64test::WriteBytes(tmp / "secret", "s");
  c64test::WriteBytes(tmp / "d/file", "f");
  struct Row {
    std::string target;
    bool opens;
  } rows[] = {
      {"file", true},       {"sub/../file", true},   {"../d/file", true},         {tmp / "d/file", true},
      {"../secret", false}, {tmp / "secret", false}, {"sub/../../secret", false}, {"chain", false},
      {"nothing", false},   {"sub", false},  // a directory opens, but is no file
  };
  ASSERT_EQ(::symlink("../secret", (tmp / "d/chain").c_str()), 0);
  DosFs fs(tmp.Path());
  for (const Row& r : rows) {
    ::unlink((tmp / "d/Link").c_str());
    ASSERT_EQ(::symlink(r.target.c_str(), (tmp / "d/Link").c_str()), 0);
    common::InFile f;
    EXPECT_EQ(f.Open(fs, "D\\LINK", common::Reach::kInsideItsDirectory), r.opens) << r.target;
    int fd = common::OpenInsideByResolving(tmp / "d", "Link", O_RDONLY);
    EXPECT_EQ(fd >= 0, r.opens || r.target == "sub") << r.target;
    if (fd >= 0) ::close(fd);
  }
  common::InFile f;
  EXPECT_TRUE(f.Open(fs, "D\\CHAIN"));  // anywhere: the link is followed
}

TEST(DosFs, WriteToAFullDeviceStopsWith101) {
  DosFs fs("/");
  common::OutFile f;
  ASSERT_TRUE(f.Create(fs, "\\dev\\full"));
  EXPECT_FALSE(f.TryWrite("x", 1));
  try {
    f.Write("x", 1);
    FAIL();
  } catch (const common::RuntimeError& e) {
    EXPECT_EQ(e.code, 101);
  }
}

TEST(OutFile, GatheredPiecesReachTheFileInOrderPastOneCallsWorth) {
  // More pieces than one writev takes, empty ones among them.
  std::string expected;
  std::vector<std::string> texts;
  for (int i = 0; i < 2500; ++i) texts.emplace_back(static_cast<std::size_t>(i % 7), static_cast<char>('a' + i % 26));
  std::vector<common::OutFile::Piece> pieces;
  for (const std::string& t : texts) {
    pieces.push_back({t.data(), t.size()});
    expected += t;
  }
  TempDir tmp;
  DosFs fs(tmp.Path());
  common::OutFile f;
  ASSERT_TRUE(f.Create(fs, "G"));
  f.WriteGathered(pieces);
  f.WriteGathered({});
  f.Close();
  EXPECT_EQ(c64test::ReadBytes(tmp / "G"), expected);
}

TEST(InFile, TestedReadTellsTheEndFromAFailure) {
  TempDir tmp;
  c64test::WriteBytes(tmp / "f", "data");
  DosFs fs(tmp.Path());
  common::InFile f;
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
  } catch (const common::RuntimeError& e) {
    EXPECT_EQ(e.code, common::kErrDeviceFailure);
  }
}

TEST(TextIn, EndsAtCtrlZButAFieldMayReadPastIt) {
  TempDir tmp;
  c64test::WriteBytes(tmp / "t", std::string("a\x1a"
                                             "b",
                                             3));
  DosFs fs(tmp.Path());
  common::TextIn t;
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
  c64test::ScriptConsole con("x");
  con.Write("abc");
  common::CursorPos p = con.Where();
  EXPECT_EQ(p.x, 4);
  con.EndLine();
  con.Write("question");
  con.GotoXY(1, con.Where().y);
  con.GotoXY(p.x, p.y);  // a stream cannot go back a row
  EXPECT_EQ(con.Output(), "abc\r\nquestion\r");
  EXPECT_EQ(con.ReadKey(), 'x');
  EXPECT_EQ(con.ReadKey(), common::kKeyEsc);
}

TEST(GuardRun, PrintsTheStopAndGivesItsCode) {
  c64test::ScriptConsole con;
  int rc = common::GuardRun(con, []() -> int { common::RunError(100, common::kAtRead); });
  EXPECT_EQ(rc, 100);
  EXPECT_EQ(con.Output(), "Runtime error 100 at 0000:0010.\r\n");
}

}  // namespace
