#include "d64dir/d64dir.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/textout.h"
#include "d64/petscii.h"
#include "kestro/kestro.h"
#include "tests/script_console.h"
#include "tests/testutil.h"

namespace {

using c64test::ReadBytes;
using c64test::TempDir;
using c64test::WriteBytes;
using d64::CharSet;

// Where a sector lies, by the 1541's zones: 21, 19, 19, 18 and 17 sectors.
long Off(int t, int s) {
  long blocks = 0;
  for (int i = 1; i < t; ++i) blocks += i <= 17 ? 21 : i <= 24 ? 19 : i <= 30 ? 18 : 17;
  return (blocks + s) * 256;
}
constexpr long kBam = 357 * 256;  // 18/0

// The tests speak German, as d64dir always did, but where they say
// otherwise (English).
struct German : ::testing::Environment {
  void SetUp() override { c64test::SpeakLanguage("de"); }
};
const auto* const kGerman = ::testing::AddGlobalTestEnvironment(new German);
struct English {
  English() { c64test::SpeakLanguage(""); }
  ~English() { c64test::SpeakLanguage("de"); }
};

// A run's standard output and standard error, and what a file would hold
// that both go to (2>&1).
struct Result {
  int rc;
  std::string out, err, both;
};

Result D64dir(const TempDir& tmp, std::vector<std::string> args, bool utf8 = true, bool terminal = false) {
  common::TextOut out(utf8, terminal), err(utf8, terminal), both(utf8, terminal);
  common::DosFs fs(tmp.Path());
  d64dir::HostImageFiles files(fs);
  int rc = d64dir::RunD64dir(args, out, err, files);
  EXPECT_EQ(d64dir::RunD64dir(args, both, both, files), rc);
  return {rc, out.Text(), err.Text(), both.Text()};
}

std::vector<std::string> Lines(const std::string& s) {
  std::vector<std::string> r;
  for (std::size_t at = 0; at < s.size();) {
    std::size_t nl = s.find('\n', at);
    r.push_back(s.substr(at, nl - at));
    at = nl + 1;
  }
  return r;
}

std::vector<std::string> Starting(const std::string& out, const std::string& prefix) {
  std::vector<std::string> r;
  for (const std::string& l : Lines(out))
    if (l.rfind(prefix, 0) == 0) r.push_back(l);
  return r;
}

// A kestro image DISK/DISK_1.D64: GAME (3 blocks: 1/0, 1/11, 1/1), DEMO
// (2 blocks: 1/12, 1/2), and F1 to F8 of one block each from 1/13 on, so
// that the directory takes two blocks, 18/1 and 18/4.
std::string SmallImage(const TempDir& tmp) {
  c64test::MakeDir(tmp / "DISK");
  std::string list;
  std::vector<std::pair<std::string, std::size_t>> files = {{"GAME", 600}, {"DEMO", 300}};
  for (char i = '1'; i <= '8'; ++i) files.push_back({std::string("F") + i, 10});
  for (std::size_t i = 0; i < files.size(); ++i) {
    WriteBytes(tmp / ("DISK/" + std::to_string(i + 1)), c64test::PatternBytes(files[i].second, i + 1));
    list.append("\"").append(files[i].first).append("\",\"").append(std::to_string(i + 1)).append("\"\r\n");
  }
  WriteBytes(tmp / "DISK/DISK.LST", list);
  c64test::ScriptConsole con;
  common::DosFs fs(tmp.Path());
  EXPECT_EQ(kestro::RunKestro({"DISK"}, con, fs), 0) << con.Output();
  return ReadBytes(tmp / "DISK/DISK_1.D64");
}

// The free count and bitmap byte of a track's BAM entry for one sector.
void MarkFree(std::string& img, int t, int s, bool free) {
  auto& bits = reinterpret_cast<unsigned char&>(img[kBam + 4 * t + 1 + s / 8]);
  auto& count = reinterpret_cast<unsigned char&>(img[kBam + 4 * t]);
  bool was = bits >> (s % 8) & 1;
  if (was == free) return;
  bits ^= 1 << (s % 8);
  count += free ? 1 : -1;
}
void Link(std::string& img, int t, int s, int nt, int ns) {
  img[Off(t, s)] = static_cast<char>(nt);
  img[Off(t, s) + 1] = static_cast<char>(ns);
}
long EntryAt(int dir_sector, int slot) { return Off(18, dir_sector) + 32 * slot; }

TEST(Check, ImagesOfKestroAreSoundAndListedAsTheC64ShowsThem) {
  TempDir tmp;
  SmallImage(tmp);
  Result r = D64dir(tmp, {"DISK/DISK_1.D64"});
  EXPECT_EQ(r.rc, 0) << r.out;
  EXPECT_EQ(r.err, "");
  std::vector<std::string> l = Lines(r.out);
  ASSERT_EQ(l.size(), 12u) << r.out;
  EXPECT_EQ(l[0], "0 \"DISK            \" DI 2A");
  EXPECT_EQ(l[1], "3    \"GAME\"             PRG ");
  EXPECT_EQ(l[2], "2    \"DEMO\"             PRG ");
  EXPECT_EQ(l[10], "1    \"F8\"               PRG ");
  EXPECT_EQ(l[11], "651 BLOCKS FREE.");
}

// Each corruption is one fault of the small image: the run ends with 1,
// still shows the listing, and names the fault in exactly one line.
TEST(Check, EachCorruptionIsNamedInOneLine) {
  struct Row {
    const char* what;
    std::function<void(std::string&)> corrupt;
    const char* line;
  } rows[] = {
      {"DEMO's first block links to GAME's last (DEMO's own second block given back)",
       [](std::string& i) { Link(i, 1, 12, 1, 1), MarkFree(i, 1, 2, true); },
       "Fehler: Block 1/1 gehört zu \"DEMO\" und zu \"GAME\""},
      {"GAME's last block links back to its first", [](std::string& i) { Link(i, 1, 1, 1, 0); },
       "Fehler: \"GAME\": die Kette läuft im Kreis: Block 1/1 verweist auf 1/0 zurück"},
      {"GAME's last block links to track 36 of a 35-track image", [](std::string& i) { Link(i, 1, 1, 36, 0); },
       "Fehler: \"GAME\": die Kette verlässt die Disk: Block 1/1 verweist auf 36/0, das Image hat nur 35 Spuren"},
      {"a link to a sector that the track lacks", [](std::string& i) { Link(i, 1, 1, 19, 19); },
       "Fehler: \"GAME\": die Kette verlässt die Disk: Block 1/1 verweist auf 19/19, Spur 19 hat nur 19 Sektoren"},
      {"the free count of track 5 one short", [](std::string& i) { i[kBam + 4 * 5] = 20; },
       "Fehler: Spur 5: die BAM zählt 20 freie Blöcke, ihr Bitmap 21"},
      {"GAME's block 1/11 marked free (and counted)", [](std::string& i) { MarkFree(i, 1, 11, true); },
       "Fehler: Spur 1: Sektor 11 von \"GAME\" ist als frei markiert; ein Schreiben würde ihn zerstören"},
      {"the directory's second block marked free", [](std::string& i) { MarkFree(i, 18, 4, true); },
       "Fehler: Spur 18: Sektor 4 vom Verzeichnis ist als frei markiert"},
      {"the directory's last block links back to its first", [](std::string& i) { Link(i, 18, 4, 18, 1); },
       "Fehler: Das Verzeichnis läuft im Kreis: Block 18/4 verweist auf 18/1 zurück"},
      {"the directory goes on to 19/0, which the BAM marks free", [](std::string& i) { Link(i, 18, 4, 19, 0); },
       "Fehler: Spur 19: Sektor 0 vom Verzeichnis ist als frei markiert; ein Schreiben würde ihn zerstören"},
      {"the directory runs into the BAM", [](std::string& i) { Link(i, 18, 4, 18, 0); },
       "Fehler: Das Verzeichnis läuft über 18 Blöcke hinaus: Block 18/4 verweist auf 18/0"},
      {"the image cut before track 35", [](std::string& i) { i.resize(i.size() - 17 * 256); },
       "Fehler: Das Image ist 170496 Bytes groß"},
      {"GAME's last block names offset 0, which ends nothing", [](std::string& i) { i[Off(1, 1) + 1] = 0; },
       "Fehler: \"GAME\": der letzte Block 1/1 endet mit dem Zeiger 0/0, der kein Ende markiert: eine 1541 liest "
       "seine 254 Bytes, dann wieder den Block davor, ohne Ende"},
      {"a bit of sector 19 set on track 20, which has 19 sectors", [](std::string& i) { i[kBam + 4 * 20 + 3] |= 0x08; },
       "Fehler: Spur 20: die BAM markiert Sektor 19 als frei, den die Spur nicht hat"},
      {"two bits beyond track 20 set", [](std::string& i) { i[kBam + 4 * 20 + 3] |= 0x18; },
       "Fehler: Spur 20: die BAM markiert Sektoren 19, 20 als frei, die die Spur nicht hat"},
      {"GAME's entry starts at 0/0, as cc1541 -L writes it",
       [](std::string& i) { i[EntryAt(1, 0) + 3] = 0, i[EntryAt(1, 0) + 4] = 0; },
       "Fehler: \"GAME\": der Eintrag nennt 0/0 als ersten Block; die Datei hat keinen, LOAD schlägt fehl"},
      {"F1 starts at DEMO's second block, joining its chain part-way",
       [](std::string& i) { i[EntryAt(1, 2) + 3] = 1, i[EntryAt(1, 2) + 4] = 2, MarkFree(i, 1, 13, true); },
       "Fehler: Block 1/2 gehört zu \"F1\" und zu \"DEMO\""},
      {"an unknown file type", [](std::string& i) { i[EntryAt(1, 1) + 2] = static_cast<char>(0x86); },
       "Fehler: \"DEMO\": unbekannter Dateityp $86"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TempDir tmp;
    std::string img = SmallImage(tmp);
    row.corrupt(img);
    WriteBytes(tmp / "DISK/DISK_1.D64", img);
    Result r = D64dir(tmp, {"DISK/DISK_1.D64"});
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(r.out.rfind("0 \"DISK            \" DI 2", 0), 0u) << r.out;
    std::vector<std::string> faults = Starting(r.err, "Fehler:");
    ASSERT_EQ(faults.size(), 1u) << r.err;
    EXPECT_EQ(faults[0].rfind(row.line, 0), 0u) << faults[0];
  }
}

// What is legal but unusual, or what a validate would change to the disk's
// harm, is one note each: the run ends with 0 and names no fault.
TEST(Check, EachOddityIsOneNote) {
  auto entry = [](std::string& i, int slot, int type, int t, int s) {
    i[EntryAt(1, slot) + 2] = static_cast<char>(type);
    i[EntryAt(1, slot) + 3] = static_cast<char>(t);
    i[EntryAt(1, slot) + 4] = static_cast<char>(s);
  };
  struct Row {
    const char* what;
    std::function<void(std::string&)> change;
    const char* line;  // nullptr: no note at all
  } rows[] = {
      {"block 2/0 marked used though nothing has it", [](std::string& i) { MarkFree(i, 2, 0, false); },
       "Hinweis: Ein Block ist als belegt markiert, gehört aber zu nichts (Spur 2): ein Validate würde ihn "
       "freigeben"},
      {"three blocks on tracks 2 and 5 marked used though nothing has them",
       [](std::string& i) { MarkFree(i, 2, 0, false), MarkFree(i, 2, 1, false), MarkFree(i, 5, 3, false); },
       "Hinweis: 3 Blöcke sind als belegt markiert, gehören aber zu nichts (Spuren 2, 5): ein Validate würde sie "
       "freigeben"},
      {"GAME's entry says 4 blocks", [](std::string& i) { i[EntryAt(1, 0) + 30] = 4; },
       "Hinweis: \"GAME\" (ab 1/0): der Eintrag nennt 4 Blöcke, die Kette hat 3"},
      {"F2 renamed GAME", [](std::string& i) { i.replace(EntryAt(1, 3) + 5, 4, "GAME"); },
       "Hinweis: Zwei Einträge heißen \"GAME\" (Nr. 1 und 4): die 1541 lädt nur den ersten"},
      {"F2 and F3 made DEL lines of 0 blocks, both named --, their blocks given back",
       [&](std::string& i) {
         for (int slot : {3, 4}) {
           entry(i, slot, 0x80, 18, 1);
           i.replace(EntryAt(1, slot) + 5, 3, "--\xA0");
           i[EntryAt(1, slot) + 30] = 0;
         }
         MarkFree(i, 1, 3, true), MarkFree(i, 1, 14, true);
       },
       nullptr},
      {"the format byte is $42", [](std::string& i) { i[kBam + 2] = 0x42; },
       "Hinweis: Die BAM (18/0) hat die Formatkennung $42 statt $41 (\"A\"); eine 1541 schreibt nicht auf diese Disk"},
      {"the format byte is $00", [](std::string& i) { i[kBam + 2] = 0; },
       "Hinweis: Die BAM (18/0) hat die Formatkennung $00 statt $41 (\"A\")"},
      {"the DOS type is \"2B\"", [](std::string& i) { i[kBam + 0xA6] = 'B'; },
       "Hinweis: Die BAM (18/0) nennt den DOS-Typ $32 $42 statt \"2A\""},
      {"a disk ID of five characters, as cc1541 -i -FLT- writes it",
       [](std::string& i) { i.replace(kBam + 0xA2, 5, "-FLT-"); },
       "Hinweis: Die BAM (18/0) nennt den DOS-Typ $54 $2D statt \"2A\""},
      {"the BAM names 18/4 as the first directory block", [](std::string& i) { i[kBam + 1] = 4; },
       "Hinweis: Die BAM (18/0) nennt 18/4 statt 18/1 als ersten Verzeichnisblock"},
      {"F1 a second entry on DEMO's whole chain (a loop file), its own block given back",
       [&](std::string& i) { entry(i, 2, 0x82, 1, 12), MarkFree(i, 1, 13, true); },
       "Hinweis: \"F1\" (ab 1/12) ist ein zweiter Eintrag auf der ganzen Kette von \"DEMO\""},
      {"DEMO never closed, its blocks free",
       [&](std::string& i) { entry(i, 1, 0x02, 1, 12), MarkFree(i, 1, 12, true), MarkFree(i, 1, 2, true); },
       "Hinweis: \"DEMO\" ist nicht geschlossen (*): ein Validate würde die Datei löschen"},
      {"GAME's last block names offset 1, which the drive reads as the whole block",
       [](std::string& i) { i[Off(1, 1) + 1] = 1; },
       "Hinweis: \"GAME\": der letzte Block 1/1 endet mit dem Zeiger 0/1: eine 1541 liest alle seine 254 Bytes, wie "
       "bei 0/255"},
      {"the directory goes on to 19/0, marked used",
       [](std::string& i) { Link(i, 18, 4, 19, 0), MarkFree(i, 19, 0, false); },
       "Hinweis: Verzeichnisblock 19/0 liegt außerhalb von Spur 18"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TempDir tmp;
    std::string img = SmallImage(tmp);
    row.change(img);
    WriteBytes(tmp / "DISK/DISK_1.D64", img);
    Result r = D64dir(tmp, {"DISK/DISK_1.D64"});
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(Starting(r.err, "Fehler:"), std::vector<std::string>{}) << r.err;
    std::vector<std::string> notes = Starting(r.err, "Hinweis:");
    EXPECT_EQ(notes, row.line ? std::vector<std::string>{row.line} : std::vector<std::string>{});
  }
}

// The small image on `tracks` tracks, F8 (one block, at 1/6) moved to t/s;
// `ext`: where in 18/0 an extension covers tracks 36 to 40 (0: none), F8's
// block marked used there.
std::string Moved(const TempDir& tmp, int tracks, int t, int s, int ext = 0) {
  std::string img = SmallImage(tmp);
  img.resize(static_cast<std::size_t>(Off(tracks + 1, 0)), '\0');
  img.replace(Off(t, s), 256, img.substr(Off(1, 6), 256));
  MarkFree(img, 1, 6, true);
  img[EntryAt(4, 1) + 3] = static_cast<char>(t);
  img[EntryAt(4, 1) + 4] = static_cast<char>(s);
  for (int x = 36; ext && x <= 40; ++x) {
    long e = kBam + ext + 4 * (x - 36);
    bool used = x == t;
    img[e] = static_cast<char>(used ? 16 : 17);
    img[e + 1] = static_cast<char>(0xFF & ~(used && s < 8 ? 1 << s : 0));
    img[e + 2] = static_cast<char>(0xFF & ~(used && s >= 8 && s < 16 ? 1 << (s - 8) : 0));
    img[e + 3] = static_cast<char>(used && s == 16 ? 0 : 1);
  }
  return img;
}

// Tracks behind 35 are read and checked where a BAM covers them; what no
// BAM covers is said once. Each row: the image, its exit status, its
// faults and notes.
TEST(Check, TracksBehind35AndTheirBams) {
  const std::string kPrologicFormat =
      "Hinweis: Die BAM (18/0) hat die Formatkennung $50 statt $41 (\"A\"); eine 1541 schreibt nicht auf diese Disk";
  struct Row {
    const char* what;
    std::function<std::string(const TempDir&)> make;
    int rc;
    std::vector<std::string> lines;  // the faults, then the notes
  } rows[] = {
      {"42 tracks, F8 on track 41",
       [](const TempDir& t) { return Moved(t, 42, 41, 0); },
       0,
       {"Hinweis: Die BAM deckt die Spuren 36 bis 42 nicht ab: sie sind nur nach ihren Ketten geprüft"}},
      {"42 tracks with error bytes, one on F8's block",
       [](const TempDir& t) {
         std::string img = Moved(t, 42, 42, 16), errors(802, '\x01');
         errors[802 - 1] = 5;  // 42/16
         return img + errors;
       },
       0,
       {"Hinweis: Die BAM deckt die Spuren 36 bis 42 nicht ab: sie sind nur nach ihren Ketten geprüft",
        "Hinweis: Fehlercode 5 (23, READ ERROR) auf Spur 42: Sektor 16 von \"F8\""}},
      {"42 tracks, a SPEED DOS extension, F8 on 40/16",
       [](const TempDir& t) { return Moved(t, 42, 40, 16, 0xC0); },
       0,
       {"Hinweis: Die BAM deckt die Spuren 41 bis 42 nicht ab: sie sind nur nach ihren Ketten geprüft"}},
      {"42 tracks, a link to track 43",
       [](const TempDir& t) {
         std::string img = Moved(t, 42, 41, 0);
         Link(img, 41, 0, 43, 0);
         return img;
       },
       1,
       {"Fehler: \"F8\": die Kette verlässt die Disk: Block 41/0 verweist auf 43/0, das Image hat nur 42 Spuren",
        "Hinweis: Die BAM deckt die Spuren 36 bis 42 nicht ab: sie sind nur nach ihren Ketten geprüft"}},
      {"PrologicDOS: tracks 36 to 40 at $90, the name at $A4, format byte P",
       [](const TempDir& t) {
         std::string img = Moved(t, 40, 40, 3, 0x90);
         img[kBam + 2] = 'P';
         img.replace(kBam + 0xA4, 16, "PROLOGIC\xA0\xA0\xA0\xA0\xA0\xA0\xA0\xA0");
         return img;
       },
       0,
       {kPrologicFormat}},
      {"PrologicDOS with F8's block marked free",
       [](const TempDir& t) {
         std::string img = Moved(t, 40, 40, 3, 0x90);
         img[kBam + 2] = 'P';
         img.replace(kBam + 0x90 + 16, 4, "\x11\xFF\xFF\x01");
         return img;
       },
       1,
       {"Fehler: Spur 40: Sektor 3 von \"F8\" ist als frei markiert; ein Schreiben würde ihn zerstören",
        kPrologicFormat}},
      {"40 tracks, bytes at $AC that no extension's entries can be",
       [](const TempDir& t) {
         std::string img = Moved(t, 40, 36, 0);
         img.replace(kBam + 0xAC, 9, "SOMETHING");
         return img;
       },
       0,
       {"Hinweis: Die BAM-Erweiterung bei $AC hat ein unbekanntes Format: die Spuren 36 bis 40 sind nur nach ihren "
        "Ketten geprüft"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TempDir tmp;
    WriteBytes(tmp / "X.D64", row.make(tmp));
    Result r = D64dir(tmp, {"X.D64"});
    EXPECT_EQ(r.rc, row.rc) << r.err;
    std::vector<std::string> lines = Starting(r.err, "Fehler:"), notes = Starting(r.err, "Hinweis:");
    lines.insert(lines.end(), notes.begin(), notes.end());
    EXPECT_EQ(lines, row.lines) << r.err;
    EXPECT_NE(r.out.find("1    \"F8\"               PRG \n"), std::string::npos) << r.out;
  }
}

// A file that is no D64 gets its size line and nothing more.
TEST(Check, FilesThatAreNoD64StopAfterTheSizeLine) {
  struct Row {
    std::size_t size;
    char fill;
    const char* line;
  } rows[] = {
      {349'696, '\0', "Fehler: Das Image ist 349696 Bytes groß: ein D71-Image (1571), kein D64-Image"},
      {351'062, '\0', "Fehler: Das Image ist 351062 Bytes groß: ein D71-Image (1571), kein D64-Image"},
      {819'200, '\0', "Fehler: Das Image ist 819200 Bytes groß: ein D81-Image (1581), kein D64-Image"},
      {822'400, '\0', "Fehler: Das Image ist 822400 Bytes groß: ein D81-Image (1581), kein D64-Image"},
      {200'000, 'x',
       "Fehler: Das Image ist 200000 Bytes groß; ein D64-Image hat 174848, 175531, 196608, 197376, 205312 oder "
       "206114 Bytes"},
  };
  for (const Row& row : rows) {
    TempDir tmp;
    WriteBytes(tmp / "X.D64", std::string(row.size, row.fill));
    Result r = D64dir(tmp, {"--bam", "X.D64"});
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, std::string(row.line) + "\n");
  }
}

// The worst a walk can meet: every block outside track 18 in one ring, and
// 144 entries that all start on it. Each walk stops at the first block it
// meets twice, so the run ends after 144 walks of 664 blocks.
TEST(Check, WalksAreBoundedByTheBlocks) {
  TempDir tmp;
  std::string img = SmallImage(tmp);
  std::vector<std::pair<int, int>> ring;
  for (int t = 1; t <= 35; ++t)
    for (int s = 0; s < (t <= 17 ? 21 : t <= 24 ? 19 : t <= 30 ? 18 : 17); ++s)
      if (t != 18) ring.push_back({t, s});
  for (std::size_t i = 0; i < ring.size(); ++i) {
    auto next = ring[(i + 1) % ring.size()];
    Link(img, ring[i].first, ring[i].second, next.first, next.second);
  }
  const int order[] = {1, 4, 7, 10, 13, 16, 3, 6, 9, 12, 15, 18, 2, 5, 8, 11, 14, 17};
  for (int d = 0; d < 18; ++d) {
    Link(img, 18, order[d], d < 17 ? 18 : 0, d < 17 ? order[d + 1] : 255);
    for (int slot = 0; slot < 8; ++slot) {
      long e = EntryAt(order[d], slot);
      std::string name(16, '\xA0');
      std::string number = std::to_string(d * 8 + slot);
      name[0] = 'E';
      name.replace(1, number.size(), number);
      img[e + 2] = static_cast<char>(0x82);
      img[e + 3] = 1;
      img[e + 4] = 0;
      img.replace(e + 5, 16, name);
      img[e + 30] = 0;
      img[e + 31] = 0;
    }
  }
  WriteBytes(tmp / "RING.D64", img);
  Result r = D64dir(tmp, {"RING.D64"});
  EXPECT_EQ(r.rc, 1);
  EXPECT_EQ(Starting(r.out, "0    \"E").size(), 144u);
  std::size_t loops = 0;
  for (const std::string& l : Starting(r.err, "Fehler:")) loops += l.find("läuft im Kreis") != std::string::npos;
  EXPECT_EQ(loops, 144u);
}

TEST(Check, ErrorBytesAreNotesAndNoProblem) {
  TempDir tmp;
  std::string img = SmallImage(tmp);
  std::string errors(683, '\x01');
  errors[0] = 0;        // 1/0: none written
  errors[357 + 3] = 5;  // 18/3
  errors[357 + 4] = 5;  // 18/4
  errors[682] = 11;     // 35/16
  errors[11] = 5;       // 1/11, GAME's
  WriteBytes(tmp / "E.D64", img + errors);
  Result r = D64dir(tmp, {"E.D64"});
  EXPECT_EQ(r.rc, 0) << r.err;
  // Each block in use is named by its owner.
  EXPECT_EQ(Starting(r.err, "Hinweis:"),
            (std::vector<std::string>{"Hinweis: Fehlercode 5 (23, READ ERROR) auf Spur 1: Sektor 11 von \"GAME\"",
                                      "Hinweis: Fehlercode 5 (23, READ ERROR) auf Spur 18: Sektor 3",
                                      "Hinweis: Fehlercode 5 (23, READ ERROR) auf Spur 18: Sektor 4 vom Verzeichnis",
                                      "Hinweis: Fehlercode 11 (29, DISK ID MISMATCH) auf Spur 35: Sektor 16"}));
}

// A block count's digits and the blanks behind them put the quote in
// column 5 while they can; the name's first 0xA0 closes the quotes.
TEST(Listing, EntryLinesHaveThe1541Layout) {
  struct Row {
    int blocks;
    std::string name;  // 16 bytes
    unsigned char type;
    const char* line;
  } rows[] = {
      {0, "EMPTY\xA0\xA0\xA0\xA0\xA0\xA0\xA0\xA0\xA0\xA0\xA0", 0x82, "0    \"EMPTY\"            PRG "},
      {9, "SIXTEEN CHARS 16", 0x81, "9    \"SIXTEEN CHARS 16\" SEQ "},
      {10, "A\xA0\xA0\xA0\xA0\xA0\xA0\xA0\xA0\xA0\xA0\xA0\xA0\xA0\xA0\xA0", 0xC3, "10   \"A\"                USR<"},
      {100, "A\xA0,8,1\xA0\xA0\xA0\xA0\xA0\xA0\xA0\xA0\xA0\xA0", 0x02, "100  \"A\",8,1           *PRG "},
      {999, "\xA0\xA0\xA0\xA0\xA0\xA0\xA0\xA0\xA0\xA0\xA0\xA0\xA0\xA0\xA0\xA0", 0x80, "999  \"\"                 DEL "},
      {1000, "B\xA0\xA0\xA0\xA0\xA0\xA0\xA0\xA0\xA0\xA0\xA0\xA0\xA0\xA0\xA0", 0x84, "1000  \"B\"                REL "},
      {65535, "C\xA0\xA0\xA0\xA0\xA0\xA0\xA0\xA0\xA0\xA0\xA0\xA0\xA0\xA0\xA0", 0x87,
       "65535  \"C\"                ??? "},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    TempDir tmp;
    std::string img = SmallImage(tmp);
    long e = EntryAt(1, 0);
    img[e + 2] = static_cast<char>(row.type);
    img.replace(e + 5, 16, row.name);
    img[e + 30] = static_cast<char>(row.blocks & 255);
    img[e + 31] = static_cast<char>(row.blocks >> 8);
    WriteBytes(tmp / "X.D64", img);
    EXPECT_EQ(Lines(D64dir(tmp, {"X.D64"}).out)[1], row.line);
  }
}

TEST(Listing, ScratchedEntriesAreLeftOutAndSeveralImagesAreHeaded) {
  TempDir tmp;
  std::string img = SmallImage(tmp);
  img[EntryAt(1, 1) + 2] = 0;  // DEMO scratched: its blocks are then nobody's
  WriteBytes(tmp / "A.D64", img);
  Result r = D64dir(tmp, {"DISK/DISK_1.D64", "A.D64"});
  EXPECT_EQ(r.rc, 0);
  std::vector<std::string> l = Lines(r.out);
  EXPECT_EQ(l[0], "DISK/DISK_1.D64:");
  EXPECT_EQ(l[13], "");
  EXPECT_EQ(l[14], "A.D64:");
  EXPECT_EQ(l[16], "3    \"GAME\"             PRG ");
  EXPECT_EQ(l[17], "1    \"F1\"               PRG ");
  EXPECT_EQ(Starting(r.err, "Hinweis:"),
            std::vector<std::string>{"Hinweis: 2 Blöcke sind als belegt markiert, gehören aber zu nichts (Spur 1): ein "
                                     "Validate würde sie freigeben"});
  EXPECT_EQ(l.back(), "");
}

TEST(Listing, HeaderIsReverseOnlyOnATerminalAndControlCodesNeverRaw) {
  TempDir tmp;
  std::string img = SmallImage(tmp);
  img.replace(EntryAt(1, 0) + 5, 4, "\x1B\x0D\x93G");  // ESC, RETURN, CLR: reverse [, M, ♥
  WriteBytes(tmp / "X.D64", img);
  Result file = D64dir(tmp, {"X.D64"});
  EXPECT_EQ(file.out.find('\x1b'), std::string::npos);
  EXPECT_EQ(Lines(file.out)[1], "3    \"[M♥G\"             PRG ");
  Result term = D64dir(tmp, {"X.D64"}, true, true);
  EXPECT_EQ(Lines(term.out)[0], "0 \x1b[7m\"DISK            \" DI 2A\x1b[m");
  EXPECT_EQ(Lines(term.out)[1], "3    \"\x1b[7m[M♥\x1b[mG\"             PRG ");
  Result ascii = D64dir(tmp, {"X.D64"}, false, false);
  EXPECT_EQ(Lines(ascii.out)[1], "3    \"[M?G\"             PRG ");
}

TEST(Bam, PictureShowsEveryBlocksState) {
  TempDir tmp;
  std::string img = SmallImage(tmp);
  MarkFree(img, 1, 11, true);   // GAME's, marked free
  MarkFree(img, 1, 20, false);  // nobody's, marked used
  WriteBytes(tmp / "X.D64", img);
  Result r = D64dir(tmp, {"--bam", "X.D64"});
  std::vector<std::string> l = Lines(r.out);
  ASSERT_GE(l.size(), 51u);
  EXPECT_EQ(l[13], "Spur  0         1         2");
  EXPECT_EQ(l[14], "      012345678901234567890");
  EXPECT_EQ(l[15], "   1  ●●●●●●●····✗●●●●●···○");
  EXPECT_EQ(l[16], "   2  ·····················");
  EXPECT_EQ(l[32], "  18  ●●··●··············");
  EXPECT_EQ(l[50], "● belegt  · frei  ✗ genutzt, aber frei markiert  ○ belegt, aber ungenutzt");
  Result ascii = D64dir(tmp, {"-b", "X.D64"}, false);
  EXPECT_EQ(Lines(ascii.out)[15], "   1  #######....X#####...o");
  Result term = D64dir(tmp, {"-b", "X.D64"}, true, true);
  EXPECT_NE(term.out.find("\x1b[1;31m✗\x1b[m"), std::string::npos);
}

TEST(Petscii, CodesOfBothSets) {
  struct Row {
    int code;
    CharSet set;
    char32_t ch;
    bool reverse;
  } rows[] = {
      {0x41, CharSet::kUpper, U'A', false},    {0x41, CharSet::kLower, U'a', false},
      {0x61, CharSet::kUpper, U'♠', false},    {0x61, CharSet::kLower, U'A', false},
      {0xC1, CharSet::kUpper, U'♠', false},    {0xDA, CharSet::kLower, U'Z', false},
      {0x5C, CharSet::kUpper, U'£', false},    {0x5E, CharSet::kLower, U'↑', false},
      {0x27, CharSet::kUpper, U'\'', false},   {0xA0, CharSet::kUpper, U' ', false},
      {0xE0, CharSet::kUpper, U' ', false},    {0xFF, CharSet::kUpper, U'π', false},
      {0xDE, CharSet::kUpper, U'π', false},    {0xFF, CharSet::kLower, 0x1FB96, false},
      {0x7E, CharSet::kLower, 0x1FB96, false}, {0xBA, CharSet::kLower, U'✓', false},
      {0xBA, CharSet::kUpper, 0x1FB7F, false}, {0xA9, CharSet::kLower, 0x1FB99, false},
      {0x60, CharSet::kUpper, U'─', false},    {0xC3, CharSet::kUpper, 0x1FB78, false},
      {0xA6, CharSet::kUpper, 0x2592, false},  {0xE6, CharSet::kUpper, 0x2592, false},
      {0x05, CharSet::kUpper, U'E', true},     {0x05, CharSet::kLower, U'e', true},
      {0x1C, CharSet::kUpper, U'£', true},     {0x93, CharSet::kUpper, U'♥', true},
      {0x93, CharSet::kLower, U'S', true},     {0x00, CharSet::kUpper, U'@', true},
  };
  for (const Row& r : rows) {
    d64::Glyph g = d64::GlyphOf(static_cast<std::uint8_t>(r.code), r.set);
    EXPECT_EQ(g.ch, r.ch) << std::hex << r.code;
    EXPECT_EQ(g.reverse, r.reverse) << std::hex << r.code;
  }
  // Codes that the C64 shows alike share a character; no two others do but
  // the shifted space (0xA0), shown as a blank.
  for (CharSet set : {CharSet::kUpper, CharSet::kLower}) {
    for (int code = 0x20; code < 0x100; ++code) {
      if (code >= 0x80 && code < 0xA0) continue;
      int same = code >= 0x60 && code < 0x80   ? code + 0x60
                 : code >= 0xE0 && code < 0xFF ? code - 0x40
                 : code == 0xFF                ? 0xDE
                                               : code;
      EXPECT_EQ(d64::GlyphOf(static_cast<std::uint8_t>(code), set).ch,
                d64::GlyphOf(static_cast<std::uint8_t>(same), set).ch);
      for (int other = 0x20; other < same; ++other) {
        if ((other >= 0x60 && other < 0xA0) || other >= 0xE0 || (other == 0x20 && same == 0xA0)) continue;
        EXPECT_NE(d64::GlyphOf(static_cast<std::uint8_t>(other), set).ch,
                  d64::GlyphOf(static_cast<std::uint8_t>(same), set).ch)
            << std::hex << other << " " << same;
      }
    }
  }
}

// The usage line names every option of the help (but the help's and the
// version's own), and no line of the help is wider than 79 columns, in
// either language.
TEST(Run, UsageNamesEveryOptionAndTheHelpFits79Columns) {
  for (const char* language : {"", "de"}) {
    c64test::SpeakLanguage(language);
    TempDir tmp;
    Result help = D64dir(tmp, {"--help"});
    std::vector<std::string> lines = Lines(help.out);
    ASSERT_GT(lines.size(), 10u);
    for (const std::string& line : lines) {
      std::size_t columns = 0;
      for (unsigned char c : line) columns += (c & 0xC0) != 0x80;  // narrow characters only
      EXPECT_LE(columns, 79u) << language << ": " << line;
    }
    for (std::string_view option : {"-l", "--lower", "-b", "--bam", "-q", "--quiet", "-x", "--json"})
      EXPECT_NE(lines[0].find(std::string(option) + (option == "-x" ? " " : "")), std::string::npos)
          << language << ": " << option << " in " << lines[0];
  }
  c64test::SpeakLanguage("de");
}

// What was asked for comes on standard output, what went wrong on standard
// error, and the other stream stays empty.
TEST(Run, ArgumentsAndExitStatus) {
  constexpr bool kOut = false, kErr = true;
  const char* const kUsage = "Aufruf: d64dir [-l|--lower] [-b|--bam] [-q|--quiet] [-x DIR|--json] <Image> ...";
  struct Row {
    std::vector<std::string> args;
    int rc;
    bool on_err;
    const char* first_line;
  } rows[] = {
      {{}, 2, kErr, kUsage},
      {{"-z", "A.D64"}, 2, kErr, "d64dir: unbekannte Option \"-z\""},
      {{"-lqz"}, 2, kErr, "d64dir: unbekannte Option \"-lqz\""},
      {{"-lqx"}, 2, kErr, "d64dir: -x braucht ein Verzeichnis"},
      {{"A.D64", "--extract"}, 2, kErr, "d64dir: --extract braucht ein Verzeichnis"},
      {{"--extract=", "A.D64"}, 2, kErr, "d64dir: --extract braucht ein Verzeichnis"},
      {{"-x", "A.D64"}, 2, kErr, kUsage},
      {{"-xOUT", "--json", "A.D64"}, 2, kErr, "d64dir: -x und --json gehen nicht zusammen"},
      {{"-bh", "A.D64"}, 0, kOut, kUsage},
      {{"--help"}, 0, kOut, kUsage},
      {{"A.D64", "-h"}, 0, kOut, kUsage},
      {{"--version"}, 0, kOut, "d64dir "},
      {{"--lower"}, 2, kErr, kUsage},
      {{"MISSING.D64"}, 1, kErr, "Fehler: \"MISSING.D64\" konnte nicht gelesen werden: nicht gefunden"},
      {{"."}, 1, kErr, "Fehler: \".\" konnte nicht gelesen werden: keine Datei"},
      {{"--", "-b"}, 1, kErr, "Fehler: \"-b\" konnte nicht gelesen werden: nicht gefunden"},
      {{"-lb", "disk/disk_1.d64"}, 0, kOut, "0 \"disk            \" di 2a"},
      {{"disk\\DISK_1.D64"}, 0, kOut, "0 \"DISK            \" DI 2A"},
  };
  for (const Row& row : rows) {
    TempDir tmp;
    SmallImage(tmp);
    Result r = D64dir(tmp, row.args);
    std::string joined;
    for (const std::string& a : row.args) joined += a + " ";
    SCOPED_TRACE(joined + "\n" + r.both);
    EXPECT_EQ(r.rc, row.rc);
    EXPECT_EQ(Lines(row.on_err ? r.err : r.out)[0].rfind(row.first_line, 0), 0u);
    EXPECT_EQ(row.on_err ? r.out : r.err, "");
  }
}

// -q: no listing and no picture; of several images, only those with a
// finding are named, each above its lines, all on standard error.
TEST(Run, QuietGivesOnlyTheFindings) {
  TempDir tmp;
  std::string img = SmallImage(tmp);
  std::string noted = img, faulty = img;
  noted[EntryAt(1, 0) + 30] = 4;
  MarkFree(faulty, 1, 11, true);
  WriteBytes(tmp / "NOTED.D64", noted);
  WriteBytes(tmp / "BAD.D64", faulty);
  Result one = D64dir(tmp, {"-q", "DISK/DISK_1.D64"});
  EXPECT_EQ(one.rc, 0);
  EXPECT_EQ(one.both, "");
  Result all = D64dir(tmp, {"-qb", "DISK/DISK_1.D64", "NOTED.D64", "BAD.D64", "MISSING.D64"});
  EXPECT_EQ(all.rc, 1);
  EXPECT_EQ(all.out, "");
  EXPECT_EQ(all.err, "NOTED.D64:\n"
                     "Hinweis: \"GAME\" (ab 1/0): der Eintrag nennt 4 Blöcke, die Kette hat 3\n"
                     "BAD.D64:\n"
                     "Fehler: Spur 1: Sektor 11 von \"GAME\" ist als frei markiert; ein Schreiben würde ihn zerstören\n"
                     "MISSING.D64:\n"
                     "Fehler: \"MISSING.D64\" konnte nicht gelesen werden: nicht gefunden\n");
  EXPECT_EQ(D64dir(tmp, {"--quiet", "BAD.D64"}).err, Lines(all.err)[3] + "\n");
}

// Each image's listing comes on standard output, its findings on standard
// error, and a file that both go to holds them in the order of the images.
TEST(Run, ListingOnStandardOutputFindingsOnStandardError) {
  TempDir tmp;
  std::string img = SmallImage(tmp);
  std::string noted = img, faulty = img;
  noted[EntryAt(1, 0) + 30] = 4;
  MarkFree(faulty, 1, 11, true);
  WriteBytes(tmp / "NOTED.D64", noted);
  WriteBytes(tmp / "BAD.D64", faulty);
  Result r = D64dir(tmp, {"BAD.D64", "MISSING.D64", "NOTED.D64"});
  EXPECT_EQ(r.rc, 1);
  const std::string bad_listing = D64dir(tmp, {"BAD.D64"}).out, noted_listing = D64dir(tmp, {"NOTED.D64"}).out;
  const std::string bad = "Fehler: Spur 1: Sektor 11 von \"GAME\" ist als frei markiert; ein Schreiben würde ihn "
                          "zerstören\n",
                    missing = "Fehler: \"MISSING.D64\" konnte nicht gelesen werden: nicht gefunden\n",
                    note = "Hinweis: \"GAME\" (ab 1/0): der Eintrag nennt 4 Blöcke, die Kette hat 3\n";
  EXPECT_EQ(r.err, bad + missing + note);
  EXPECT_EQ(r.out, "BAD.D64:\n" + bad_listing + "\nMISSING.D64:\n\nNOTED.D64:\n" + noted_listing + "\n");
  EXPECT_EQ(r.both, "BAD.D64:\n" + bad_listing + bad + "\nMISSING.D64:\n" + missing + "\nNOTED.D64:\n" + noted_listing +
                        note + "\n");
}

// Without a German catalogue chosen d64dir speaks English, in the same
// shapes: one line per finding, the usage on a wrong call, the picture's
// words.
TEST(Run, EnglishWhereNoCatalogueIsChosen) {
  English english;
  TempDir tmp;
  std::string img = SmallImage(tmp);
  std::string faulty = img;
  MarkFree(faulty, 1, 11, true), MarkFree(faulty, 1, 12, true);  // GAME's 1/11 and DEMO's 1/12
  MarkFree(faulty, 2, 0, false), MarkFree(faulty, 5, 1, false);
  faulty[EntryAt(1, 2) + 30] = 2;
  faulty[kBam + 2] = 0x42;
  WriteBytes(tmp / "BAD.D64", faulty);
  Result r = D64dir(tmp, {"-b", "BAD.D64", "MISSING.D64"});
  EXPECT_EQ(r.rc, 1);
  EXPECT_EQ(Lines(r.err),
            (std::vector<std::string>{
                "Error: Track 1: sector 11 of \"GAME\" is marked free; a write would destroy it",
                "Error: Track 1: sector 12 of \"DEMO\" is marked free; a write would destroy it",
                "Note: The BAM (18/0) has the format byte $42 instead of $41 (\"A\"); a 1541 does not write to this "
                "disk",
                "Note: \"F1\" (from 1/13): the entry says 2 blocks, the chain has 1",
                "Note: 2 blocks are marked used but belong to nothing (tracks 2, 5): a validate would free them",
                "Error: \"MISSING.D64\" could not be read: not found",
            }));
  std::vector<std::string> l = Lines(r.out);
  ASSERT_GE(l.size(), 52u) << r.out;
  EXPECT_EQ(l[14], "Track 0         1         2");
  EXPECT_EQ(l[16], "   1  ●●●●●●●····✗✗●●●●····");
  EXPECT_EQ(l[51], "● used  · free  ✗ in use, but marked free  ○ marked used, but unused");
  Result usage = D64dir(tmp, {"-y"});
  EXPECT_EQ(usage.rc, 2);
  EXPECT_EQ(usage.err, "d64dir: unknown option \"-y\"\n"
                       "Usage: d64dir [-l|--lower] [-b|--bam] [-q|--quiet] [-x DIR|--json] D64-IMAGE...\n");
  Result help = D64dir(tmp, {"--help"});
  EXPECT_EQ(Lines(help.out)[0], "Usage: d64dir [-l|--lower] [-b|--bam] [-q|--quiet] [-x DIR|--json] D64-IMAGE...");
  EXPECT_EQ(Lines(help.out).back(), "Full description: man d64dir");
}

TEST(TextOut, NoControlReachesTheOutputAndAsciiSpellsOut) {
  struct Row {
    bool utf8, terminal;
    std::string in;
    common::Style style;
    std::string out;
  } rows[] = {
      {true, false, "a\x1b[2Jb\x07\x7f", common::Style::kPlain, "a?[2Jb??"},
      {true, false,
       "\xC2\x9B"
       "c",
       common::Style::kPlain, "?c"},  // C1 control CSI
      {true, false, "\xFF\xC3(", common::Style::kPlain,
       "?"
       "?("},
      {true, false, "größer", common::Style::kReverse, "größer"},
      {true, true, "größer", common::Style::kReverse, "\x1b[7mgrößer\x1b[m"},
      {false, true, "Größe ✗ ß", common::Style::kPlain, "Groesse ? ss"},
  };
  for (const Row& r : rows) {
    common::TextOut out(r.utf8, r.terminal);
    out.Put(r.in, r.style);
    EXPECT_EQ(out.Text(), r.out) << r.in;
  }
}

}  // namespace
