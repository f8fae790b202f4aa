#include "kestro/kestro.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "d64/image.h"
#include "kestro/draft.h"
#include "kestro/pc64.h"
#include "tests/script_console.h"
#include "tests/testutil.h"

namespace {

using namespace std::string_literals;
using c64test::ReadBytes;
using c64test::TempDir;
using c64test::WriteBytes;

// An image file read back through the d64 reader, as a 1541 would: sectors,
// BAM entries, the directory and a file's chain. The data sector's format
// (a link, then 254 bytes; the last block's link names its last byte) and
// the image's size are stated here once more on purpose, so that the writer
// is not checked by its own code alone; tests/d64 pins the geometry.
class Image {
 public:
  explicit Image(std::string bytes) : b_(std::move(bytes)), img_(b_, static_cast<std::int64_t>(b_.size())) {
    if (b_.size() != 683u * 256) throw std::runtime_error("image has " + std::to_string(b_.size()) + " bytes");
  }
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;

  std::uint8_t At(int t, int s, int off) const { return img_.Sector({t, s})[off]; }
  std::string Sector(int t, int s) const {
    return std::string(reinterpret_cast<const char*>(img_.Sector({t, s})), 256);
  }
  // Free count and the three bitmap bytes of a track's BAM entry.
  std::vector<int> Bam(int t) const {
    const std::uint8_t* e = img_.BamEntry(t);
    return {e[0], e[1], e[2], e[3]};
  }

  struct DirEntry {
    int type, track, sector, blocks;
    std::string name;  // the 16 raw bytes with the 0xA0 fill removed
  };
  std::vector<DirEntry> Directory() const {
    d64::Directory d = img_.ReadDirectory();
    if (d.sectors.end != d64::WalkEnd::kWhole) throw std::runtime_error("bad directory");
    std::vector<DirEntry> r;
    for (const d64::DirEntry& e : d.entries) {
      DirEntry x{e.type, e.start.track, e.start.sector, e.blocks, ""};
      for (int i = 0; i < 16 && e.name[i] != 0xA0; ++i) x.name.push_back(static_cast<char>(e.name[i]));
      r.push_back(x);
    }
    return r;
  }

  // The file's bytes along its block chain, and the blocks it took.
  std::string File(int t, int s, int* blocks = nullptr) const {
    d64::ChainWalker walker(img_);
    d64::Walk w = walker.Follow({t, s});
    if (w.end != d64::WalkEnd::kWhole) throw std::runtime_error("bad chain");
    std::string data;
    for (const d64::Block& b : w.blocks) {
      if (b.track == 18) throw std::runtime_error("a file block on track 18");
      std::string sec = Sector(b.track, b.sector);
      int nt = At(b.track, b.sector, 0), ns = At(b.track, b.sector, 1);
      data += nt != 0 ? sec.substr(2) : sec.substr(2, ns >= 2 ? static_cast<std::size_t>(ns - 1) : 0);
    }
    if (blocks) *blocks = static_cast<int>(w.blocks.size());
    return data;
  }

 private:
  std::string b_;
  d64::Image img_;
};

struct Result {
  int rc;
  std::string out;
  std::string notes;  // what a real run writes to standard error
};

Result RunIn(const TempDir& tmp, std::vector<std::string> args, std::string keys = "") {
  c64test::ScriptConsole con(std::move(keys));
  common::DosFs fs(tmp.Path());
  int rc = kestro::RunKestro(args, con, fs);
  return {rc, con.Output(), con.Notes()};
}

// A directory GAMES with a name list and its data files 1, 2, ...
struct Entry {
  std::string cbm;  // the first quoted part, type included
  std::string data;
};
void MakeCollection(const TempDir& tmp, const std::vector<Entry>& entries, const std::string& dir = "GAMES") {
  c64test::MakeDir(tmp / dir);
  std::string list;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    std::string n = std::to_string(i + 1);
    WriteBytes(tmp / (dir + "/" + n), entries[i].data);
    list += "\"" + entries[i].cbm + "\",\"" + n + "\"\r\n";
  }
  WriteBytes(tmp / (dir + "/" + dir + ".LST"), list);
}

Image ImageAt(const TempDir& tmp, const std::string& name) { return Image(ReadBytes(tmp / name)); }

const std::string kBanner =
    "KESTRO.EXE :\r\nDOS-Files entsprechend Namensliste mit CBM-Namen\r\nin virtuelles .D64-Diskfile schreiben\r\n\r\n";

TEST(Run, WithoutAListLeavesOneEmptyFormattedImage) {
  TempDir tmp;
  Result r = RunIn(tmp, {"foo"});
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.out, kBanner + "Namensliste \"FOO\\FOO.LST\" konnte nicht ge\x94"
                             "ffnet werden !\r\n"
                             "Namensliste \"FOO.LST\" konnte nicht ge\x94"
                             "ffnet werden !\r\n"
                             "Erzeuge Diskfile \"FOO_1.D64\"\r\n");
  std::string img = ReadBytes(tmp / "FOO_1.D64");
  ASSERT_EQ(img.size(), 683u * 256);
  // The BAM sector byte by byte.
  std::string bam(256, '\0');
  bam[0] = 18, bam[1] = 1, bam[2] = 0x41;
  for (int t = 1; t <= 35; ++t) {
    const char* e = t <= 17   ? "\x15\xFF\xFF\x1F"
                    : t == 18 ? "\x11\xFC\xFF\x07"
                    : t <= 24 ? "\x13\xFF\xFF\x07"
                    : t <= 30 ? "\x12\xFF\xFF\x03"
                              : "\x11\xFF\xFF\x01";
    bam.replace(4 * t, 4, e, 4);
  }
  bam.replace(0x90, 27, std::string(27, '\xA0'));
  bam.replace(0x90, 3, "FOO");
  bam.replace(0xA2, 2, "FO");
  bam.replace(0xA5, 2, "2A");
  EXPECT_EQ(img.substr(91392, 256), bam);
  // 18/1 holds 00 FF and zeros; every other byte of the image is 0.
  EXPECT_EQ(img.substr(91392 + 256, 256), std::string("\x00\xFF", 2) + std::string(254, '\0'));
  img.replace(91392, 512, std::string(512, '\0'));
  EXPECT_EQ(img, std::string(683 * 256, '\0'));
}

TEST(Run, DiskNameIsCutTo16AndAOneLetterNameGetsAFillId) {
  TempDir tmp;
  RunIn(tmp, {"ABCDEFGHIJKLMNOPQRS"});
  Image a = ImageAt(tmp, "ABCDEF_1.D64");
  EXPECT_EQ(a.Sector(18, 0).substr(0x90, 0x1B), "ABCDEFGHIJKLMNOP\xA0\xA0"
                                                "AB\xA0"
                                                "2A\xA0\xA0\xA0\xA0");
  RunIn(tmp, {"Q"});
  EXPECT_EQ(ImageAt(tmp, "Q_1.D64").Sector(18, 0).substr(0xA2, 2), "Q\xA0");
}

// One file alone in an image: its blocks, links and the BAM of its tracks.
TEST(Layout, SingleFilesTakeTheirBlocksAlongTheChain) {
  struct Row {
    const char* what;
    std::size_t size;
    std::vector<std::pair<int, int>> blocks;  // track/sector in chain order
    std::vector<int> last_link;
    std::vector<int> bam_track1;
  } rows[] = {
      {"a file of 1 byte", 1, {{1, 0}}, {0, 2}, {20, 0xFE, 0xFF, 0x1F}},
      {"a file of 254 bytes fills one block", 254, {{1, 0}}, {0, 255}, {20, 0xFE, 0xFF, 0x1F}},
      {"a file of 255 bytes goes on at 1/11", 255, {{1, 0}, {1, 11}}, {0, 2}, {19, 0xFE, 0xF7, 0x1F}},
      {"a file of 508 bytes fills two blocks", 508, {{1, 0}, {1, 11}}, {0, 255}, {19, 0xFE, 0xF7, 0x1F}},
      {"an empty PRG still takes one block", 0, {{1, 0}}, {0, 0}, {20, 0xFE, 0xFF, 0x1F}},
  };
  for (const Row& r : rows) {
    TempDir tmp;
    std::string data = c64test::PatternBytes(r.size);
    MakeCollection(tmp, {{"F", data}});
    ASSERT_EQ(RunIn(tmp, {"games"}).rc, 0) << r.what;
    Image img = ImageAt(tmp, "GAMES/GAMES_1.D64");
    auto dir = img.Directory();
    ASSERT_EQ(dir.size(), 1u) << r.what;
    EXPECT_EQ(dir[0].blocks, static_cast<int>(r.blocks.size())) << r.what;
    int t = dir[0].track, s = dir[0].sector;
    for (std::size_t i = 0; i < r.blocks.size(); ++i) {
      EXPECT_EQ(std::make_pair(t, s), r.blocks[i]) << r.what;
      int nt = img.At(t, s, 0), ns = img.At(t, s, 1);
      if (i + 1 == r.blocks.size()) {
        EXPECT_EQ((std::vector<int>{nt, ns}), r.last_link) << r.what;
      }
      t = nt, s = ns;
    }
    EXPECT_EQ(img.File(dir[0].track, dir[0].sector), data) << r.what;
    EXPECT_EQ(img.Bam(1), r.bam_track1) << r.what;
  }
}

TEST(Layout, AFileCrossingTrack17GoesOnAtTrack19) {
  TempDir tmp;
  std::string data = c64test::PatternBytes(17 * 21 * 254 + 300);
  MakeCollection(tmp, {{"BIG", data}, {"NEXT", "x"}});
  ASSERT_EQ(RunIn(tmp, {"games"}).rc, 0);
  Image img = ImageAt(tmp, "GAMES/GAMES_1.D64");
  EXPECT_EQ(img.At(17, 10, 0), 19);  // the last sector of track 17 links to 19/0
  EXPECT_EQ(img.At(17, 10, 1), 0);
  auto dir = img.Directory();
  ASSERT_EQ(dir.size(), 2u);
  int blocks = 0;
  EXPECT_EQ(img.File(dir[0].track, dir[0].sector, &blocks), data);
  EXPECT_EQ(blocks, 357 + 2);
  EXPECT_EQ(dir[1].track, 19);  // 19/0, 19/10, then the next file at 19/1
  EXPECT_EQ(dir[1].sector, 1);
  EXPECT_EQ(img.Bam(17), (std::vector<int>{0, 0, 0, 0}));
  EXPECT_EQ(img.Bam(19), (std::vector<int>{16, 0xFC, 0xFB, 0x07}));
}

TEST(Layout, AFileOfTheWholeDiskEndsAt35_8) {
  TempDir tmp;
  std::string data = c64test::PatternBytes(664 * 254);
  MakeCollection(tmp, {{"ALL", data}, {"EMPTY", ""}});
  Result r = RunIn(tmp, {"games"});
  ASSERT_EQ(r.rc, 0) << r.out;
  Image img = ImageAt(tmp, "GAMES/GAMES_1.D64");
  EXPECT_EQ(img.At(35, 8, 0), 0);
  EXPECT_EQ(img.At(35, 8, 1), 255);
  int blocks = 0;
  EXPECT_EQ(img.File(1, 0, &blocks), data);
  EXPECT_EQ(blocks, 664);
  for (int t = 1; t <= 35; ++t)
    if (t != 18) {
      EXPECT_EQ(img.Bam(t), (std::vector<int>{0, 0, 0, 0})) << t;
    }
  // The empty PRG after it needs a block: it starts the next image.
  EXPECT_NE(r.out.find("Erzeuge Diskfile \"GAMES\\GAMES_2.D64\""), std::string::npos);
  auto second = ImageAt(tmp, "GAMES/GAMES_2.D64").Directory();
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].blocks, 1);
}

// The sectors of an image are filled where they lie: nothing of the image
// before may show in one that holds less.
TEST(Layout, ALaterImageHoldsNothingOfAnEarlierOne) {
  TempDir tmp;
  std::string full(664 * 254, '\xEE');
  MakeCollection(tmp, {{"FULL", full}, {"SMALL", "abc"}, {"EMPTY", ""}});
  ASSERT_EQ(RunIn(tmp, {"games"}).rc, 0);
  std::string img = ReadBytes(tmp / "GAMES/GAMES_2.D64");
  ASSERT_EQ(img.size(), 683u * 256);
  // 1/0: the three bytes, then 1/11: the empty file (link 0, 0); zeros
  // everywhere else but on track 18.
  EXPECT_EQ(img.substr(0, 256), std::string("\x00\x04"
                                            "abc",
                                            5) +
                                    std::string(251, '\0'));
  EXPECT_EQ(img.substr(11 * 256, 256), std::string(256, '\0'));
  img.replace(0, 256, std::string(256, '\0'));
  img.replace(91'392, 19 * 256, std::string(19 * 256, '\0'));
  EXPECT_EQ(img, std::string(683 * 256, '\0'));
}

TEST(Layout, DirectorySectorsAreTakenAsEachOneFills) {
  TempDir tmp;
  std::vector<Entry> entries(145, Entry{"E,D", ""});  // DEL entries take no block
  MakeCollection(tmp, entries);
  ASSERT_EQ(RunIn(tmp, {"games"}).rc, 0);
  Image img = ImageAt(tmp, "GAMES/GAMES_1.D64");
  EXPECT_EQ(img.Directory().size(), 144u);
  EXPECT_EQ(img.At(18, 1, 0), 18);
  EXPECT_EQ(img.At(18, 1, 1), 4);
  EXPECT_EQ(img.At(18, 17, 0), 0);
  EXPECT_EQ(img.At(18, 17, 1), 255);
  EXPECT_EQ(img.Bam(18), (std::vector<int>{0, 0, 0, 0}));
  EXPECT_EQ(img.Directory()[0].track, 18);
  EXPECT_EQ(img.Directory()[0].sector, 1);
  EXPECT_EQ(img.Directory()[0].type, 0x80);
  // The 145th entry opened image 2; its first directory sector is full
  // after eight entries only.
  EXPECT_EQ(ImageAt(tmp, "GAMES/GAMES_2.D64").Directory().size(), 1u);

  TempDir eight;
  MakeCollection(eight, std::vector<Entry>(8, Entry{"E", "x"}));
  ASSERT_EQ(RunIn(eight, {"games"}).rc, 0);
  Image img8 = ImageAt(eight, "GAMES/GAMES_1.D64");
  EXPECT_EQ(img8.At(18, 1, 0), 18);
  EXPECT_EQ(img8.At(18, 1, 1), 4);
  EXPECT_EQ(img8.Sector(18, 4), std::string("\x00\xFF", 2) + std::string(254, '\0'));
  EXPECT_EQ(img8.Bam(18), (std::vector<int>{16, 0xEC, 0xFF, 0x07}));
}

TEST(Layout, ImageNamesKeepEightCharactersBeforeTheDot) {
  struct Row {
    const char* name0;
    int disknr;
    const char* file;
  } rows[] = {
      {"GAMES", 1, "GAMES_1.D64"},         {"COLLECTION", 1, "COLLEC_1.D64"}, {"COLLECTION", 10, "COLLE_10.D64"},
      {"COLLECTION", 100, "COLL_100.D64"}, {"AB", 100, "AB_100.D64"},         {"X", 9, "X_9.D64"},
  };
  for (const Row& r : rows) {
    TempDir tmp;
    c64test::ScriptConsole con;
    common::DosFs fs(tmp.Path());
    auto k = std::make_unique<kestro::Kestro>(con, fs);
    k->NAME0 = r.name0;
    k->DISKNR = static_cast<std::int16_t>(r.disknr - 1);
    ASSERT_TRUE(kestro::OpenImage(*k));
    EXPECT_TRUE(c64test::Exists(tmp / r.file)) << r.file;
  }
}

// What one list yields: the directory of image 1, the messages, the status.
TEST(NameList, EntriesAreReadAsTheFormatSays) {
  struct Row {
    const char* what;
    std::string list;
    std::vector<std::pair<std::string, int>> entries;  // name and type code
    std::string message;                               // a line the run must print, or ""
    int rc;
  } rows[] = {
      {"plain entry", "\"GAME\",\"1\"\r\n", {{"GAME", 0x82}}, "", 0},
      {"type letters",
       "\"a,s\",\"1\"\n\"b,seq\",\"1\"\n\"c,Sequential\",\"1\"\n\"d,prg\",\"1\"\n\"e,x\",\"1\"\n\"f,u\",\"1\"\n\"g, \",\"1\"",
       {{"a", 0x81}, {"b", 0x81}, {"c", 0x81}, {"d", 0x82}, {"e", 0x82}, {"f", 0x83}, {"g", 0x82}},
       "",
       0},
      {"a REL file becomes USR",
       "\"R,rel\",\"1\"",
       {{"R", 0x83}},
       "  REL-Files !!! Wird als USR-File \x81"
       "bertragen !",
       0},
      {"a non-empty D becomes USR",
       "\"D,d\",\"1\"",
       {{"D", 0x83}},
       "  DEL-Files l\x84nger als 0 !!! Wird als USR-File \x81"
       "bertragen !",
       0},
      {"an empty D is DEL", "\"D,del\",\"0\"", {{"D", 0x80}}, "", 0},
      {"paths in front of names are dropped", "\"DEMOS\\Scroller\",\"C:\\TMP\\1\"", {{"Scroller", 0x82}}, "", 0},
      {"a / drops the path of a DOS name", "\"A/B\",\"sub/../1\"", {{"A/B", 0x82}}, "", 0},
      {"separators between and around entries",
       "\t \r\n\"A\"\r\n ,\t\r\n\"1\" \x00\r\n\"B\",\"1\""s,
       {{"A", 0x82}, {"B", 0x82}},
       "",
       0},
      {"blanks belong to the names", "\"  A\",\"1\"", {{"  A", 0x82}}, "", 0},
      {"a Ctrl-Z ends the list", "\"A\",\"1\"\r\n\x1a\"B\",\"1\" garbage", {{"A", 0x82}}, "", 0},
      {"a last lone character is passed over", "\"A\",\"1\"\r\nx", {{"A", 0x82}}, "", 0},
      {"a long name is cut to 16 in the entry", "\"ABCDEFGHIJKLMNOPQRST\",\"1\"", {{"ABCDEFGHIJKLMNOP", 0x82}}, "", 0},
      {"an empty list", "  \r\n\r\n", {}, "", 0},
      {"a line must start with a quote",
       "\"A\",\"1\"\r\nB \"C\",\"1\"",
       {{"A", 0x82}},
       "Fehler in Namensliste: Zeile mu\xE1 mit \" beginnen !",
       1},
      {"garbage behind an entry",
       "\"A\",\"1\",\r\n\"B\",\"1\"",
       {{"A", 0x82}},
       "Fehler in Namensliste: Zeile mu\xE1 mit \" beginnen !",
       1},
      {"the comma between the names", "\"A\" \"1\"", {}, "Fehler in Namensliste: Komma zwischen Namen fehlt !", 1},
      {"a missing comma at the end of the list", "\"A\"", {}, "Fehler in Namensliste: Komma zwischen Namen fehlt !", 1},
      {"the DOS name in quotes", "\"A\",1", {}, "Fehler in Namensliste: Name mu\xE1 in \"\" stehen !", 1},
      {"two commas in the first part fail silently", "\"A,s,x\",\"1\"", {}, "", 1},
      {"a DOS name ended by a comma", "\"A\",\"1,\"", {}, "", 1},
      {"a field that never closes", "\"A\",\"1", {}, "", 1},
      {"a NUL before the type", std::string("\"A\0s\",\"1\"", 9), {{"A", 0x81}}, "", 0},
      {"a Ctrl-Z inside a field is a character of it",
       "\"A\x1a"
       "B\",\"1\"\r\n\"C\",\"1\"",
       {{"A\x1a"
         "B",
         0x82},
        {"C", 0x82}},
       "",
       0},
  };
  for (const Row& r : rows) {
    TempDir tmp;
    c64test::MakeDir(tmp / "GAMES");
    c64test::MakeDir(tmp / "GAMES/SUB");
    WriteBytes(tmp / "GAMES/1", "data");
    WriteBytes(tmp / "GAMES/0", "");
    WriteBytes(tmp / "GAMES/GAMES.LST", r.list);
    Result res = RunIn(tmp, {"games"});
    EXPECT_EQ(res.rc, r.rc) << r.what << "\n" << res.out;
    if (!r.message.empty()) {
      EXPECT_NE(res.out.find("\r\n" + r.message + "\r\n"), std::string::npos) << r.what << "\n" << res.out;
    }
    std::vector<std::pair<std::string, int>> got;
    for (const auto& e : ImageAt(tmp, "GAMES/GAMES_1.D64").Directory()) got.emplace_back(e.name, e.type);
    EXPECT_EQ(got, r.entries) << r.what;
  }
}

TEST(NameList, LongFieldsKeepTheirFirst255Characters) {
  TempDir tmp;
  c64test::MakeDir(tmp / "GAMES");
  WriteBytes(tmp / "GAMES/1", "x");
  std::string name(300, 'N');
  WriteBytes(tmp / "GAMES/GAMES.LST",
             "\"" + name + ",s" + std::string(400, 't') + "\",\"" + std::string(600, 'q') + "\\1\"");
  Result r = RunIn(tmp, {"games"});
  EXPECT_EQ(r.rc, 0);
  EXPECT_NE(r.out.find("\"GAMES\\1\" => \"" + std::string(255, 'N') + "\" (s" + std::string(254, 't') + ")\r\n"),
            std::string::npos);
}

TEST(Run, TranscriptOfAListInsideItsDirectory) {
  TempDir tmp;
  MakeCollection(tmp, {{"GAME", "abc"}, {"Intro,s", "d"}});
  WriteBytes(tmp / "GAMES.LST", "\"OTHER\",\"1\"");  // beside it: not used
  Result r = RunIn(tmp, {"c:games"}, "xy");
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.out, kBanner +
                       "\x99"
                       "ffne Namensliste \"C:GAMES\\GAMES.LST\"\r\n"
                       "Erzeuge Diskfile \"C:GAMES\\GAMES_1.D64\"\r\n"
                       "\"C:GAMES\\1\" => \"GAME\" \r\n"
                       "\"C:GAMES\\2\" => \"Intro\" \r\n"
                       "       Upcase ? (Yes/No/All/<Esc>) \r" +
                       std::string(36, ' ') +
                       "\r"
                       "=> \"INTRO\" (s)\r\n");
  auto dir = ImageAt(tmp, "GAMES/GAMES_1.D64").Directory();
  ASSERT_EQ(dir.size(), 2u);
  EXPECT_EQ(dir[1].name, "INTRO");
}

TEST(Run, ListBesideTheDirectoryTakesDataFromItsOwnDirectory) {
  TempDir tmp;
  c64test::MakeDir(tmp / "c64");
  WriteBytes(tmp / "c64/foo.lst", "\"A\",\"data\"");
  WriteBytes(tmp / "c64/data", "1234");
  Result r = RunIn(tmp, {"C64\\Foo"});
  EXPECT_EQ(r.rc, 0);
  EXPECT_NE(r.out.find("Namensliste \"C64\\FOO\\FOO.LST\" konnte nicht"), std::string::npos);
  EXPECT_NE(r.out.find("\x99"
                       "ffne Namensliste \"C64\\FOO.LST\"\r\n"),
            std::string::npos);
  EXPECT_NE(r.out.find("\"C64\\data\" => \"A\" \r\n"), std::string::npos);
  EXPECT_EQ(ImageAt(tmp, "c64/FOO_1.D64").Directory().size(), 1u);
}

// The Upcase question's answers, one run each, over three names with lower-case letters.
TEST(Upcase, AnswersFollowTheirStateTable) {
  struct Row {
    std::string keys;
    std::vector<std::string> names;
    int questions;
  } rows[] = {
      {"y\rn", {"ABC", "def", "Ghi"}, 3},                 // J/Y and N hold for one name only; then Esc
      {"qJyN", {"ABC", "DEF", "Ghi"}, 3},                 // other keys are ignored
      {"a", {"ABC", "DEF", "GHI"}, 1},                    // All: no more questions
      {"\x1b", {"abc", "def", "Ghi"}, 1},                 // Esc: never again, nothing changed
      {std::string("\0H", 2), {"abc", "def", "Ghi"}, 1},  // keys run out: Esc
  };
  for (const Row& r : rows) {
    TempDir tmp;
    MakeCollection(tmp, {{"abc", "1"}, {"123", "2"}, {"def", "3"}, {"Ghi", "4"}});
    c64test::ScriptConsole con(r.keys);
    common::DosFs fs(tmp.Path());
    ASSERT_EQ(kestro::RunKestro({"games"}, con, fs), 0);
    std::vector<std::string> names;
    for (const auto& e : ImageAt(tmp, "GAMES/GAMES_1.D64").Directory())
      if (e.name != "123") names.push_back(e.name);
    EXPECT_EQ(names, r.names) << r.keys;
    std::size_t asked = 0;
    for (std::size_t p = 0; (p = con.Output().find("Upcase ?", p)) != std::string::npos; ++p) ++asked;
    EXPECT_EQ(asked, static_cast<std::size_t>(r.questions)) << r.keys;
  }
}

TEST(Upcase, LettersOutsideAtoZAreLeftAlone) {
  TempDir tmp;
  MakeCollection(tmp, {{"\x84\x81", "1"}});  // ä ü in code page 437
  Result r = RunIn(tmp, {"games"}, "y");
  EXPECT_EQ(r.out.find("Upcase"), std::string::npos);
  EXPECT_EQ(ImageAt(tmp, "GAMES/GAMES_1.D64").Directory()[0].name, "\x84\x81");
}

TEST(Failure, UsageLineForWrongArgumentsCreatesNothing) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"a", "b"}, {"/"}, {"A:"}, {""}}) {
    TempDir tmp;
    Result r = RunIn(tmp, args);
    EXPECT_EQ(r.rc, 2);
    EXPECT_EQ(r.out, kBanner + "Aufruf:  KESTRO <Verzeichnisname | Diskname> !!\r\n");
  }
  TempDir tmp;
  MakeCollection(tmp, {{"A", "x"}});
  EXPECT_EQ(RunIn(tmp, {"games//"}).rc, 0);  // trailing separators are dropped
  EXPECT_TRUE(c64test::Exists(tmp / "GAMES/GAMES_1.D64"));
}

TEST(Failure, AMissingFileEndsTheRunWithTheEarlierFilesInAFinishedImage) {
  TempDir tmp;
  MakeCollection(tmp, {{"A", "1"}, {"B", "22"}, {"C", "333"}, {"D", "4444"}, {"E", "5"}});
  c64test::MakeDir(tmp / "GAMES/6");
  std::string list = ReadBytes(tmp / "GAMES/GAMES.LST");
  WriteBytes(tmp / "GAMES/GAMES.LST", list + "\"F\",\"6\"\r\n\"G\",\"..\"\r\n");
  ::unlink((tmp / "GAMES/5").c_str());
  Result r = RunIn(tmp, {"games"});
  EXPECT_EQ(r.rc, 1);
  EXPECT_NE(r.out.find("\"GAMES\\4\" => \"D\" \r\nDatei \"GAMES\\5\" konnte nicht ge\x94"
                       "ffnet werden !\r\n"),
            std::string::npos)
      << r.out;
  Image img = ImageAt(tmp, "GAMES/GAMES_1.D64");
  auto dir = img.Directory();
  ASSERT_EQ(dir.size(), 4u);
  EXPECT_EQ(img.File(dir[3].track, dir[3].sector), "4444");
  EXPECT_EQ(img.Bam(1)[0], 17);
}

TEST(Failure, DirectoriesAndDotNamesAreNoDataFiles) {
  for (const char* dos : {"SUB", ".", "..", ""}) {
    TempDir tmp;
    c64test::MakeDir(tmp / "GAMES/SUB");
    WriteBytes(tmp / "GAMES/GAMES.LST", std::string("\"A\",\"") + dos + "\"");
    Result r = RunIn(tmp, {"games"});
    EXPECT_EQ(r.rc, 1) << dos;
    EXPECT_NE(r.out.find("Datei \"GAMES\\" + std::string(dos) +
                         "\" konnte nicht ge\x94"
                         "ffnet werden !"),
              std::string::npos)
        << r.out;
    EXPECT_TRUE(ImageAt(tmp, "GAMES/GAMES_1.D64").Directory().empty());
  }
}

// A DOS name is part of a path: it is not cut at 255 characters like the
// list's other fields, and a path past the host's limit is refused whole.
TEST(Failure, LongDosNamesAreNeverCutToAnotherFilesName) {
  struct Row {
    std::string dos;
    std::string shown;  // in the message, behind "GAMES\"
  } rows[] = {
      {std::string(300, 'n'), std::string(300, 'n')},    // the first 249 name a file
      {std::string(5000, 'n'), std::string(4096, 'n')},  // more than a path may hold
  };
  for (const Row& r : rows) {
    TempDir tmp;
    c64test::MakeDir(tmp / "GAMES");
    WriteBytes(tmp / ("GAMES/" + std::string(249, 'n')), "wrong");
    WriteBytes(tmp / "GAMES/GAMES.LST", "\"A\",\"" + r.dos + "\"");
    Result res = RunIn(tmp, {"games"});
    EXPECT_EQ(res.rc, 1);
    EXPECT_TRUE(res.out.ends_with("\r\nDatei \"GAMES\\" + r.shown +
                                  "\" konnte nicht ge\x94"
                                  "ffnet werden !\r\n"))
        << r.dos.size();
    EXPECT_TRUE(ImageAt(tmp, "GAMES/GAMES_1.D64").Directory().empty());
  }
}

TEST(Failure, AFileTooLargeForAnyImageIsRefused) {
  TempDir tmp;
  MakeCollection(tmp, {{"A", "first"}, {"HUGE", std::string(664 * 254 + 1, 'x')}});
  Result r = RunIn(tmp, {"games"});
  EXPECT_EQ(r.rc, 1);
  EXPECT_NE(r.out.find("Datei \"GAMES\\2\" ist zu gro\xE1 f\x81r ein Diskfile !\r\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("GAMES_2"), std::string::npos);
  auto dir = ImageAt(tmp, "GAMES/GAMES_1.D64").Directory();
  ASSERT_EQ(dir.size(), 1u);
}

TEST(Failure, AnImageThatCannotBeCreatedEndsTheRun) {
  TempDir tmp;
  MakeCollection(tmp, {{"A", std::string(600 * 254, 'a')}, {"B", std::string(100 * 254, 'b')}});
  c64test::MakeDir(tmp / "GAMES/GAMES_2.D64");
  Result r = RunIn(tmp, {"games"});
  EXPECT_EQ(r.rc, 1);
  EXPECT_NE(r.out.find("Diskfile \"GAMES\\GAMES_2.D64\" konnte nicht erzeugt werden !\r\n"), std::string::npos);
  EXPECT_EQ(ImageAt(tmp, "GAMES/GAMES_1.D64").Directory().size(), 1u);
}

TEST(Failure, AFullDiskIsReportedTrackByTrack) {
  TempDir tmp;
  MakeCollection(tmp, {{"A", "x"}});
  Result r;
  {
    // Under a size limit the image is not reserved: its first track write fails.
    c64test::FileSizeLimit full(0);
    r = RunIn(tmp, {"games"});
  }
  EXPECT_EQ(r.rc, 1);
  EXPECT_NE(r.out.find("\"GAMES\\1\" => \"A\" \r\nFehler beim Schreiben von track 1\r\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("track 2"), std::string::npos);
}

// ---- PC64 files --------------------------------------------------------------

std::string Pc64(std::string_view name, std::string_view data) {
  std::string head("C64File\0", 8);
  head += name;
  head.resize(26, '\0');
  return head + std::string(data);
}

// Only a PC64 extension and the signature together take the header away.
TEST(Pc64, TheHeaderIsLeftOutOnlyWhereNameAndSignatureSayPc64) {
  std::string data = "\x01\x08" + c64test::PatternBytes(300);
  struct Row {
    const char* what;
    const char* dos;
    std::string bytes;
    std::string stored;
  } rows[] = {
      {"a .P00 file", "GAME.P00", Pc64("GAME", data), data},
      {"lower case and another number", "game.s17", Pc64("GAME", data), data},
      {"a .R99 file", "X.R99", Pc64("X", data), data},
      {"the header alone is an empty file", "E.U00", Pc64("E", ""), ""},
      {"no signature", "GAME.P00", "C64FILE" + data, "C64FILE" + data},
      {"shorter than a header", "GAME.P00", std::string("C64File\0abc", 11), std::string("C64File\0abc", 11)},
      {"no PC64 extension", "GAME.PRG", Pc64("GAME", data), Pc64("GAME", data)},
      {"a letter that is no type", "GAME.X00", Pc64("GAME", data), Pc64("GAME", data)},
      {"one digit only", "GAME.P0", Pc64("GAME", data), Pc64("GAME", data)},
  };
  for (const Row& r : rows) {
    TempDir tmp;
    c64test::MakeDir(tmp / "GAMES");
    WriteBytes(tmp / ("GAMES/" + std::string(r.dos)), r.bytes);
    WriteBytes(tmp / "GAMES/GAMES.LST", "\"F\",\"" + std::string(r.dos) + "\"");
    ASSERT_EQ(RunIn(tmp, {"games"}).rc, 0) << r.what;
    Image img = ImageAt(tmp, "GAMES/GAMES_1.D64");
    auto dir = img.Directory();
    ASSERT_EQ(dir.size(), 1u) << r.what;
    EXPECT_EQ(img.File(dir[0].track, dir[0].sector), r.stored) << r.what;
    EXPECT_EQ(dir[0].blocks, std::max<int>(1, static_cast<int>((r.stored.size() + 253) / 254))) << r.what;
  }
}

// Whether a file fits is a question of its data: a PC64 file of a whole
// disk's data fits, and the next file starts image 2.
TEST(Pc64, TheDataSizeDecidesWhetherAFileFits) {
  TempDir tmp;
  c64test::MakeDir(tmp / "GAMES");
  std::string all = c64test::PatternBytes(664 * 254);
  WriteBytes(tmp / "GAMES/ALL.P00", Pc64("ALL", all));
  WriteBytes(tmp / "GAMES/ONE.P00", Pc64("ONE", "1"));
  WriteBytes(tmp / "GAMES/GAMES.LST", "\"ALL\",\"ALL.P00\"\r\n\"ONE\",\"ONE.P00\"\r\n");
  Result r = RunIn(tmp, {"games"});
  ASSERT_EQ(r.rc, 0) << r.out;
  EXPECT_EQ(ImageAt(tmp, "GAMES/GAMES_1.D64").File(1, 0), all);
  auto second = ImageAt(tmp, "GAMES/GAMES_2.D64");
  EXPECT_EQ(second.File(1, 0), "1");

  TempDir over;
  c64test::MakeDir(over / "GAMES");
  WriteBytes(over / "GAMES/BIG.P00", Pc64("BIG", all + "x"));
  WriteBytes(over / "GAMES/GAMES.LST", "\"BIG\",\"BIG.P00\"");
  r = RunIn(over, {"games"});
  EXPECT_EQ(r.rc, 1);
  EXPECT_NE(r.out.find("Datei \"GAMES\\BIG.P00\" ist zu gro\xE1 f\x81r ein Diskfile !"), std::string::npos) << r.out;
}

// ---- The draft name list -------------------------------------------------------

// One file name: the CBM name, the type letter, whether it was cut and
// whether its extension stayed part of it.
TEST(Draft, FileNamesBecomeCbmNamesAndTypes) {
  struct Row {
    std::string file;
    std::string cbm;
    char type;
    bool cut, unknown;
  } rows[] = {
      {"hello.prg", "HELLO", ' ', false, false},
      {"Giana Sisters.PRG", "GIANA SISTERS", ' ', false, false},
      {"text.seq", "TEXT", 'S', false, false},
      {"x.Usr", "X", 'U', false, false},
      {"gone.del", "GONE", 'D', false, false},
      {"rel.rel", "REL", 'R', false, false},
      {"1", "1", ' ', false, false},  // fennik's numbers: no extension
      {"readme.txt", "README.TXT", ' ', false, true},
      {"a.b.prg", "A.B", ' ', false, false},
      {"a_very_long_program_name_indeed.prg", "A VERY LONG PROG", ' ', true, false},
      {"abcdefghijklmnop.prg", "ABCDEFGHIJKLMNOP", ' ', false, false},  // 16 is no cut
      {"\xC3\x9C"
       "ber gr\xC3\xB6\xC3\x9F"
       "e.prg",
       "UEBER GROESSE", ' ', false, false},
      {"Caf\xC3\xA9 \xC3\x85"
       "se \xC5\x93.prg",
       "CAFE ASE OE", ' ', false, false},
      {"\xE6\x97\xA5\xE6\x9C\xAC.prg", "--", ' ', false, false},  // one "-" per character
      {"K\xF6nig.prg", "KOENIG", ' ', false, false},              // Latin-1, no UTF-8
      {"\xC3.prg", "A", ' ', false, false},                       // a cut sequence is Latin-1 too
      {"a:b{c}~d`e|f^g@h[i]j.prg", "A-B-C--D-E-F-G@H", ' ', true, false},
      {"tab\there.prg", "TAB-HERE", ' ', false, false},
      {"100%!#$&'()+;<=>.prg", "100%!#$&'()+;<=>", ' ', false, false},
  };
  for (const Row& r : rows) {
    kestro::DraftName n = kestro::NameOfFile(r.file);
    EXPECT_EQ(n.cbm, r.cbm) << r.file;
    EXPECT_EQ(n.type, r.type) << r.file;
    EXPECT_EQ(n.cut, r.cut) << r.file;
    EXPECT_EQ(n.unknown, r.unknown) << r.file;
  }
  // A header's name keeps its PETSCII bytes up to its padding, NULs or 0xA0
  // as in a directory entry; only what a field cannot carry goes.
  auto padded = [](std::string name, char pad) {
    name.resize(16, pad);
    return name;
  };
  for (auto [header, cbm] :
       std::vector<std::pair<std::string, std::string>>{{padded("A\"B,C\\D\xC1", '\0'), "A-B-C-D\xC1"},
                                                        {padded("HI", '\xA0'), "HI"},
                                                        {padded("HI\xA0", '\0'), "HI"},
                                                        {padded(std::string("AB") + '\xA0' + "CD", '\xA0'), "AB"},
                                                        {padded("", '\xA0'), ""}})
    EXPECT_EQ(kestro::NameOfPc64(header, 'S').cbm, cbm) << header;
  EXPECT_EQ(kestro::NameOfPc64(std::string(16, 'Q'), 'S').type, 'S');
  EXPECT_EQ(kestro::NameOfPc64(std::string(16, 'Q'), 'P').type, ' ');
}

TEST(Draft, ExtensionsOfPc64Files) {
  for (auto [name, letter] : std::vector<std::pair<const char*, char>>{{"A.P00", 'P'},
                                                                       {"a.s99", 'S'},
                                                                       {"A.U10", 'U'},
                                                                       {"A.R01", 'R'},
                                                                       {"A.D00", 0},
                                                                       {"A.P0", 0},
                                                                       {"A.P000", 0},
                                                                       {"A.PXX", 0},
                                                                       {"P00", 0},
                                                                       {".P00", 'P'}})
    EXPECT_EQ(kestro::Pc64Letter(name), letter) << name;
}

TEST(Draft, NaturalOrderAndUniqueNames) {
  std::vector<std::string> names = {"part10", "Part2", "part1", "b", "A", "part02", "x9y10", "x9y9", "10", "9", "a"};
  std::sort(names.begin(), names.end(),
            [](const std::string& a, const std::string& b) { return kestro::NaturalLess(a, b); });
  EXPECT_EQ(names, (std::vector<std::string>{"9", "10", "A", "a", "b", "part1", "Part2", "part02", "part10", "x9y9",
                                             "x9y10"}));

  std::set<std::string> taken;
  std::vector<std::string> got;
  for (const char* n : {"GAME", "GAME", "GAME", "ABCDEFGHIJKLMNOP", "ABCDEFGHIJKLMNOP", "GAME 2"})
    got.push_back(kestro::UniqueName(n, taken));
  EXPECT_EQ(got,
            (std::vector<std::string>{"GAME", "GAME 2", "GAME 3", "ABCDEFGHIJKLMNOP", "ABCDEFGHIJKLMN 2", "GAME 2 2"}));
}

// A whole draft: the lines on the console and in the list, the notes apart.
TEST(Draft, TheRunWritesTheListPrintsItsLinesAndNotesTheRest) {
  TempDir tmp;
  c64test::MakeDir(tmp / "Shelf");
  c64test::MakeDir(tmp / "Shelf/sub");
  for (const char* f :
       {"part10.prg", "part2.prg", "Game.prg", "GAME.seq", "readme.txt", ".hidden", "old_1.d64", "SHELF_1.D64",
        "a,b.prg", "a_very_long_program_name_indeed.prg", "a_very_long_program_name_too.prg"})
    WriteBytes(tmp / ("Shelf/" + std::string(f)), "x");
  WriteBytes(tmp / "Shelf/hi.P00", Pc64("HI THERE", "\x01\x08"));
  WriteBytes(tmp / "Shelf/big.prg", std::string(664 * 254 + 1, 'b'));
  ASSERT_EQ(::symlink("../outside", (tmp / "Shelf/link.prg").c_str()), 0);
  WriteBytes(tmp / "outside", "secret");
  Result r = RunIn(tmp, {"--list", "shelf"});
  EXPECT_EQ(r.rc, 0);
  std::string lines = "\"A VERY LONG PROG\",\"a_very_long_program_name_indeed.prg\"\r\n"
                      "\"A VERY LONG PR 2\",\"a_very_long_program_name_too.prg\"\r\n"
                      "\"GAME\",\"Game.prg\"\r\n"
                      "\"GAME 2,S\",\"GAME.seq\"\r\n"
                      "\"HI THERE\",\"hi.P00\"\r\n"
                      "\"PART2\",\"part2.prg\"\r\n"
                      "\"PART10\",\"part10.prg\"\r\n"
                      "\"README.TXT\",\"readme.txt\"\r\n";
  EXPECT_EQ(r.out, kBanner + "Erzeuge Namensliste \"SHELF\\SHELF.LST\"\r\n" + lines);
  EXPECT_EQ(ReadBytes(tmp / "Shelf/SHELF.LST"), lines);
  EXPECT_EQ(
      r.notes,
      "Datei \"SHELF\\.hidden\" wird \x81"
      "bergangen !\r\n"
      "Datei \"SHELF\\a,b.prg\" kann in keiner Namensliste stehen !\r\n"
      "Datei \"SHELF\\a_very_long_program_name_indeed.prg\" : Name auf 16 Zeichen gek\x81rzt, \"A VERY LONG PROG\" !\r\n"
      "Datei \"SHELF\\a_very_long_program_name_too.prg\" : Name auf 16 Zeichen gek\x81rzt, \"A VERY LONG PROG\" !\r\n"
      "Datei \"SHELF\\a_very_long_program_name_too.prg\" : Name \"A VERY LONG PROG\" schon vergeben, nun \"A VERY LONG PR 2\" !\r\n"
      "Datei \"SHELF\\big.prg\" ist zu gro\xE1 f\x81r ein Diskfile !\r\n"
      "Datei \"SHELF\\GAME.seq\" : Name \"GAME\" schon vergeben, nun \"GAME 2\" !\r\n"
      "Datei \"SHELF\\link.prg\" konnte nicht ge\x94"
      "ffnet werden !\r\n"
      "Datei \"SHELF\\old_1.d64\" wird \x81"
      "bergangen !\r\n"
      "Datei \"SHELF\\readme.txt\" : Endung unbekannt, wird als PRG-File \x81"
      "bertragen !\r\n"
      "Datei \"SHELF\\SHELF_1.D64\" wird \x81"
      "bergangen !\r\n"
      "Verzeichnis \"SHELF\\sub\" wird \x81"
      "bergangen !\r\n");

  // The draft as it stands makes the disk, without a question.
  Result run = RunIn(tmp, {"shelf"});
  EXPECT_EQ(run.rc, 0) << run.out;
  EXPECT_EQ(run.out.find("Upcase"), std::string::npos);
  Image img = ImageAt(tmp, "Shelf/SHELF_1.D64");
  std::vector<std::string> names;
  for (const auto& e : img.Directory()) {
    names.push_back(e.name);
    EXPECT_EQ(img.File(e.track, e.sector), e.name == "HI THERE" ? "\x01\x08" : "x") << e.name;
  }
  EXPECT_EQ(names, (std::vector<std::string>{"A VERY LONG PROG", "A VERY LONG PR 2", "GAME", "GAME 2", "HI THERE",
                                             "PART2", "PART10", "README.TXT"}));
}

TEST(Draft, AListThatIsThereIsNeverReplaced) {
  for (const char* list : {"GAMES.LST", "games.lst", "Games.Lst"}) {
    TempDir tmp;
    c64test::MakeDir(tmp / "games");
    WriteBytes(tmp / "games/1.prg", "x");
    WriteBytes(tmp / ("games/" + std::string(list)), "\"MINE\",\"1.prg\"");
    Result r = RunIn(tmp, {"--list", "GAMES"});
    EXPECT_EQ(r.rc, 1) << list;
    EXPECT_EQ(r.out, kBanner + "Namensliste \"GAMES\\" + list + "\" gibt es schon !\r\n");
    EXPECT_EQ(ReadBytes(tmp / ("games/" + std::string(list))), "\"MINE\",\"1.prg\"");
  }
}

TEST(Draft, AnEmptyFolderGetsAnEmptyListAndNoFolderNone) {
  TempDir tmp;
  c64test::MakeDir(tmp / "EMPTY");
  Result r = RunIn(tmp, {"--list", "empty/"});
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.out, kBanner + "Erzeuge Namensliste \"EMPTY\\EMPTY.LST\"\r\n");
  EXPECT_EQ(ReadBytes(tmp / "EMPTY/EMPTY.LST"), "");

  Result none = RunIn(tmp, {"--list", "none"});
  EXPECT_EQ(none.rc, 1);
  EXPECT_EQ(none.out, kBanner + "Verzeichnis \"NONE\" konnte nicht gelesen werden !\r\n");
  EXPECT_FALSE(c64test::Exists(tmp / "NONE.LST"));
}

// The option stands before one name only; alone it is a name, as before.
TEST(Draft, TheOptionTakesExactlyOneName) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--list", "a", "b"}, {"a", "--list"}, {"--list", "/"}, {"--list", ""}}) {
    TempDir tmp;
    Result r = RunIn(tmp, args);
    EXPECT_EQ(r.rc, 2);
    EXPECT_EQ(r.out, kBanner + "Aufruf:  KESTRO <Verzeichnisname | Diskname> !!\r\n");
  }
  TempDir tmp;
  EXPECT_EQ(RunIn(tmp, {"--list"}).rc, 0);
  EXPECT_TRUE(c64test::Exists(tmp / "--LIST_1.D64"));
}

}  // namespace
