#include "fennik/fennik.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/cp437.h"
#include "common/dosnames.h"
#include "tests/fennik/lha_fixture.h"
#include "tests/script_console.h"
#include "tests/testutil.h"

namespace {

using c64test::Exists;
using c64test::MakeDir;
using c64test::ReadBytes;
using c64test::TempDir;
using c64test::WriteBytes;
using fixture::Level1Member;
using fixture::Level2Member;
using fixture::Member;
using fixture::MemberSpec;

struct Outcome {
  int status;
  std::string out;
};

Outcome Fennik(const TempDir& dir, const common::Args& args) {
  c64test::ScriptConsole con;
  common::DosFs fs(dir.Path());
  int status = fennik::RunFennik(args, con, fs);
  return {status, con.Output()};
}

std::string Lines(std::initializer_list<std::string_view> lines) {
  std::string r;
  for (std::string_view l : lines) (r += l) += "\r\n";
  return r;
}

const std::string kBanner = Lines({"FENNIK.EXE :", "LHA-Archive mit CBM-Filenamen umbenennen in \"1\" .. \"n\"", ""});

// Every file and directory below `root`, with the size of each file.
std::string Listing(const std::string& root) {
  std::vector<std::string> entries;
  for (auto& e : std::filesystem::recursive_directory_iterator(root)) {
    std::string p = e.path().lexically_relative(root).string();
    if (e.is_symlink())
      p.append(" -> ").append(std::filesystem::read_symlink(e.path()).string());
    else if (e.is_directory())
      p += "/";
    else
      p.append(" ").append(std::to_string(e.file_size()));
    entries.push_back(p);
  }
  std::sort(entries.begin(), entries.end());
  std::string r;
  for (auto& e : entries) (r += e) += "\n";
  return r;
}

// Equal bytes, or where they first differ.
::testing::AssertionResult SameBytes(const std::string& got, const std::string& want) {
  if (got == want) return ::testing::AssertionSuccess();
  std::size_t i = 0;
  while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
  return ::testing::AssertionFailure() << "sizes " << got.size() << " and " << want.size()
                                       << ", first difference at offset " << i;
}

std::string Number(std::size_t k) { return std::to_string(k); }

std::string Filler(std::size_t n) { return std::string(n, 'U'); }  // never a level byte of 0

TEST(FennikRun, SuccessfulRunPrintsItsLinesInOrder) {
  TempDir d;
  MakeDir(d / "dl");
  std::string a = c64test::PatternBytes(300, 1), b = c64test::PatternBytes(70, 2);
  WriteBytes(d / "dl/GAMES.LZH", Member("GAME", a) + Member("MEGA DEMO", b));
  Outcome r = Fennik(d, {"dl\\GAMES.LZH"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kBanner + Lines({CP437_OE_UPPER "ffne Quellarchiv \"dl\\GAMES.LZH\"",
                                    "Erzeuge Verzeichnis \"GAMES\"", "Erzeuge Ziellarchiv \"GAMES\\GAMES.LZH\"",
                                    "Erzeuge Dateinamen-Liste \"GAMES\\GAMES.lst\"", "\"GAME\"", "\"MEGA DEMO\"", ""}));
  EXPECT_TRUE(SameBytes(ReadBytes(d / "GAMES/GAMES.LZH"), Member("1", a) + Member("2", b)));
  // The list line of GAME: 22 47 41 4D 45 22 2C 22 31 22 0D 0A.
  EXPECT_EQ(ReadBytes(d / "GAMES/GAMES.lst"), "\"GAME\",\"1\"\r\n\"MEGA DEMO\",\"2\"\r\n");
}

TEST(FennikRun, RefusalsTouchNothingTheyShouldNot) {
  const std::string archive = Member("GAME", "data");
  const std::string opened = CP437_OE_UPPER "ffne Quellarchiv \"dl\\GAMES.LZH\"";
  struct Row {
    const char* what;
    std::function<void(const TempDir&)> setup;
    common::Args args;
    std::string lines;  // after the banner
    int status;
    std::string after;  // the directory's listing after the run
  } rows[] = {
      {"no argument",
       nullptr,
       {},
       Lines({"Aufruf:  FENNIK <Quellarchiv> !!", "abgebrochen !", ""}),
       2,
       "dl/\ndl/GAMES.LZH 32\n"},
      {"two arguments",
       nullptr,
       {"dl\\GAMES.LZH", "x"},
       Lines({"Aufruf:  FENNIK <Quellarchiv> !!", "abgebrochen !", ""}),
       2,
       "dl/\ndl/GAMES.LZH 32\n"},
      {"a missing archive makes no directory",
       nullptr,
       {"dl\\NONE.LZH"},
       Lines({"Quellarchiv \"dl\\NONE.LZH\" konnte nicht ge" CP437_OE "ffnet werden !", "abgebrochen !", ""}),
       1,
       "dl/\ndl/GAMES.LZH 32\n"},
      {"an archive that cannot be read (a directory)",
       [](const TempDir& d) { MakeDir(d / "dl/DIR.LZH"); },
       {"dl\\DIR.LZH"},
       Lines({"Quellarchiv \"dl\\DIR.LZH\" konnte nicht ge" CP437_OE "ffnet werden !", "abgebrochen !", ""}),
       1,
       "dl/\ndl/DIR.LZH/\ndl/GAMES.LZH 32\n"},
      {"a directory that cannot be made and does not exist",
       [](const TempDir& d) { WriteBytes(d / "GAMES", "a file"); },
       {"dl\\GAMES.LZH"},
       Lines({opened, "Zielarchiv \"GAMES\\GAMES.LZH\" konnte nicht erzeugt werden !", "abgebrochen !", ""}),
       1,
       "GAMES 6\ndl/\ndl/GAMES.LZH 32\n"},
      {"a link at the directory's name, here to the archive's own directory",
       [](const TempDir& d) { ASSERT_EQ(::symlink("dl", (d / "GAMES").c_str()), 0); },
       {"dl\\GAMES.LZH"},
       Lines({opened, "Zielarchiv \"GAMES\\GAMES.LZH\" konnte nicht erzeugt werden !", "abgebrochen !", ""}),
       1,
       "GAMES -> dl\ndl/\ndl/GAMES.LZH 32\n"},
      {"a target that cannot be created",
       [](const TempDir& d) { MakeDir(d / "GAMES/GAMES.LZH"); },
       {"dl\\GAMES.LZH"},
       Lines({opened, "Zielarchiv \"GAMES\\GAMES.LZH\" konnte nicht erzeugt werden !", "abgebrochen !", ""}),
       1,
       "GAMES/\nGAMES/GAMES.LZH/\ndl/\ndl/GAMES.LZH 32\n"},
      {"a list that cannot be created leaves the empty target",
       [](const TempDir& d) { MakeDir(d / "GAMES/GAMES.lst"); },
       {"dl\\GAMES.LZH"},
       Lines({opened, "Erzeuge Ziellarchiv \"GAMES\\GAMES.LZH\"",
              "Dateinamen-Liste \"GAMES\\GAMES.lst\" konnte nicht erzeugt werden !", "abgebrochen !", ""}),
       1,
       "GAMES/\nGAMES/GAMES.LZH 0\nGAMES/GAMES.lst/\ndl/\ndl/GAMES.LZH 32\n"},
      {"the target would be the source itself",
       [](const TempDir& d) {
         MakeDir(d / "GAMES");
         WriteBytes(d / "GAMES/GAMES.LZH", Member("GAME", "data"));
       },
       {"GAMES\\GAMES.LZH"},
       Lines({CP437_OE_UPPER "ffne Quellarchiv \"GAMES\\GAMES.LZH\"",
              "Zielarchiv \"GAMES\\GAMES.LZH\" und Quellarchiv sind dieselbe Datei !", "abgebrochen !", ""}),
       1,
       "GAMES/\nGAMES/GAMES.LZH 32\ndl/\ndl/GAMES.LZH 32\n"},
      {"the same, named in other letter case",
       [](const TempDir& d) {
         MakeDir(d / "GAMES");
         WriteBytes(d / "GAMES/GAMES.LZH", Member("GAME", "data"));
       },
       {"games\\games.lzh"},
       Lines({CP437_OE_UPPER "ffne Quellarchiv \"games\\games.lzh\"",
              "Zielarchiv \"games\\games.lzh\" und Quellarchiv sind dieselbe Datei !", "abgebrochen !", ""}),
       1,
       "GAMES/\nGAMES/GAMES.LZH 32\ndl/\ndl/GAMES.LZH 32\n"},
      {"the target would be the source through a link",
       [](const TempDir& d) {
         MakeDir(d / "GAMES");
         ASSERT_EQ(::symlink("../dl/GAMES.LZH", (d / "GAMES/GAMES.LZH").c_str()), 0);
       },
       {"dl\\GAMES.LZH"},
       Lines({opened, "Zielarchiv \"GAMES\\GAMES.LZH\" und Quellarchiv sind dieselbe Datei !", "abgebrochen !", ""}),
       1,
       "GAMES/\nGAMES/GAMES.LZH -> ../dl/GAMES.LZH\ndl/\ndl/GAMES.LZH 32\n"},
      {"a file-name part that begins with a dot",
       [](const TempDir& d) { WriteBytes(d / "dl/.lzh", Member("GAME", "data")); },
       {"dl\\.lzh"},
       Lines({CP437_OE_UPPER "ffne Quellarchiv \"dl\\.lzh\"",
              "Quellarchiv \"dl\\.lzh\" ergibt keinen Verzeichnisnamen !", "abgebrochen !", ""}),
       1,
       "dl/\ndl/.lzh 32\ndl/GAMES.LZH 32\n"},
      {"an archive named like its list",
       [](const TempDir& d) { WriteBytes(d / "dl/GAMES.lst", Member("GAME", "data")); },
       {"dl\\GAMES.lst"},
       Lines({CP437_OE_UPPER "ffne Quellarchiv \"dl\\GAMES.lst\"", "Erzeuge Verzeichnis \"GAMES\"",
              "Erzeuge Ziellarchiv \"GAMES\\GAMES.lst\"",
              "Dateinamen-Liste \"GAMES\\GAMES.lst\" und Zielarchiv sind dieselbe Datei !", "abgebrochen !", ""}),
       1,
       "GAMES/\nGAMES/GAMES.lst 0\ndl/\ndl/GAMES.LZH 32\ndl/GAMES.lst 32\n"},
  };
  for (const Row& r : rows) {
    TempDir d;
    MakeDir(d / "dl");
    WriteBytes(d / "dl/GAMES.LZH", archive);
    if (r.setup) r.setup(d);
    Outcome o = Fennik(d, r.args);
    EXPECT_EQ(o.status, r.status) << r.what;
    EXPECT_EQ(o.out, kBanner + r.lines) << r.what;
    EXPECT_EQ(Listing(d.Path()), r.after) << r.what;
  }
}

TEST(FennikRun, DirectoryIsNamedAfterTheFileNamePart) {
  const std::string archive = Member("GAME", "data");
  struct Row {
    std::string arg;
    bool dir_exists;
    std::string dir, target, list;  // as printed; the host files use "/"
  } rows[] = {
      {"C:DL\\GAMES.LZH", false, "GAMES", "GAMES\\GAMES.LZH", "GAMES\\GAMES.lst"},
      {"dl/A.B.LZH", false, "A", "A\\A.B.LZH", "A\\A.lst"},
      {"dl/GAMES", false, "GAMES", "GAMES\\GAMES", "GAMES\\GAMES.lst"},
      {"dl\\GAMES.LZH", true, "GAMES", "GAMES\\GAMES.LZH", "GAMES\\GAMES.lst"},
  };
  for (const Row& r : rows) {
    TempDir d;
    std::string file = r.arg.substr(r.arg.find_last_of("\\/") + 1);
    MakeDir(d / "dl");
    WriteBytes(d / ("dl/" + file), archive);
    auto host = [](std::string p) {
      std::replace(p.begin(), p.end(), '\\', '/');
      return p;
    };
    if (r.dir_exists) {
      MakeDir(d / r.dir);
      WriteBytes(d / host(r.target), "an old copy");
      WriteBytes(d / host(r.list), "an old list");
    }
    Outcome o = Fennik(d, {r.arg});
    std::string made = r.dir_exists ? "" : Lines({"Erzeuge Verzeichnis \"" + r.dir + "\""});
    EXPECT_EQ(o.status, 0) << r.arg;
    EXPECT_EQ(o.out, kBanner + Lines({CP437_OE_UPPER "ffne Quellarchiv \"" + r.arg + "\""}) + made +
                         Lines({"Erzeuge Ziellarchiv \"" + r.target + "\"",
                                "Erzeuge Dateinamen-Liste \"" + r.list + "\"", "\"GAME\"", ""}))
        << r.arg;
    EXPECT_EQ(ReadBytes(d / host(r.target)), Member("1", "data")) << r.arg;
    EXPECT_EQ(ReadBytes(d / host(r.list)), "\"GAME\",\"1\"\r\n") << r.arg;
  }
}

// One archive, what the target and the list must hold afterwards.
struct StreamCase {
  std::string what, source, target, list;
  std::string lines = {};  // the member lines, when they are checked
};

void CheckStream(const StreamCase& c) {
  TempDir d;
  MakeDir(d / "dl");
  WriteBytes(d / "dl/X.LZH", c.source);
  Outcome o = Fennik(d, {"dl\\X.LZH"});
  EXPECT_EQ(o.status, 0) << c.what;
  EXPECT_EQ(o.out.find("abgebrochen"), std::string::npos) << c.what;
  EXPECT_TRUE(SameBytes(ReadBytes(d / "X/X.LZH"), c.target)) << c.what;
  EXPECT_EQ(ReadBytes(d / "X/X.lst"), c.list) << c.what;
  if (!c.lines.empty()) {
    std::size_t from = o.out.find("X\\X.lst\"\r\n");
    ASSERT_NE(from, std::string::npos) << c.what;
    EXPECT_EQ(o.out.substr(from + 10), c.lines + "\r\n") << c.what;
  }
}

std::string ListLine(std::string_view name, std::size_t k) {
  std::string r = "\"";
  r.append(name.substr(0, 80)).append("\",\"").append(Number(k)).append("\"\r\n");
  return r;
}

TEST(FennikRun, StreamCopiesEverythingButRecognisedNames) {
  std::vector<StreamCase> cases;
  cases.push_back({"an empty archive", "", "", ""});

  StreamCase twelve{"twelve members are numbered in archive order", "", "", ""};
  for (std::size_t k = 1; k <= 12; ++k) {
    std::string data = c64test::PatternBytes(k * 37, static_cast<unsigned>(k));
    std::string name = std::string("PART ") + Number(k);
    twelve.source += Member(name, data);
    twelve.target += Member(Number(k), data);
    twelve.list += ListLine(name, k);
  }
  cases.push_back(twelve);

  std::string data = Filler(100);
  std::string others = Member({"LEVEL1", data, "-lh5-", 1}) + Member({"PM2", data, "-pm2-"}) +
                       Member({"EXT", data, "-lh5-", 0, 3}) + Member({"DIR", "", "-lhd-"});
  cases.push_back({"unrecognised headers keep their names and get no number",
                   Member("A", data) + others + Member("B", data), Member("1", data) + others + Member("2", data),
                   ListLine("A", 1) + ListLine("B", 2)});

  std::string inner = Member("INNER", "abc") + Member("INNER2", "");
  cases.push_back({"a stored member that is itself an archive stays whole",
                   Member("OUTER.LZH", inner) + Member("AFTER", "z"), Member("1", inner) + Member("2", "z"),
                   ListLine("OUTER.LZH", 1) + ListLine("AFTER", 2)});

  // A member that is not renamed is copied whole: a header inside is data.
  std::string kept = Level1Member("INNER.LZH", inner, {"\x01INNER.LZH"}, "-pm2-") +
                     Level2Member({"INNER.LZH", inner, "-pm2-"}) + Level2Member({"INNER.LZH", inner, "-pm2-", false}) +
                     Member({"INNER.LZH", inner, "-pm2-"}) + Member({"INNER.LZH", inner, "-lh0-", 0, 12});
  cases.push_back({"members of other methods or with extended areas stay whole, archives in them too",
                   Member("A", data) + kept + Member("B", data), Member("1", data) + kept + Member("2", data),
                   ListLine("A", 1) + ListLine("B", 2)});

  // Levels 1 and 2 and -lh6-/-lh7- are numbered with the rest; an archive
  // stored in them stays whole.
  using fixture::Level2Spec;
  std::string text = c64test::PatternBytes(500, 7);
  cases.push_back({"members of levels 1 and 2 are numbered in archive order, archives in them stay whole",
                   Member("A", data) + Level1Member("JLHA L1", text, {}, "-lh5-", 0, true) +
                       Level1Member("DOS L1", inner,
                                    {"\x01"
                                     "DOS LEVEL 1"},
                                    "-lh0-") +
                       Level2Member({"JLHA L2", text, "-lh7-"}) + Level2Member({"NO CRC", inner, "-lh0-", false}) +
                       Member({"SIX", data, "-lh6-"}),
                   Member("1", data) + Level1Member("2", text, {}, "-lh5-", 0, true) +
                       Level1Member("3", inner,
                                    {"\x01"
                                     "3"},
                                    "-lh0-") +
                       Level2Member({"4", text, "-lh7-"}) + Level2Member({"5", inner, "-lh0-", false}) +
                       Member({"6", data, "-lh6-"}),
                   ListLine("A", 1) + ListLine("JLHA L1", 2) + ListLine("DOS LEVEL 1", 3) + ListLine("JLHA L2", 4) +
                       ListLine("NO CRC", 5) + ListLine("SIX", 6),
                   "\"A\"\r\n\"JLHA L1\"\r\n\"DOS LEVEL 1\"\r\n\"JLHA L2\"\r\n\"NO CRC\"\r\n\"SIX\"\r\n"});
  std::string in_dir = Level2Member(Level2Spec{"SCROLLER", inner, "-lh5-", true, 0, {}, 0, "DEMOS\xFFNEW"}) +
                       Level1Member("INTRO", inner,
                                    {"\x02"
                                     "DEMOS\xFF"},
                                    "-lh5-", 0, true) +
                       Level2Member(Level2Spec{"MAC", inner, "-lh5-", true, 0, {}, 0, {}, 'm'}) +
                       Level1Member("BAD CRC", inner, {}, "-lh5-", 0, true, 'U', 1);
  cases.push_back({"members in a directory or from a Macintosh stay whole and are named; a wrong CRC stays whole",
                   in_dir + Member("B", data), in_dir + Member("1", data), ListLine("B", 1),
                   "\"DEMOS\\NEW\\SCROLLER\" liegt in einem Verzeichnis und bleibt unver" CP437_AE "ndert !\r\n"
                   "\"DEMOS\\INTRO\" liegt in einem Verzeichnis und bleibt unver" CP437_AE "ndert !\r\n"
                   "\"MAC\" kommt von einem Macintosh und bleibt unver" CP437_AE "ndert !\r\n\"B\"\r\n"});

  // A level-2 header runs past the look-ahead into the next block: kept
  // whole, or rebuilt from both blocks.
  std::string comment(600, 'c');
  std::string long_header = Level2Member({"INNER.LZH", inner, "-pm2-", true, 0, comment});
  for (std::size_t before : {700, 300, 100, 27, 1}) {
    std::string first = Filler(fennik::BUFSIZE - before - 29);
    cases.push_back({"a level-2 header that starts " + Number(before) + " bytes before a block's end stays whole",
                     Member("FIRST", first) + long_header + Member("LAST", "z"),
                     Member("1", first) + long_header + Member("2", "z"), ListLine("FIRST", 1) + ListLine("LAST", 2)});
    cases.push_back({"a level-2 header that starts " + Number(before) + " bytes before a block's end is renamed",
                     Member("FIRST", first) + Level2Member({"INNER.LZH", inner, "-lh0-", true, 0, comment}) +
                         Level1Member("L1", text, {"\x3F" + comment}, "-lh5-", 0, true) + Member("LAST", "z"),
                     Member("1", first) + Level2Member({"2", inner, "-lh0-", true, 0, comment}) +
                         Level1Member("3", text, {"\x3F" + comment}, "-lh5-", 0, true) + Member("4", "z"),
                     ListLine("FIRST", 1) + ListLine("INNER.LZH", 2) + ListLine("L1", 3) + ListLine("LAST", 4)});
  }

  cases.push_back({"a wrong header checksum comes out right", Member({"GAME", data, "-lh5-", 0, 0, 9}),
                   Member({"1", data, "-lh5-"}), ListLine("GAME", 1)});

  std::string cut = Member("CUTOFF", data);
  for (std::size_t len : {20, 22, 27, 29}) {
    cases.push_back({std::string("a header cut off after ") + Number(len) + " bytes is copied as it is",
                     Member("GAME", data) + cut.substr(0, len), Member("1", data) + cut.substr(0, len),
                     ListLine("GAME", 1)});
  }

  std::string tail = std::string("xy") + Member("INSIDE", "");
  cases.push_back({"data that run past the end are copied untested", Member({"GAME", tail, "-lh5-", 0, 0, 0, 1000}),
                   Member({"1", tail, "-lh5-", 0, 0, 0, 1000}), ListLine("GAME", 1)});

  std::string noise = c64test::PatternBytes(3 * fennik::BUFSIZE + 77, 5);
  cases.push_back({"random bytes pass unchanged", noise, noise, ""});

  for (const StreamCase& c : cases) CheckStream(c);
}

TEST(FennikRun, HeadersAcrossBlockEndsAreRenamedWhole) {
  // Three members; the second starts at `start`, so that each of its bytes
  // in turn is the first of the next block. The first member's data end
  // there too, and the third's header follows the second's data.
  static const std::string long_name(233, 'L');
  std::size_t name_lengths[] = {0, 4, 80, 105, 106, 233};
  for (std::size_t block_end : {std::size_t{4096}, fennik::BUFSIZE}) {
    for (std::size_t n : name_lengths) {
      std::string_view name(long_name.data(), n);
      std::size_t whole = n + 24;
      std::size_t lowest = block_end - whole - 2, highest = block_end + 1;
      if (block_end == 4096) lowest = 4076, highest = 4096;  // the positions a 4 KiB view would have
      for (std::size_t start = lowest; start <= highest; ++start) {
        std::string first_data = Filler(start - 29);
        std::string data = c64test::PatternBytes(300, static_cast<unsigned>(start));
        StreamCase c{std::string("name length ") + Number(n) + ", second header at " + Number(start),
                     Member("FIRST", first_data) + Member(name, data) + Member("LAST", "end"),
                     Member("1", first_data) + Member("2", data) + Member("3", "end"),
                     ListLine("FIRST", 1) + ListLine(name, 2) + ListLine("LAST", 3)};
        ASSERT_EQ(Member("FIRST", first_data).size(), start);
        CheckStream(c);
        if (HasFailure()) return;
      }
    }
  }
}

TEST(FennikRun, NamesReachConsoleAndListUnchangedAndAtMost80Long) {
  std::vector<std::string> names;
  for (std::size_t n : {0, 80, 81, 105, 106, 233}) names.push_back(std::string(n, 'A' + n % 26));
  names.push_back("HIGHSCORE,S");
  names.push_back("DEMOS\\SCROLLER");
  names.push_back("SAY \"HI\"");
  names.push_back(std::string("NUL\0INSIDE", 10));
  names.push_back("\x1b[2J\a\r\n\x7f\xff");
  std::string source, target, list, lines;
  for (std::size_t k = 1; k <= names.size(); ++k) {
    std::string data = c64test::PatternBytes(k * 11, static_cast<unsigned>(k));
    source += Member(names[k - 1], data);
    target += Member(Number(k), data);
    list += ListLine(names[k - 1], k);
    lines.append("\"").append(names[k - 1].substr(0, 80)).append("\"\r\n");
  }
  TempDir d;
  WriteBytes(d / "N.LZH", source);
  Outcome o = Fennik(d, {"N.LZH"});
  EXPECT_EQ(o.status, 0);
  std::size_t from = o.out.find("N\\N.lst\"\r\n");
  ASSERT_NE(from, std::string::npos);
  EXPECT_EQ(o.out.substr(from + 10), lines + "\r\n");
  EXPECT_TRUE(SameBytes(ReadBytes(d / "N/N.LZH"), target));
  EXPECT_EQ(ReadBytes(d / "N/N.lst"), list);
}

TEST(FennikRun, CounterGoesPast65535) {
  const std::size_t count = 70000;
  std::string source, target, list;
  for (std::size_t k = 1; k <= count; ++k) {
    source += Member("", "");
    target += Member(Number(k), "");
    list += ListLine("", k);
  }
  TempDir d;
  WriteBytes(d / "MANY.LZH", source);
  Outcome o = Fennik(d, {"MANY.LZH"});
  EXPECT_EQ(o.status, 0);
  EXPECT_TRUE(SameBytes(ReadBytes(d / "MANY/MANY.LZH"), target));
  EXPECT_TRUE(SameBytes(ReadBytes(d / "MANY/MANY.lst"), list));
}

// A run whose output `full` meets a full disk: the process may write no byte
// to a regular file. A copy that must get through before its list fails goes
// to a pipe at its name, which the limit spares; `copy` gets what reached it.
Outcome FennikOnAFullDisk(const TempDir& d, const std::string& full, std::string* copy = nullptr) {
  int pipe = -1;
  if (full.ends_with(".lst")) {
    EXPECT_EQ(::mkfifo((d / "GAMES/GAMES.LZH").c_str(), 0666), 0);
    pipe = ::open((d / "GAMES/GAMES.LZH").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    EXPECT_GE(pipe, 0);
  }
  Outcome o;
  {
    c64test::FileSizeLimit none(0);
    o = Fennik(d, {"GAMES.LZH"});
  }
  if (pipe >= 0) {
    char buf[4096];
    for (ssize_t n; (n = ::read(pipe, buf, sizeof buf)) > 0;)
      if (copy) copy->append(buf, static_cast<std::size_t>(n));
    ::close(pipe);
  }
  return o;
}

TEST(FennikRun, FullDiskStopsWithRuntimeError101) {
  struct Row {
    const char* what;
    const char* full;  // the file that goes to a full disk
    std::size_t data;  // bytes of the one member
  } rows[] = {
      {"target, a small archive written at the end", "GAMES/GAMES.LZH", 100},
      {"target, a large archive written while streaming", "GAMES/GAMES.LZH", 3 * fennik::BUFSIZE},
      {"name list", "GAMES/GAMES.lst", 100},
  };
  for (const Row& r : rows) {
    TempDir d;
    std::string data = c64test::PatternBytes(r.data, 3);
    WriteBytes(d / "GAMES.LZH", Member("GAME", data));
    MakeDir(d / "GAMES");
    Outcome o = FennikOnAFullDisk(d, r.full);
    EXPECT_EQ(o.status, 101) << r.what;
    std::string last = o.out.substr(o.out.rfind("\"GAME\"\r\n") + 8);
    EXPECT_TRUE(last.starts_with("Runtime error 101 at ")) << r.what << ": " << last;
    EXPECT_EQ(last.find("abgebrochen"), std::string::npos) << r.what;
  }
  // The target was complete before the list failed.
  TempDir d;
  WriteBytes(d / "GAMES.LZH", Member("GAME", "data"));
  MakeDir(d / "GAMES");
  std::string copy;
  EXPECT_EQ(FennikOnAFullDisk(d, "GAMES/GAMES.lst", &copy).status, 101);
  EXPECT_EQ(copy, Member("1", "data"));
}

}  // namespace
