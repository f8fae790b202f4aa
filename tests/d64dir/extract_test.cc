// d64dir -x and --json in-process: the PC names, the list's fields, the
// round trip kestro -> d64dir -x -> kestro over random name lists, hostile
// images and directories, and the JSON document.
#include "d64dir/extract.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "common/textout.h"
#include "d64dir/d64dir.h"
#include "kestro/kestro.h"
#include "tests/script_console.h"
#include "tests/testutil.h"

namespace {

namespace fs = std::filesystem;
using c64test::ReadBytes;
using c64test::TempDir;
using c64test::WriteBytes;
using d64::CharSet;

// A run's exit status, standard output and standard error.
struct Result {
  int rc;
  std::string out, err;
};

Result D64dir(const TempDir& tmp, std::vector<std::string> args) {
  common::TextOut out(true, false), err(true, false);
  common::DosFs dos(tmp.Path());
  d64dir::HostImageFiles files(dos);
  int rc = d64dir::RunD64dir(args, out, err, files);
  return {rc, out.Text(), err.Text()};
}

struct Entry {
  std::string cbm;  // the list's first field, type part included
  std::string data;
};

// The set `name` made by kestro from `entries`: the images' names, in order.
std::vector<std::string> Kestro(const TempDir& tmp, const std::string& name, const std::vector<Entry>& entries) {
  c64test::MakeDir(tmp / name);
  std::string list;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    WriteBytes(tmp / (name + "/" + std::to_string(i + 1)), entries[i].data);
    list.append("\"").append(entries[i].cbm).append("\",\"").append(std::to_string(i + 1)).append("\"\r\n");
  }
  WriteBytes(tmp / (name + "/" + name + ".LST"), list);
  c64test::ScriptConsole con;
  common::DosFs dos(tmp.Path());
  EXPECT_EQ(kestro::RunKestro({name}, con, dos), 0) << con.Output();
  std::vector<std::string> images;
  for (int n = 1; c64test::Exists(tmp / (name + "/" + name + "_" + std::to_string(n) + ".D64")); ++n)
    images.push_back(name + "/" + name + "_" + std::to_string(n) + ".D64");
  return images;
}

std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string Name16(std::string s) { return s.append(16 - s.size(), '\xA0'); }
const std::uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }

TEST(ExtractNames, PcNamesArePortableNeverEmptyAndNoPath) {
  struct Row {
    const char* what;
    std::string name;
    CharSet set;
    const char* base;
  } rows[] = {
      {"letters and digits stay as shown", "GAME2", CharSet::kUpper, "GAME2"},
      {"a blank becomes _, runs of them one", "PART  1", CharSet::kUpper, "PART_1"},
      {"the lower-case set shows 0x41 as a", "GAME", CharSet::kLower, "game"},
      {"a path's parts are joined, its dots in front dropped", "../ETC/PASSWD", CharSet::kUpper, "ETC_PASSWD"},
      {"no leading dot or dash, no trailing dot", "-.RF.", CharSet::kUpper, "RF"},
      {"graphics and control codes are left out",
       "\x71\x0D"
       "A\x71"
       "B\xD3",
       CharSet::kUpper, "AB"},
      {"only graphics: the entry's number", "\x71\x71\x71", CharSet::kUpper, "file-007"},
      {"the name ends at its first 0xA0",
       "AB\xA0"
       "CD",
       CharSet::kUpper, "AB"},
      {"two dots stay inside a name", "A..B", CharSet::kUpper, "A..B"},
  };
  for (const Row& row : rows) EXPECT_EQ(d64dir::PcBase(Bytes(Name16(row.name)), row.set, 7), row.base) << row.what;
}

TEST(ExtractNames, TheListCarriesTheNameBytesUpToTheLastThatIsNoShiftSpace) {
  struct Row {
    const char* what;
    std::string name;
    std::string field;
    bool carried;
  } rows[] = {
      {"the padding goes", "GAME", "GAME", true},
      {"a 0xA0 inside stays, and what follows it",
       "AB\xA0"
       "CD",
       "AB\xA0"
       "CD",
       true},
      {"sixteen bytes, graphics and CR too",
       "\x71\x0D\xFF"
       "0123456789ABC",
       "\x71\x0D\xFF"
       "0123456789ABC",
       true},
      {"a quote ends the field: left out", "A\"B", "AB", false},
      {"a comma starts the type", "A,B", "AB", false},
      {"a backslash empties the field", "A\\B", "AB", false},
      {"a NUL ends it", std::string("A\0B", 3), "AB", false},
      {"a leading Ctrl-Z ends the list",
       "\x1A"
       "AB",
       "AB", false},
      {"a Ctrl-Z further on is a byte",
       "A\x1A"
       "B",
       "A\x1A"
       "B",
       true},
  };
  for (const Row& row : rows) {
    bool carried = true;
    EXPECT_EQ(d64dir::ListName(Bytes(Name16(row.name)), carried), row.field) << row.what;
    EXPECT_EQ(carried, row.carried) << row.what;
  }
}

// The property of the round trip: random name lists (names of any bytes the
// list carries, every type letter, empty files, DEL entries, files of many
// blocks, enough of them to roll over) made into images by kestro, extracted
// into a directory of the set's name and made again: the same images.
TEST(ExtractRoundTrip, KestroImagesExtractedAndRebuiltAreTheSame) {
  for (unsigned seed = 1; seed <= 6; ++seed) {
    std::mt19937 rng(seed);
    auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    std::vector<Entry> entries(static_cast<std::size_t>(1 + pick(seed % 2 ? 40 : 160)));
    for (Entry& e : entries) {
      int length = pick(18);
      for (int i = 0; i < length; ++i) {
        char c = static_cast<char>(1 + pick(255));
        if (c == '"' || c == ',' || c == '\\' || (i == 0 && c == '\x1A')) c = 'X';
        e.cbm.push_back(c);
      }
      static const char* const kTypes[] = {"", "", ",S", ",U", ",D", ",R", ",p", ",seq"};
      e.cbm += kTypes[pick(8)];
      int size = pick(4) == 0 ? 0 : pick(3) == 0 ? pick(40'000) : pick(600);
      e.data = c64test::PatternBytes(static_cast<std::size_t>(size), seed * 1000 + static_cast<unsigned>(size));
    }
    TempDir tmp;
    std::vector<std::string> images = Kestro(tmp, "SET", entries);
    ASSERT_FALSE(images.empty());
    std::vector<std::string> args = {"-x", "AGAIN/SET"};
    args.insert(args.end(), images.begin(), images.end());
    c64test::MakeDir(tmp / "AGAIN");
    Result r = D64dir(tmp, args);
    EXPECT_EQ(r.rc, 0) << r.err;
    c64test::ScriptConsole con;
    common::DosFs dos(tmp / "AGAIN");
    ASSERT_EQ(kestro::RunKestro({"SET"}, con, dos), 0) << con.Output();
    for (const std::string& image : images)
      EXPECT_EQ(ReadBytes(tmp / ("AGAIN/" + image)), ReadBytes(tmp / image)) << "seed " << seed << ": " << image;
    EXPECT_FALSE(c64test::Exists(tmp / ("AGAIN/SET/SET_" + std::to_string(images.size() + 1) + ".D64")));
  }
}

// 144 entries of the name "../../X" and names of "/" and ".." stay inside
// the directory, each a file of its own; the list names each once.
TEST(ExtractHostile, NamesOfPathsStayInsideTheDirectory) {
  TempDir tmp;
  std::vector<Entry> entries(144, Entry{"../../X", "data"});
  entries[0] = {"/", "slash"};
  entries[1] = {"..", "dots"};
  std::vector<std::string> images = Kestro(tmp, "EVIL", entries);
  ASSERT_EQ(images.size(), 1u);
  c64test::MakeDir(tmp / "in");
  Result r = D64dir(tmp, {"-x", "in/out", images[0]});
  EXPECT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(Names(tmp / "in"), std::vector<std::string>{"out"});
  std::vector<std::string> names = Names(tmp / "in/out");
  ASSERT_EQ(names.size(), 145u);
  EXPECT_EQ(names[0], "X-10.prg");
  EXPECT_TRUE(c64test::Exists(tmp / "in/out/X-142.prg"));
  EXPECT_EQ(ReadBytes(tmp / "in/out/file-001.prg"), "slash");
  EXPECT_EQ(ReadBytes(tmp / "in/out/file-002.prg"), "dots");
  std::string list = ReadBytes(tmp / "in/out/out.LST");
  EXPECT_EQ(list.rfind("\"/\",\"file-001.prg\"\r\n\"..\",\"file-002.prg\"\r\n\"../../X\",\"X.prg\"\r\n", 0), 0u)
      << list;
}

// A name that comes back image after image takes the next free suffix of
// its base and extension, without regard to case: past the names of files
// that were there before, and past a name of that form that another base
// holds as it stands.
TEST(ExtractHostile, SuffixesGoOnAcrossImagesPastWhatIsTaken) {
  TempDir tmp;
  std::vector<std::string> first = Kestro(tmp, "ONE", {{"GAME", "1"}, {"\xC7\xC1\xCD\xC5", "2"}, {"GAME,S", "3"}});
  std::vector<std::string> second =
      Kestro(tmp, "TWO", {{"GAME", "4"}, {"GAME-2", "5"}, {"GAME", "6"}, {"GAME,S", "7"}});
  c64test::MakeDir(tmp / "OUT");
  WriteBytes(tmp / "OUT/Game-4.prg", "mine");
  Result r = D64dir(tmp, {"-l", "-x", "OUT", first[0], second[0], first[0]});
  EXPECT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(ReadBytes(tmp / "OUT/Game-4.prg"), "mine");
  std::string list = ReadBytes(tmp / "OUT/OUT.LST");
  EXPECT_EQ(list, "\"GAME\",\"game.prg\"\r\n\"\xC7\xC1\xCD\xC5\",\"GAME-2.prg\"\r\n\"GAME,S\",\"game.seq\"\r\n"
                  "\"GAME\",\"game-3.prg\"\r\n\"GAME-2\",\"game-2-2.prg\"\r\n\"GAME\",\"game-5.prg\"\r\n"
                  "\"GAME,S\",\"game-2.seq\"\r\n"
                  "\"GAME\",\"game-6.prg\"\r\n\"\xC7\xC1\xCD\xC5\",\"GAME-7.prg\"\r\n\"GAME,S\",\"game-3.seq\"\r\n");
  EXPECT_EQ(Names(tmp / "OUT").size(), 12u);
}

// A file that exists keeps its bytes: the entry takes the next free suffix.
// A list that exists, a directory that is a file or a symbolic link: the
// run refuses and writes nothing.
TEST(ExtractHostile, NothingThatExistsIsReplacedOrWrittenThrough) {
  TempDir tmp;
  std::vector<std::string> images = Kestro(tmp, "SET", {{"GAME", "new"}, {"GAME", "newer"}});
  c64test::MakeDir(tmp / "OUT");
  WriteBytes(tmp / "OUT/GAME.prg", "mine");
  WriteBytes(tmp / "OUT/game-2.prg", "mine too");
  Result r = D64dir(tmp, {"-x", "OUT", images[0]});
  EXPECT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(ReadBytes(tmp / "OUT/GAME.prg"), "mine");
  EXPECT_EQ(ReadBytes(tmp / "OUT/game-2.prg"), "mine too");
  EXPECT_EQ(ReadBytes(tmp / "OUT/GAME-3.prg"), "new");
  EXPECT_EQ(ReadBytes(tmp / "OUT/GAME-4.prg"), "newer");
  EXPECT_EQ(ReadBytes(tmp / "OUT/OUT.LST"), "\"GAME\",\"GAME-3.prg\"\r\n\"GAME\",\"GAME-4.prg\"\r\n");

  struct Row {
    const char* what;
    const char* dir;
    const char* line;
  } rows[] = {
      {"the list exists", "OUT", "Error: \"OUT/OUT.LST\" exists; d64dir replaces no file"},
      {"a file", "FILE", "Error: \"FILE\" is no directory"},
      {"a symbolic link to a directory", "LINK", "Error: \"LINK\" is no directory"},
      {"no name for the list", ".", "Error: \".\" gives no name for the list: name the directory itself"},
  };
  WriteBytes(tmp / "FILE", "x");
  c64test::MakeDir(tmp / "ELSEWHERE");
  fs::create_symlink(tmp / "ELSEWHERE", tmp / "LINK");
  for (const Row& row : rows) {
    std::vector<std::string> before = Names(tmp.Path());
    Result refused = D64dir(tmp, {"-x", row.dir, images[0]});
    EXPECT_EQ(refused.rc, 1) << row.what;
    EXPECT_EQ(refused.out, "") << row.what;
    EXPECT_EQ(refused.err, std::string(row.line) + "\n") << row.what;
    EXPECT_EQ(Names(tmp.Path()), before) << row.what;
  }
  EXPECT_TRUE(Names(tmp / "ELSEWHERE").empty());
  EXPECT_EQ(Names(tmp / "OUT").size(), 5u);
}

// The directory's missing parents are made as mkdir -p makes them; a parent
// the user named may be a link, the directory itself may not. An error of
// the system is named in the C library's words, never by its number.
TEST(ExtractHostile, MissingParentsAreMadeAndSystemErrorsNamedInWords) {
  TempDir tmp;
  std::vector<std::string> images = Kestro(tmp, "SET", {{"GAME", "bytes"}});
  WriteBytes(tmp / "FILE", "x");
  c64test::MakeDir(tmp / "ELSEWHERE");
  fs::create_symlink(tmp / "ELSEWHERE", tmp / "LINK");
  fs::create_symlink("LOOP", tmp / "LOOP");
  c64test::MakeDir(tmp / "new");
  fs::create_symlink(tmp / "ELSEWHERE", tmp / "new/LINK");
  struct Row {
    const char* dir;
    const char* list;  // the list written, or empty
    const char* line;  // the error, or empty
  } rows[] = {
      {"out2/SET", "out2/SET/SET.LST", ""},
      {"a/b/c/", "a/b/c/c.LST", ""},
      {"LINK/NEW", "ELSEWHERE/NEW/NEW.LST", ""},
      {"LINK/NEW2/", "ELSEWHERE/NEW2/NEW2.LST", ""},
      {"FILE/SUB", "", "Error: cannot create the directory \"FILE/SUB\": Not a directory"},
      {"LOOP/SUB", "", "Error: cannot create the directory \"LOOP/SUB\": Too many levels of symbolic links"},
      {"new/LINK", "", "Error: \"new/LINK\" is no directory"},
  };
  for (const Row& row : rows) {
    Result r = D64dir(tmp, {"-x", row.dir, images[0]});
    EXPECT_EQ(r.rc, row.list[0] ? 0 : 1) << row.dir;
    EXPECT_EQ(r.err, row.line[0] ? std::string(row.line) + "\n" : "") << row.dir;
    if (row.list[0]) {
      EXPECT_EQ(ReadBytes(tmp / row.list), "\"GAME\",\"GAME.prg\"\r\n") << row.dir;
    }
  }
  EXPECT_EQ(Names(tmp / "ELSEWHERE"), (std::vector<std::string>{"NEW", "NEW2"}));
  // An image that cannot be opened, in words.
  Result r = D64dir(tmp, {"LOOP/X.D64"});
  EXPECT_EQ(r.err, "Error: \"LOOP/X.D64\" could not be read: Too many levels of symbolic links\n");
}

// Where a sector lies in a 35-track image.
long Off(int t, int s) {
  long blocks = 0;
  for (int i = 1; i < t; ++i) blocks += i <= 17 ? 21 : i <= 24 ? 19 : i <= 30 ? 18 : 17;
  return (blocks + s) * 256;
}

// A chain that loops is written up to the loop, named, and ends the run
// with 1; the sound files beside it are written whole. A DEL entry of no
// blocks gives an empty file, a REL file its data with a note.
TEST(ExtractDamaged, ABrokenChainIsWrittenUpToTheBreak) {
  TempDir tmp;
  std::string big = c64test::PatternBytes(600, 3);
  std::vector<std::string> images =
      Kestro(tmp, "SET", {{"FIRST", "one"}, {"LOOP", big}, {"ART,D", ""}, {"AFTER", "two"}});
  std::string img = ReadBytes(tmp / images[0]);
  // FIRST at 1/0, LOOP at 1/11, 1/1, 1/12 (the 1541's interleave); LOOP's
  // last block links back to its first.
  img[Off(1, 12)] = 1;
  img[Off(1, 12) + 1] = 11;
  WriteBytes(tmp / images[0], img);
  Result r = D64dir(tmp, {"-x", "OUT", images[0]});
  EXPECT_EQ(r.rc, 1) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("Error: SET/SET_1.D64: entry 2 \"LOOP\": its chain breaks after 3 blocks; written up to "
                       "the break as \"LOOP.prg\""),
            std::string::npos)
      << r.err;
  std::string looped = ReadBytes(tmp / "OUT/LOOP.prg");
  EXPECT_EQ(looped.size(), 3u * 254);
  EXPECT_EQ(looped.substr(0, 600), big);
  EXPECT_EQ(ReadBytes(tmp / "OUT/FIRST.prg"), "one");
  EXPECT_EQ(ReadBytes(tmp / "OUT/ART.del"), "");
  EXPECT_EQ(ReadBytes(tmp / "OUT/AFTER.prg"), "two");
  EXPECT_EQ(ReadBytes(tmp / "OUT/OUT.LST"),
            "\"FIRST\",\"FIRST.prg\"\r\n\"LOOP\",\"LOOP.prg\"\r\n\"ART,D\",\"ART.del\"\r\n\"AFTER\",\"AFTER.prg\"\r\n");
}

// The last block of the chain of entry `slot` of 18/1, walked by its links.
long LastBlockOf(const std::string& img, int slot) {
  int t = static_cast<unsigned char>(img[Off(18, 1) + 32 * slot + 3]);
  int s = static_cast<unsigned char>(img[Off(18, 1) + 32 * slot + 4]);
  while (img[Off(t, s)] != 0) {
    int nt = static_cast<unsigned char>(img[Off(t, s)]), ns = static_cast<unsigned char>(img[Off(t, s) + 1]);
    t = nt, s = ns;
  }
  return Off(t, s);
}

// A last block's offset byte (its link's second byte) read as the 1541
// reads it: 2 and above end the file at that byte; 1 lies behind the
// pointer, which starts at 2, so the drive reads the block whole and ends
// the file with it (a note); 0 marks no end at all, so the drive reads the
// block whole and runs on (a fault). -x writes what the drive reads of the
// file's own blocks. One block of 0/0 is the empty file kestro writes.
TEST(ExtractDamaged, ALastBlocksOffsetByteIsReadAsThe1541ReadsIt) {
  TempDir tmp;
  std::string info = c64test::PatternBytes(11'939, 7);  // 47 blocks of 254 bytes and 1 byte
  std::vector<std::string> images = Kestro(tmp, "SET", {{"INFO,S", info}, {"ONE", "x"}, {"EMPTY", ""}});
  ASSERT_EQ(images.size(), 1u);
  std::string sound = ReadBytes(tmp / images[0]);
  std::string whole_last = info + std::string(253, '\0');  // the last block's 254 bytes: 1 and kestro's zeros
  std::string one_whole = std::string("x").append(253, '\0');
  struct Row {
    const char* what;
    int slot;  // the entry
    int offset;
    const char* kind;   // the JSON kind, or empty: no finding
    const char* line;   // the finding's line
    std::string bytes;  // the file -x writes
  } rows[] = {
      {"INFO ends at its one byte in the last block", 0, 2, "", "", info},
      {"INFO's last block of offset 1 is read whole", 0, 1, "last-offset-one",
       "Note: \"INFO\": the last block 3/13 ends with the link 0/1: a 1541 reads all its 254 bytes, as for 0/255",
       whole_last},
      {"INFO's last block of offset 0 is read whole, and then no end", 0, 0, "last-offset",
       "Error: \"INFO\": the last block 3/13 ends with the link 0/0, which marks no end: a 1541 reads its 254 bytes, "
       "then the block before it again, without end",
       whole_last},
      {"ONE's one block of offset 1 is read whole", 1, 1, "last-offset-one",
       "Note: \"ONE\": the last block 3/3 ends with the link 0/1: a 1541 reads all its 254 bytes, as for 0/255",
       one_whole},
      {"EMPTY's one block of 0/0 is kestro's empty file", 2, 0, "", "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::string img = sound;
    long last = LastBlockOf(img, row.slot);
    img[last + 1] = static_cast<char>(row.offset);
    WriteBytes(tmp / "IMG.D64", img);
    bool fault = std::string(row.line).starts_with("Error:");

    Result check = D64dir(tmp, {"IMG.D64"});
    EXPECT_EQ(check.rc, fault ? 1 : 0);
    EXPECT_EQ(check.err, row.line[0] ? std::string(row.line) + "\n" : "");
    EXPECT_EQ(check.out, D64dir(tmp, {images[0]}).out) << "the listing is that of the sound image";

    nlohmann::json doc = nlohmann::json::parse(D64dir(tmp, {"--json", "IMG.D64"}).out);
    EXPECT_EQ(doc[0]["sound"], !fault);
    ASSERT_EQ(doc[0]["findings"].size(), row.kind[0] ? 1u : 0u);
    if (row.kind[0]) {
      const nlohmann::json& f = doc[0]["findings"][0];
      EXPECT_EQ(f["kind"], row.kind);
      EXPECT_EQ(f["severity"], fault ? "fault" : "note");
      EXPECT_EQ(f["number"], row.offset);
      EXPECT_EQ(f["entry"], row.slot + 1);
    }

    std::string out = "OUT" + std::to_string(row.slot) + std::to_string(row.offset);
    Result x = D64dir(tmp, {"-x", out, "IMG.D64"});
    EXPECT_EQ(x.rc, fault ? 1 : 0);
    EXPECT_EQ(x.err, check.err);
    const char* file[] = {"/INFO.seq", "/ONE.prg", "/EMPTY.prg"};
    std::string written = ReadBytes(tmp / (out + file[row.slot]));
    EXPECT_EQ(written.size(), row.bytes.size());
    EXPECT_TRUE(written == row.bytes);
  }
}

// The extraction's errors and notes are findings like the check's: on
// standard error, in the user's language, a count in its form.
TEST(ExtractWords, OnStandardErrorInTheUsersLanguage) {
  TempDir tmp;
  std::vector<std::string> images = Kestro(tmp, "SET", {{"ONE", "x"}, {"TWO", "y"}});
  std::string img = ReadBytes(tmp / images[0]);
  img[Off(1, 0)] = 1;  // ONE's one block (1/0) links to itself
  img[Off(1, 0) + 1] = 0;
  img[Off(18, 1) + 32 + 2] = '\x85';  // TWO: closed, of type 5, which the 1541 does not know
  WriteBytes(tmp / images[0], img);
  WriteBytes(tmp / "FILE", "x");
  struct Row {
    const char* language;
    std::vector<std::string> lines;
    const char* refused;
  } rows[] = {
      {"",
       {"Error: SET/SET_1.D64: entry 1 \"ONE\": its chain breaks after 1 block; written up to the break as "
        "\"ONE.prg\"",
        "Note: SET/SET_1.D64: entry 2 \"TWO\" has the unknown type byte 133; written as USR"},
       "Error: \"FILE\" is no directory\n"},
      {"de",
       {"Fehler: SET/SET_1.D64: Eintrag 1 \"ONE\": die Kette bricht nach 1 Block ab; bis zum Bruch geschrieben als "
        "\"ONE.prg\"",
        "Hinweis: SET/SET_1.D64: Eintrag 2 \"TWO\" hat das unbekannte Typbyte 133; als USR geschrieben"},
       "Fehler: \"FILE\" ist kein Verzeichnis\n"},
  };
  for (const Row& row : rows) {
    c64test::SpeakLanguage(row.language);
    Result r = D64dir(tmp, {"-x", std::string("OUT") + row.language, images[0]});
    EXPECT_EQ(r.rc, 1) << r.err;
    EXPECT_EQ(r.out, "");
    for (const std::string& line : row.lines) EXPECT_NE(r.err.find(line + "\n"), std::string::npos) << r.err;
    Result refused = D64dir(tmp, {"-x", "FILE", images[0]});
    EXPECT_EQ(refused.rc, 1);
    EXPECT_EQ(refused.err, row.refused);
  }
  c64test::SpeakLanguage("");
}

TEST(Json, TheListingAndTheFindingsOfEachImage) {
  TempDir tmp;
  std::vector<std::string> images = Kestro(tmp, "SET", {{"GAME", std::string(600, 'g')}, {"ART,D", ""}});
  std::string img = ReadBytes(tmp / images[0]);
  img[Off(1, 1)] = 1;  // GAME (1/0, 1/11, 1/1): its last block links back to its first
  img[Off(1, 1) + 1] = 0;
  WriteBytes(tmp / "BAD.D64", img);
  Result r = D64dir(tmp, {"--json", images[0], "BAD.D64", "MISSING.D64"});
  EXPECT_EQ(r.rc, 1);
  EXPECT_EQ(r.err, "") << "the findings are in the document";
  for (char c : r.out) EXPECT_TRUE(static_cast<unsigned char>(c) < 0x80) << "ASCII only";
  nlohmann::json doc = nlohmann::json::parse(r.out);
  ASSERT_EQ(doc.size(), 3u);
  const nlohmann::json& sound = doc[0];
  EXPECT_EQ(sound["file"], "SET/SET_1.D64");
  EXPECT_EQ(sound["sound"], true);
  EXPECT_EQ(sound["disk_name"]["text"], "SET");
  EXPECT_EQ(sound["disk_name"]["bytes"][3], 0xA0);
  EXPECT_EQ(sound["blocks_free"], 664 - 3);
  ASSERT_EQ(sound["entries"].size(), 2u);
  EXPECT_EQ(sound["entries"][0]["name"]["text"], "GAME");
  EXPECT_EQ(sound["entries"][0]["type"], "PRG");
  EXPECT_EQ(sound["entries"][0]["blocks"], 3);
  EXPECT_EQ(sound["entries"][0]["start"], (nlohmann::json{{"track", 1}, {"sector", 0}}));
  EXPECT_EQ(sound["entries"][1]["type"], "DEL");
  EXPECT_EQ(sound["entries"][1]["blocks"], 0);
  EXPECT_TRUE(sound["findings"].empty());
  const nlohmann::json& bad = doc[1];
  EXPECT_EQ(bad["sound"], false);
  bool loop = false;
  for (const nlohmann::json& f : bad["findings"])
    if (f["kind"] == "chain-loop") {
      loop = true;
      EXPECT_EQ(f["severity"], "fault");
      EXPECT_EQ(f["entry"], 1);
      EXPECT_EQ(f["blocks"][0], (nlohmann::json{{"track", 1}, {"sector", 1}}));
    }
  EXPECT_TRUE(loop) << bad.dump(2);
  EXPECT_EQ(doc[2]["read"], false);
}

}  // namespace
