// The format library on its own: the geometries and the reader. Expected
// numbers are stated here as the 1541's layout is known by, and images are
// built byte by byte at offsets of this file's own arithmetic, deliberately
// apart from the library's code.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "d64/check.h"
#include "d64/geometry.h"
#include "d64/image.h"
#include "d64/petscii.h"
#include "tests/d64/layout.h"

namespace {

using d64::Block;
using d64::WalkEnd;

using layout::Off;
using layout::Sectors;

TEST(Geometry, RowsHaveTheirKnownSizesAndPlaces) {
  struct Row {
    const d64::Geometry& g;
    int tracks, blocks;
    std::int64_t size, with_errors, end_of_track_35;
    std::vector<int> ext;  // offsets in 18/0 tried for tracks 36 to 40
  } rows[] = {
      {d64::kD64, 35, 683, 174'848, 175'531, 174'848, {}},
      {d64::kD64Tracks40, 40, 768, 196'608, 197'376, 174'848, {0xC0, 0xAC}},
      {d64::kD64Tracks42, 42, 802, 205'312, 206'114, 174'848, {0xC0, 0xAC}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.tracks);
    EXPECT_EQ(r.g.tracks, r.tracks);
    EXPECT_EQ(r.g.Blocks(), r.blocks);
    EXPECT_EQ(r.g.Size(), r.size);
    EXPECT_EQ(r.g.SizeWithErrors(), r.with_errors);
    EXPECT_EQ(r.g.TrackStart(18), 91'392);
    EXPECT_EQ(r.g.TrackStart(31), 153'088);
    EXPECT_EQ(r.g.TrackStart(36), r.end_of_track_35);
    EXPECT_EQ(r.g.TrackStart(r.tracks + 1), r.size);
    EXPECT_EQ(r.g.bam, (Block{18, 0}));
    EXPECT_EQ(r.g.dir, (Block{18, 1}));
    EXPECT_EQ(r.g.bam_main.EntryOffset(1), 4);
    EXPECT_EQ(r.g.bam_main.EntryOffset(35), 140);
    EXPECT_FALSE(r.g.bam_main.Covers(36));
    std::vector<int> ext;
    for (const d64::BamPlace& p : r.g.bam_ext)
      if (p.Covers(36) && p.Covers(40) && !p.Covers(41)) ext.push_back(p.offset);
    EXPECT_EQ(ext, r.ext);
    for (int t = 1; t <= r.tracks; ++t) EXPECT_EQ(r.g.SectorsOf(t), Sectors(t)) << t;
    // Each size, with or without error bytes, picks its row.
    for (std::int64_t size : {r.size, r.with_errors}) {
      bool known = false;
      EXPECT_EQ(&d64::GeometryOfSize(size, &known), &r.g);
      EXPECT_TRUE(known);
    }
  }
  // Any other size: the largest geometry the file covers, else the smallest.
  struct Odd {
    std::int64_t size;
    int tracks;
  } odd[] = {{0, 35}, {1000, 35}, {174'847, 35}, {174'849, 35}, {200'000, 40}, {300'000, 42}};
  for (const Odd& o : odd) {
    bool known = true;
    EXPECT_EQ(d64::GeometryOfSize(o.size, &known).tracks, o.tracks) << o.size;
    EXPECT_FALSE(known) << o.size;
  }
  EXPECT_EQ(d64::FILEBLOCKS, 664);
  EXPECT_EQ(d64::MAXFILESIZE, 168'656);
}

TEST(Geometry, InterleaveChainsVisitEveryTrackInTheirOrder) {
  struct Row {
    int track;
    std::vector<int> order;
  } rows[] = {
      {1, {0, 11, 1, 12, 2, 13, 3, 14, 4, 15, 5, 16, 6, 17, 7, 18, 8, 19, 9, 20, 10}},
      {17, {0, 11, 1, 12, 2, 13, 3, 14, 4, 15, 5, 16, 6, 17, 7, 18, 8, 19, 9, 20, 10}},
      {18, {0, 1, 4, 7, 10, 13, 16, 3, 6, 9, 12, 15, 18, 2, 5, 8, 11, 14, 17}},
      {19, {0, 10, 1, 11, 2, 12, 3, 13, 4, 14, 5, 15, 6, 16, 7, 17, 8, 18, 9}},
      {24, {0, 10, 1, 11, 2, 12, 3, 13, 4, 14, 5, 15, 6, 16, 7, 17, 8, 18, 9}},
      {25, {0, 10, 1, 11, 2, 12, 3, 13, 4, 14, 5, 15, 6, 16, 7, 17, 8, 9}},
      {30, {0, 10, 1, 11, 2, 12, 3, 13, 4, 14, 5, 15, 6, 16, 7, 17, 8, 9}},
      {31, {0, 9, 1, 10, 2, 11, 3, 12, 4, 13, 5, 14, 6, 15, 7, 16, 8}},
      {35, {0, 9, 1, 10, 2, 11, 3, 12, 4, 13, 5, 14, 6, 15, 7, 16, 8}},
      {36, {0, 9, 1, 10, 2, 11, 3, 12, 4, 13, 5, 14, 6, 15, 7, 16, 8}},
      {40, {0, 9, 1, 10, 2, 11, 3, 12, 4, 13, 5, 14, 6, 15, 7, 16, 8}},
      {42, {0, 9, 1, 10, 2, 11, 3, 12, 4, 13, 5, 14, 6, 15, 7, 16, 8}},
  };
  for (const Row& r : rows) {
    std::vector<int> followed;
    for (int s = 0; s != 255 && followed.size() < 30; s = d64::SECTSKIP[r.track][s]) followed.push_back(s);
    EXPECT_EQ(followed, r.order) << "track " << r.track;
    d64::Chain c = d64::ChainOrder(r.track);
    EXPECT_EQ(std::vector<int>(c.sector, c.sector + c.count), r.order) << "track " << r.track;
    EXPECT_EQ(d64::kD64Tracks42.SectorsOf(r.track), static_cast<int>(r.order.size())) << "track " << r.track;
  }
}

// Offsets as the 1541 layout is known by, for 35- and 40-track images.
TEST(Geometry, SectorsLieAtTheirKnownOffsets) {
  struct Row {
    int track, sector;
    std::int64_t offset;
  } rows[] = {
      {1, 0, 0},        {1, 20, 20 * 256}, {2, 0, 5'376},     {18, 0, 91'392},  {18, 1, 91'648},   {19, 0, 96'256},
      {25, 0, 125'440}, {31, 0, 153'088},  {35, 16, 174'592}, {36, 0, 174'848}, {40, 16, 196'352}, {42, 16, 205'056},
  };
  for (const Row& r : rows)
    EXPECT_EQ(d64::kD64Tracks42.SectorOffset(r.track, r.sector), r.offset) << r.track << "/" << r.sector;
  struct At {
    const d64::Geometry& g;
    std::int64_t pos;
    int track;
  } at[] = {{d64::kD64, 0, 1},
            {d64::kD64, 5'375, 1},
            {d64::kD64, 5'376, 2},
            {d64::kD64, 91'392, 18},
            {d64::kD64, 174'847, 35},
            {d64::kD64, 174'848, 35},
            {d64::kD64Tracks40, 174'848, 36},
            {d64::kD64Tracks40, 196'607, 40},
            {d64::kD64Tracks42, 196'608, 41}};
  for (const At& a : at) EXPECT_EQ(a.g.TrackAt(a.pos), a.track) << a.pos;
  EXPECT_TRUE(d64::kD64.IsSector(35, 16));
  EXPECT_FALSE(d64::kD64.IsSector(35, 17));
  EXPECT_FALSE(d64::kD64.IsSector(36, 0));
  EXPECT_TRUE(d64::kD64Tracks40.IsSector(40, 16));
  EXPECT_FALSE(d64::kD64Tracks40.IsSector(41, 0));
  EXPECT_TRUE(d64::kD64Tracks42.IsSector(42, 16));
  EXPECT_FALSE(d64::kD64Tracks42.IsSector(43, 0));
  EXPECT_FALSE(d64::kD64.IsSector(0, 0));
  EXPECT_FALSE(d64::kD64.IsSector(18, -1));
  EXPECT_FALSE(d64::kD64.IsSector(18, 19));
}

TEST(Geometry, BamEntriesAreReadAsFreeCountAndBitmap) {
  const std::uint8_t e[] = {3, 0x05, 0x00, 0x10};  // sectors 0, 2 and 20 free
  EXPECT_EQ(d64::BamFree(e), 3);
  EXPECT_EQ(d64::BamBitmap(e), 0x100005u);
  std::vector<int> free;
  for (int s = 0; s <= d64::MAXSECT; ++s)
    if (d64::BamSectorFree(e, s)) free.push_back(s);
  EXPECT_EQ(free, (std::vector<int>{0, 2, 20}));
  EXPECT_EQ(d64::EmptyBamEntry(d64::kD64.SectorsOf(1)), (d64::BamEntry{21, 0xFF, 0xFF, 0x1F}));
  EXPECT_EQ(d64::EmptyBamEntry(d64::kD64.SectorsOf(30)), (d64::BamEntry{18, 0xFF, 0xFF, 0x03}));
  EXPECT_EQ(d64::EmptyBamEntry(d64::kD64Tracks40.SectorsOf(40)), (d64::BamEntry{17, 0xFF, 0xFF, 0x01}));
}

TEST(FileTypes, TypeBytesAreFlagsAndANibble) {
  struct Row {
    std::uint8_t byte;
    const char* name;
  } rows[] = {{0x80, "DEL"}, {0x81, "SEQ"}, {0x82, "PRG"}, {0x83, "USR"}, {0x84, "REL"},
              {0xC2, "PRG"}, {0x02, "PRG"}, {0x85, "???"}, {0x8F, "???"}};
  for (const Row& r : rows) EXPECT_EQ(d64::TypeName(r.byte), r.name) << int{r.byte};
  EXPECT_EQ(d64::TypeByte(d64::FileType::kDel), 0x80);
  EXPECT_EQ(d64::TypeByte(d64::FileType::kUsr), 0x83);
  EXPECT_EQ(d64::TypeOf(0xC4), d64::FileType::kRel);
}

// An image of `tracks` tracks: a BAM sector that names 18/1, the directory
// 18/1 -> 18/4 with one entry each, and a file 1/0 -> 1/11 -> 1/1.
std::string Small(int tracks = 35) {
  std::string img(Off(tracks + 1, 0), '\0');
  auto put = [&](int t, int s, int off, std::initializer_list<int> bytes) {
    std::size_t at = Off(t, s) + static_cast<std::size_t>(off);
    for (int b : bytes) img[at++] = static_cast<char>(b);
  };
  put(18, 0, 0, {18, 1, 0x41});
  put(18, 1, 0, {18, 4, 0x82, 1, 0, 'G', 'A', 'M', 'E', 0xA0});
  put(18, 1, 30, {3, 0});
  put(18, 4, 0, {0, 255, 0x84, 19, 0, 'R', 0xA0});
  put(18, 4, 21, {20, 0, 50});
  put(18, 4, 64 + 2, {0x00});  // a scratched entry is not listed
  put(1, 0, 0, {1, 11});
  put(1, 11, 0, {1, 1});
  put(1, 1, 0, {0, 100});
  return img;
}

TEST(Reader, ReadsSectorsErrorBytesAndTheDirectory) {
  std::string bytes = Small() + std::string(683, '\x01');
  bytes[683 * 256 + 357 + 4] = 5;  // 18/4
  d64::Image img(bytes, static_cast<std::int64_t>(bytes.size()));
  EXPECT_TRUE(img.SizeKnown());
  EXPECT_EQ(img.Tracks(), 35);
  EXPECT_EQ(img.Sector({18, 4}), reinterpret_cast<const std::uint8_t*>(bytes.data()) + 91'392 + 4 * 256);
  EXPECT_EQ(img.Sector({36, 0}), nullptr);
  EXPECT_EQ(img.ErrorByte({18, 4}), 5);
  EXPECT_EQ(img.ErrorByte({18, 3}), 1);
  d64::Directory d = img.ReadDirectory();
  EXPECT_EQ(d.sectors.end, WalkEnd::kWhole);
  EXPECT_EQ(d.sectors.blocks, (std::vector<Block>{{18, 1}, {18, 4}}));
  ASSERT_EQ(d.entries.size(), 2u);
  EXPECT_EQ(d.entries[0].number, 1);
  EXPECT_EQ(d.entries[0].type, 0x82);
  EXPECT_EQ(d.entries[0].start, (Block{1, 0}));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(d.entries[0].name), 5), "GAME\xA0");
  EXPECT_EQ(d.entries[0].blocks, 3);
  EXPECT_EQ(d.entries[1].number, 2);
  EXPECT_EQ(d.entries[1].side, (Block{20, 0}));
  EXPECT_EQ(d.entries[1].record_length, 50);
  d64::ChainWalker walker(img);
  d64::Walk w = walker.Follow({1, 0});
  EXPECT_EQ(w.end, WalkEnd::kWhole);
  EXPECT_EQ(w.blocks, (std::vector<Block>{{1, 0}, {1, 11}, {1, 1}}));
  EXPECT_TRUE(walker.Follow({0, 0}).blocks.empty());
}

// How walks end, one fault each: the link patched and where the walk stops.
TEST(Reader, WalksEndAtTheFirstBrokenLink) {
  struct Row {
    const char* what;
    int t, s, nt, ns;  // the link of t/s becomes nt/ns
    std::size_t cut;   // the file's size, when it is cut
    bool directory;    // the directory walk, else the file's
    WalkEnd end;
    Block next;
    std::size_t walked;
  } rows[] = {
      {"the file's last block links back", 1, 1, 1, 0, 0, false, WalkEnd::kLoop, {1, 0}, 3},
      {"to a track the image lacks", 1, 11, 36, 0, 0, false, WalkEnd::kNoSuchSector, {36, 0}, 2},
      {"to a sector the track lacks", 1, 11, 19, 19, 0, false, WalkEnd::kNoSuchSector, {19, 19}, 2},
      {"to a block behind the file's end", 1, 11, 35, 16, 174'000, false, WalkEnd::kBeyondImage, {35, 16}, 2},
      {"the directory goes on to track 19, as a 1541 follows it", 18, 4, 19, 0, 0, true, WalkEnd::kWhole, {0, 0}, 3},
      {"the directory names a sector 18 lacks", 18, 4, 18, 19, 0, true, WalkEnd::kNoSuchSector, {18, 19}, 2},
      {"the directory runs in a circle", 18, 4, 18, 1, 0, true, WalkEnd::kLoop, {18, 1}, 2},
      {"the directory runs into the BAM", 18, 4, 18, 0, 0, true, WalkEnd::kIntoBam, {18, 0}, 2},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    std::string bytes = Small();
    bytes[Off(r.t, r.s)] = static_cast<char>(r.nt);
    bytes[Off(r.t, r.s) + 1] = static_cast<char>(r.ns);
    std::int64_t size = static_cast<std::int64_t>(bytes.size());
    if (r.cut) bytes.resize(r.cut);
    d64::Image img(bytes, size);
    d64::ChainWalker walker(img);
    d64::Walk w = r.directory ? img.ReadDirectory().sectors : walker.Follow({1, 0});
    EXPECT_EQ(w.end, r.end);
    EXPECT_EQ(w.next, r.next);
    EXPECT_EQ(w.blocks.size(), r.walked);
  }
}

// A GEOS disk as the format describes it, on 35 tracks whose BAM marks every
// block used: the signature at 0xAD of 18/0, the border block 19/5 (named at
// 0xAB) holding one entry (a file on 24/0), a VLIR file (index block 21/0:
// record 0 on 21/2 -> 21/3, record 1 empty, record 2 on 22/0, then the end;
// info block 21/1) and a sequential GEOS file (23/0 -> 23/5; info block 23/10).
std::string Geos() {
  std::string img(Off(36, 0), '\0');
  auto put = [&](int t, int s, int off, std::initializer_list<int> bytes) {
    std::size_t at = Off(t, s) + static_cast<std::size_t>(off);
    for (int b : bytes) img[at++] = static_cast<char>(b);
  };
  put(18, 0, 0, {18, 1, 0x41});
  img.replace(Off(18, 0) + 0xA5, 2, "2A");
  put(18, 0, 0xAB, {19, 5});
  img.replace(Off(18, 0) + 0xAD, 16, "GEOS format V1.0");
  put(18, 1, 0, {0, 255, 0x83, 21, 0, 'V', 0xA0});
  put(18, 1, 21, {21, 1, 1, 6});
  put(18, 1, 30, {5, 0});
  put(18, 1, 32 + 2, {0x82, 23, 0, 'S', 0xA0});
  put(18, 1, 32 + 21, {23, 10, 0, 7});
  put(18, 1, 32 + 30, {3, 0});
  put(19, 5, 0, {0, 255, 0x82, 24, 0, 'B', 0xA0});
  put(19, 5, 30, {1, 0});
  put(24, 0, 0, {0, 30});
  put(21, 0, 0, {0, 255, 21, 2, 0, 255, 22, 0, 0, 0, 23, 0});  // behind the end: no record
  put(21, 1, 0, {0, 255, 3, 21, 191});
  put(21, 2, 0, {21, 3});
  put(21, 3, 0, {0, 100});
  put(22, 0, 0, {0, 40});
  put(23, 0, 0, {23, 5});
  put(23, 5, 0, {0, 20});
  put(23, 10, 0, {0, 255, 3, 21, 191});
  return img;
}

// Each of a GEOS file's blocks is its own; the border block and its entry's
// file are owned as the directory's. The only finding is the note of the
// blocks that the BAM marks used and no file has.
TEST(Check, GeosFilesOwnTheirInfoIndexAndRecordBlocks) {
  std::string bytes = Geos();
  d64::Image img(bytes, static_cast<std::int64_t>(bytes.size()));
  EXPECT_TRUE(img.IsGeos());
  d64::Report r = d64::Check(img);
  ASSERT_EQ(r.entries.size(), 3u);
  EXPECT_FALSE(r.entries[1].border);
  EXPECT_TRUE(r.entries[2].border);
  auto owner = [&](int t, int s) { return r.owner[static_cast<std::size_t>(img.Index({t, s}))]; };
  for (Block b : {Block{21, 0}, {21, 1}, {21, 2}, {21, 3}, {22, 0}}) EXPECT_EQ(owner(b.track, b.sector), 0);
  for (Block b : {Block{23, 0}, {23, 5}, {23, 10}}) EXPECT_EQ(owner(b.track, b.sector), 1);
  EXPECT_EQ(owner(24, 0), 2);
  EXPECT_EQ(owner(19, 5), d64::kOwnerGeosBorder);
  EXPECT_EQ(owner(23, 1), d64::kNobody);
  ASSERT_EQ(r.findings.size(), 1u);
  EXPECT_EQ(r.findings[0].kind, d64::Kind::kUnowned);
  EXPECT_EQ(r.findings[0].severity, d64::Severity::kNote);
  EXPECT_EQ(r.findings[0].count, 683 - 12);  // all but the BAM, 18/1, the border and 9 file blocks
  EXPECT_TRUE(r.Sound());

  // Without the signature nothing of GEOS is assumed: the counts disagree,
  // which is a note, as are the blocks now owned by nobody.
  std::string plain = bytes;
  plain[Off(18, 0) + 0xAD] = 'X';
  d64::Image plain_img(plain, static_cast<std::int64_t>(plain.size()));
  d64::Report p = d64::Check(plain_img);
  std::vector<d64::Kind> kinds;
  for (const d64::Finding& f : p.findings) kinds.push_back(f.kind);
  EXPECT_EQ(kinds, (std::vector<d64::Kind>{d64::Kind::kBlockCount, d64::Kind::kBlockCount, d64::Kind::kUnowned}));
  EXPECT_TRUE(p.Sound());

  // Record 2 on the sequential file's first block: the VLIR file takes the
  // chain (and counts 6 blocks, a note), the sequential file meets it.
  std::string cross = bytes;
  cross[Off(21, 0) + 6] = 23;
  d64::Image cross_img(cross, static_cast<std::int64_t>(cross.size()));
  d64::Report c = d64::Check(cross_img);
  ASSERT_GE(c.findings.size(), 2u);
  EXPECT_EQ(c.findings[0].kind, d64::Kind::kBlockCount);
  EXPECT_EQ(c.findings[0].count, 6);
  const d64::Finding& f = c.findings[1];
  EXPECT_EQ(f.kind, d64::Kind::kSharedBlock);
  EXPECT_EQ(f.severity, d64::Severity::kFault);
  EXPECT_EQ(f.entry, 1);
  EXPECT_EQ(f.owner, 0);
  EXPECT_EQ(f.a, (Block{23, 0}));
  EXPECT_FALSE(c.Sound());
}

// Tracks 36 to 40 have BAM entries where an extension holds a non-zero byte:
// SPEED DOS at 0xC0 before DOLPHIN DOS at 0xAC.
TEST(Reader, BamEntriesComeFromTheBamAndItsExtensions) {
  struct Row {
    int tracks;
    int filled;  // an offset in 18/0 given a non-zero byte, or 0
    int at36;    // the offset of track 36's entry, or -1
  } rows[] = {{35, 0xC0, -1}, {40, 0, -1}, {40, 0xC0 + 19, 0xC0}, {40, 0xAC, 0xAC}, {42, 0xAC + 3, 0xAC}};
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.tracks) + " " + std::to_string(r.filled));
    std::string bytes = Small(r.tracks);
    if (r.filled) bytes[Off(18, 0) + static_cast<std::size_t>(r.filled)] = 1;
    d64::Image img(bytes, static_cast<std::int64_t>(bytes.size()));
    const std::uint8_t* bam = reinterpret_cast<const std::uint8_t*>(bytes.data()) + 91'392;
    EXPECT_EQ(img.Bam(), bam);
    EXPECT_EQ(img.BamEntry(1), bam + 4);
    EXPECT_EQ(img.BamEntry(35), bam + 140);
    EXPECT_EQ(img.BamEntry(36), r.at36 < 0 ? nullptr : bam + r.at36);
    EXPECT_EQ(img.BamEntry(40), r.at36 < 0 ? nullptr : bam + r.at36 + 16);
    EXPECT_EQ(img.BamEntry(41), nullptr);
  }
  std::string cut = Small().substr(0, 91'392 + 255);
  EXPECT_EQ(d64::Image(cut, 174'848).Bam(), nullptr);
}

// The reference table (fixtures/c64-unicode.txt): by set, the characters of
// screen codes 0x00 to 0x7F, and those the files name beside them ("(or
// 0x25CF BLACK CIRCLE)").
struct Reference {
  std::map<int, std::vector<char32_t>> upper, lower;
};

Reference ReadReference() {
  std::ifstream in(C64_D64_FIXTURES "/c64-unicode.txt");
  EXPECT_TRUE(in) << "the fixture";
  Reference ref;
  std::map<int, std::vector<char32_t>>* set = nullptr;
  for (std::string line; std::getline(in, line);) {
    if (line == "[C64VPRI.TXT]") set = &ref.upper;
    if (line == "[C64VALT.TXT]") set = &ref.lower;
    if (!set || !line.starts_with("0x")) continue;
    int code = std::stoi(line.substr(2, 2), nullptr, 16);
    std::vector<char32_t>& chars = (*set)[code];
    chars.push_back(static_cast<char32_t>(std::stoul(line.substr(7), nullptr, 16)));
    if (std::size_t alt = line.find("(or 0x"); alt != std::string::npos)
      chars.push_back(static_cast<char32_t>(std::stoul(line.substr(alt + 6), nullptr, 16)));
  }
  EXPECT_EQ(ref.upper.size(), 128u);
  EXPECT_EQ(ref.lower.size(), 128u);
  return ref;
}

// A PETSCII code's screen code, as the C64's screen editor prints it (the
// Programmer's Reference Guide, appendices B and C); -1 for a control code.
int ScreenCode(int petscii) {
  if (petscii == 0xFF) return 0x5E;  // pi, as 0xDE and 0x7E
  switch (petscii >> 5) {
    case 1: return petscii;         // 0x20-0x3F
    case 2: return petscii - 0x40;  // 0x40-0x5F
    case 3: return petscii - 0x20;  // 0x60-0x7F, as 0xC0-0xDF
    case 5: return petscii - 0x40;  // 0xA0-0xBF
    case 6:                         // 0xC0-0xDF
    case 7: return petscii - 0x80;  // 0xE0-0xFE, as 0xA0-0xBE
  }
  return -1;
}

// Each code of both sets is the character Unicode's mapping for the C64
// gives it; a control code, shown as the C64 shows it between quotes, is
// that of the code 0x40 above it in reverse video. One row is ours: the
// shifted space (screen code 0x60, PETSCII 0xA0 and 0xE0), which pads the
// names, is the blank the screen shows, not U+00A0.
TEST(Petscii, EachCodeIsTheCharacterOfUnicodesMappingForTheC64) {
  Reference ref = ReadReference();
  for (d64::CharSet set : {d64::CharSet::kUpper, d64::CharSet::kLower}) {
    const auto& table = set == d64::CharSet::kUpper ? ref.upper : ref.lower;
    for (int code = 0; code < 0x100; ++code) {
      bool control = ScreenCode(code) < 0;
      int sc = ScreenCode(control ? code + 0x40 : code);
      std::vector<char32_t> expected = table.at(sc);
      if (sc == 0x60) expected = {U' '};
      d64::Glyph g = d64::GlyphOf(static_cast<std::uint8_t>(code), set);
      EXPECT_TRUE(std::find(expected.begin(), expected.end(), g.ch) != expected.end())
          << (set == d64::CharSet::kUpper ? "upper" : "lower") << " set, code 0x" << std::hex << code << ": U+"
          << static_cast<std::uint32_t>(g.ch) << ", the mapping's U+" << static_cast<std::uint32_t>(expected[0]);
      EXPECT_EQ(g.reverse, control) << std::hex << code;
    }
  }
}

}  // namespace
