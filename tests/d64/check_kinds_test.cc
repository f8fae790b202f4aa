// The checker's findings as values: one row per kind, each a freshly
// formatted image with one piece of damage, the kind and severity it gives
// and where it points. Images are built here byte by byte, by this file's
// own arithmetic, apart from the library's code.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "d64/check.h"
#include "d64/image.h"
#include "tests/d64/layout.h"

namespace {

using d64::Block;
using d64::Kind;
using d64::Severity;

using layout::Off;
using layout::Sectors;

// A disk as a 1541 formats it (BAM 18/0, one empty directory sector 18/1,
// every other block free), with files written into it block by block.
struct Disk {
  std::string bytes;
  int entries = 0;

  explicit Disk(int tracks = 35) : bytes(Off(tracks + 1, 0), '\0') {
    Put(18, 0, 0, {18, 1, 0x41});
    for (int t = 1; t <= 35; ++t) {
      std::uint32_t bits = (1u << Sectors(t)) - 1;
      Put(18, 0, 4 * t,
          {Sectors(t), static_cast<int>(bits & 0xFF), static_cast<int>(bits >> 8 & 0xFF),
           static_cast<int>(bits >> 16)});
    }
    for (int i = 0x90; i <= 0xAA; ++i) Put(18, 0, i, {0xA0});
    Put(18, 0, 0x90, {'D', 'I', 'S', 'K'});
    Put(18, 0, 0xA2, {'I', 'D'});
    Put(18, 0, 0xA5, {'2', 'A'});
    Put(18, 1, 0, {0, 255});
    Use(18, 0);
    Use(18, 1);
  }

  std::uint8_t& At(int t, int s, int off) {
    return reinterpret_cast<std::uint8_t&>(bytes[Off(t, s) + static_cast<std::size_t>(off)]);
  }
  void Put(int t, int s, int off, std::initializer_list<int> values) {
    for (int v : values) At(t, s, off++) = static_cast<std::uint8_t>(v);
  }
  void Link(Block from, Block to) { Put(from.track, from.sector, 0, {to.track, to.sector}); }
  // Marks a block used in the BAM.
  void Use(int t, int s) {
    std::uint8_t& byte = At(18, 0, 4 * t + 1 + s / 8);
    if (byte & 1 << (s % 8)) {
      byte = static_cast<std::uint8_t>(byte & ~(1 << (s % 8)));
      --At(18, 0, 4 * t);
    }
  }
  // The entry's 32 bytes in 18/1 (eight fit).
  std::uint8_t& Entry(int e, int off) { return At(18, 1, 32 * e + off); }
  // A closed file of `type` on `chain`, its last block holding `last` as its
  // last byte's offset; entries in 18/1 one after the other.
  int File(const char* name, int type, std::vector<Block> chain, int last = 100) {
    int e = entries++;
    Entry(e, 2) = static_cast<std::uint8_t>(type);
    Entry(e, 3) = static_cast<std::uint8_t>(chain[0].track);
    Entry(e, 4) = static_cast<std::uint8_t>(chain[0].sector);
    std::size_t length = std::strlen(name);
    for (std::size_t i = 0; i < 16; ++i)
      Entry(e, 5 + static_cast<int>(i)) = i < length ? static_cast<std::uint8_t>(name[i]) : 0xA0;
    Entry(e, 30) = static_cast<std::uint8_t>(chain.size());
    for (std::size_t i = 0; i < chain.size(); ++i) {
      Use(chain[i].track, chain[i].sector);
      if (i + 1 < chain.size())
        Link(chain[i], chain[i + 1]);
      else
        Link(chain[i], {0, last});
    }
    return e;
  }
  // A REL file of records of `length` bytes: its data chain and one side
  // sector that points at every data block.
  int Rel(const char* name, int length, std::vector<Block> data, Block side) {
    int e = File(name, 0x84, data);
    Entry(e, 21) = static_cast<std::uint8_t>(side.track);
    Entry(e, 22) = static_cast<std::uint8_t>(side.sector);
    Entry(e, 23) = static_cast<std::uint8_t>(length);
    Entry(e, 30) = static_cast<std::uint8_t>(data.size() + 1);
    Use(side.track, side.sector);
    Put(side.track, side.sector, 0,
        {0, 16 + 2 * static_cast<int>(data.size()) - 1, 0, length, side.track, side.sector});
    for (std::size_t i = 0; i < data.size(); ++i)
      Put(side.track, side.sector, 16 + 2 * static_cast<int>(i), {data[i].track, data[i].sector});
    return e;
  }
};

// The sound disk every row damages: a PRG of three blocks, a REL file of
// two data blocks and a side sector, a SEQ file of one block.
Disk Formatted(int tracks = 35) {
  Disk d(tracks);
  d.File("GAME", 0x82, {{1, 0}, {1, 11}, {1, 1}});
  d.Rel("DATA", 50, {{2, 0}, {2, 11}}, {2, 1});
  d.File("TEXT", 0x81, {{3, 0}}, 20);
  return d;
}

d64::Report CheckBytes(const std::string& bytes) {
  d64::Image img(bytes, static_cast<std::int64_t>(bytes.size()));
  return d64::Check(img);
}

std::vector<Kind> KindsOf(const d64::Report& r) {
  std::vector<Kind> kinds;
  for (const d64::Finding& f : r.findings) kinds.push_back(f.kind);
  return kinds;
}

TEST(CheckKinds, AFreshlyFormattedDiskWithFilesHasNoFinding) {
  d64::Report r = CheckBytes(Formatted().bytes);
  EXPECT_TRUE(r.findings.empty());
  EXPECT_TRUE(r.Sound());
  ASSERT_EQ(r.entries.size(), 3u);
  EXPECT_TRUE(CheckBytes(Formatted().bytes + std::string(683, '\x01')).findings.empty());
}

constexpr Severity F = Severity::kFault;
constexpr Severity N = Severity::kNote;

// One row: the damage (on the bytes of Formatted(), or a whole image of its
// own), the kind of the finding it gives with its severity and the fields
// that say where, and every kind the check finds, in order.
struct Row {
  const char* what;
  std::function<std::string()> image;
  Kind kind;
  Severity severity;
  std::vector<Kind> all;  // the whole report's kinds; empty: the kind alone
  int entry = -1;
  int owner = d64::kNobody;
  Block a{}, b{};
  int track = 0;
  std::int64_t number = 0, count = 0;
  std::vector<int> sectors{}, tracks{};
  std::vector<Block> blocks{};
  d64::Part part = d64::Part::kData;
};

// Formatted() with `damage` applied.
std::function<std::string()> Damaged(std::function<void(Disk&)> damage, int tracks = 35) {
  return [=] {
    Disk d = Formatted(tracks);
    damage(d);
    return d.bytes;
  };
}

// A GEOS disk: the signature, a VLIR file (index 4/0, record 0 on 4/1,
// info block 4/2) as entry 0 of 18/1.
Disk Geos() {
  Disk d;
  const char* id = "GEOS format V1.0";
  for (int i = 0; i < 16; ++i) d.At(18, 0, 0xAD + i) = static_cast<std::uint8_t>(id[i]);
  int e = d.File("VLIR", 0x83, {{4, 0}}, 255);
  d.Entry(e, 21) = 4;
  d.Entry(e, 22) = 2;
  d.Entry(e, 23) = 1;  // VLIR
  d.Entry(e, 30) = 3;
  d.Put(4, 0, 2, {4, 1});
  d.Put(4, 1, 0, {0, 50});
  d.Put(4, 2, 0, {0, 255});
  d.Use(4, 1);
  d.Use(4, 2);
  return d;
}

TEST(CheckKinds, EachKindHasItsSeverityAndPlace) {
  const std::string sound = Formatted().bytes;
  std::vector<Row> rows = {
      // The image as a whole.
      {.what = "a D64 one byte longer: its size, and still read",
       .image = [&] { return sound + "x"; },
       .kind = Kind::kImageSize,
       .severity = F,
       .all = {},
       .number = 174'849},
      {.what = "a D71's size: nothing is read",
       .image = [] { return std::string(349'696, '\0'); },
       .kind = Kind::kD71Image,
       .severity = F,
       .all = {},
       .number = 349'696},
      {.what = "a D81's size with error bytes: nothing is read",
       .image = [] { return std::string(819'200 + 3'200, '\0'); },
       .kind = Kind::kD81Image,
       .severity = F,
       .all = {},
       .number = 819'200 + 3'200},
      {.what = "the file ends inside track 17, before the BAM",
       .image = [&] { return sound.substr(0, 5'000); },
       .kind = Kind::kEndsBeforeBam,
       .severity = F,
       .all = {Kind::kImageSize, Kind::kEndsBeforeBam},
       .a = {18, 0}},
      // The BAM's header.
      {.what = "the BAM names 18/4 as the first directory block",
       .image = Damaged([](Disk& d) { d.Put(18, 0, 1, {4}); }),
       .kind = Kind::kDirectoryLink,
       .severity = N,
       .all = {},
       .a = {18, 4}},
      {.what = "a format byte other than A",
       .image = Damaged([](Disk& d) { d.Put(18, 0, 2, {0x42}); }),
       .kind = Kind::kFormatByte,
       .severity = N,
       .all = {},
       .number = 0x42},
      {.what = "a DOS type other than 2A",
       .image = Damaged([](Disk& d) {
         d.Put(18, 0, 0xA5, {'4', 'A'});
       }),
       .kind = Kind::kDosType,
       .severity = N,
       .all = {},
       .number = '4' << 8 | 'A'},
      // The directory chain.
      {.what = "the directory goes on to 19/0, which the BAM marks used",
       .image = Damaged([](Disk& d) {
         d.Link({18, 1}, {19, 0});
         d.Put(19, 0, 0, {0, 255});
         d.Use(19, 0);
       }),
       .kind = Kind::kDirectoryOffTrack,
       .severity = N,
       .all = {},
       .blocks = {{19, 0}}},
      {.what = "the directory links to 18/19, which track 18 lacks",
       .image = Damaged([](Disk& d) {
         d.Link({18, 1}, {18, 19});
       }),
       .kind = Kind::kDirectoryNoSuchSector,
       .severity = F,
       .all = {},
       .a = {18, 1},
       .b = {18, 19}},
      {.what = "the directory links to a track the image lacks",
       .image = Damaged([](Disk& d) {
         d.Link({18, 1}, {36, 0});
       }),
       .kind = Kind::kDirectoryNoSuchSector,
       .severity = F,
       .all = {},
       .a = {18, 1},
       .b = {36, 0}},
      {.what = "the directory links behind the end of a cut file",
       .image = Damaged([](Disk& d) {
         d.Link({18, 1}, {35, 16});
         d.bytes.resize(Off(35, 0));
       }),
       .kind = Kind::kDirectoryBeyondImage,
       .severity = F,
       .all = {Kind::kImageSize, Kind::kDirectoryBeyondImage},
       .a = {18, 1},
       .b = {35, 16}},
      {.what = "the directory links back to itself",
       .image = Damaged([](Disk& d) {
         d.Link({18, 1}, {18, 1});
       }),
       .kind = Kind::kDirectoryLoop,
       .severity = F,
       .all = {},
       .a = {18, 1},
       .b = {18, 1}},
      {.what = "the directory runs into the BAM",
       .image = Damaged([](Disk& d) {
         d.Link({18, 1}, {18, 0});
       }),
       .kind = Kind::kDirectoryIntoBam,
       .severity = F,
       .all = {},
       .a = {18, 1},
       .b = {18, 0}},
      {.what = "the BAM is the end of the directory when 18/1 lies behind a cut file's end",
       .image = [&] { return sound.substr(0, Off(18, 1)); },
       .kind = Kind::kDirectoryBeyondImage,
       .severity = F,
       .all = {Kind::kImageSize, Kind::kDirectoryBeyondImage, Kind::kUnowned},
       .a = {18, 0},
       .b = {18, 1}},
      // An entry's chains.
      {.what = "the SEQ file starts on the PRG's second block",
       .image = Damaged([](Disk& d) {
         d.Entry(2, 3) = 1;
         d.Entry(2, 4) = 11;
         d.Entry(2, 30) = 2;
       }),
       .kind = Kind::kSharedBlock,
       .severity = F,
       .all = {Kind::kSharedBlock, Kind::kUnowned},
       .entry = 2,
       .owner = 0,
       .a = {1, 11}},
      {.what = "the REL file's side sector is its own second data block",
       .image = Damaged([](Disk& d) {
         d.Entry(1, 21) = 2;
         d.Entry(1, 22) = 11;
       }),
       .kind = Kind::kDataAndSide,
       .severity = F,
       .all = {Kind::kDataAndSide, Kind::kSideSectorRecordLength, Kind::kSideSectorGroup, Kind::kSideSectorPointer,
               Kind::kUnowned},
       .entry = 1,
       .a = {2, 11},
       .part = d64::Part::kSideSectors},
      {.what = "the PRG's second block links to 1/21, which track 1 lacks",
       .image = Damaged([](Disk& d) {
         d.Link({1, 11}, {1, 21});
       }),
       .kind = Kind::kChainLeaves,
       .severity = F,
       .all = {Kind::kChainLeaves, Kind::kUnowned},
       .entry = 0,
       .a = {1, 11},
       .b = {1, 21}},
      {.what = "the PRG's entry names 40/0 on a disk of 35 tracks: no block walked",
       .image = Damaged([](Disk& d) { d.Entry(0, 3) = 40; }),
       .kind = Kind::kChainLeaves,
       .severity = F,
       .all = {Kind::kChainLeaves, Kind::kUnowned},
       .entry = 0,
       .b = {40, 0}},
      {.what = "the PRG's second block links behind the end of a cut file",
       .image = Damaged([](Disk& d) {
         d.Link({1, 11}, {35, 16});
         d.bytes.resize(Off(35, 0));
       }),
       .kind = Kind::kChainBeyondImage,
       .severity = F,
       .all = {Kind::kImageSize, Kind::kChainBeyondImage, Kind::kUnowned},
       .entry = 0,
       .a = {1, 11},
       .b = {35, 16}},
      {.what = "the PRG's last block links back to its first",
       .image = Damaged([](Disk& d) {
         d.Link({1, 1}, {1, 0});
       }),
       .kind = Kind::kChainLoop,
       .severity = F,
       .all = {},
       .entry = 0,
       .a = {1, 1},
       .b = {1, 0}},
      {.what = "the PRG's last block names offset 0",
       .image = Damaged([](Disk& d) {
         d.Link({1, 1}, {0, 0});
       }),
       .kind = Kind::kLastOffset,
       .severity = F,
       .all = {},
       .entry = 0,
       .a = {1, 1},
       .number = 0},
      {.what = "the PRG's last block names offset 1",
       .image = Damaged([](Disk& d) {
         d.Link({1, 1}, {0, 1});
       }),
       .kind = Kind::kLastOffsetOne,
       .severity = N,
       .all = {},
       .entry = 0,
       .a = {1, 1},
       .number = 1},
      {.what = "the PRG's entry starts at track 0",
       .image = Damaged([](Disk& d) { d.Entry(0, 3) = 0; }),
       .kind = Kind::kStartsAtZero,
       .severity = F,
       .all = {Kind::kStartsAtZero, Kind::kUnowned},
       .entry = 0,
       .a = {0, 0}},
      {.what = "the SEQ file's type byte 0x85",
       .image = Damaged([](Disk& d) { d.Entry(2, 2) = 0x85; }),
       .kind = Kind::kUnknownType,
       .severity = F,
       .all = {},
       .entry = 2,
       .number = 0x85},
      {.what = "the PRG's entry counts 4 blocks",
       .image = Damaged([](Disk& d) { d.Entry(0, 30) = 4; }),
       .kind = Kind::kBlockCount,
       .severity = N,
       .all = {},
       .entry = 0,
       .number = 4,
       .count = 3},
      {.what = "the REL file's entry names no side sector",
       .image = Damaged([](Disk& d) { d.Entry(1, 21) = 0; }),
       .kind = Kind::kRelWithoutSideSectors,
       .severity = N,
       .all = {Kind::kRelWithoutSideSectors, Kind::kBlockCount, Kind::kUnowned},
       .entry = 1},
      {.what = "the REL file's entry has records of 0 bytes",
       .image = Damaged([](Disk& d) { d.Entry(1, 23) = 0; }),
       .kind = Kind::kRelRecordLengthZero,
       .severity = N,
       .all = {Kind::kSideSectorRecordLength, Kind::kRelRecordLengthZero},
       .entry = 1},
      {.what = "the REL file's side sector chain goes on to a seventh",
       .image = Damaged([](Disk& d) {
         Block at{2, 1};
         for (int s = 2; s <= 7; ++s) {
           d.Link(at, {5, s});
           d.Use(5, s);
           at = {5, s};
           d.Put(5, s, 0, {0, 255});
         }
       }),
       .kind = Kind::kTooManySideSectors,
       .severity = F,
       .all =
           [] {
             // The first side sector's group lists only itself; each added one is
             // wrong in number, record length and group; they point at nothing.
             std::vector<Kind> all{Kind::kTooManySideSectors, Kind::kSideSectorGroup};
             for (int i = 0; i < 6; ++i)
               all.insert(all.end(), {Kind::kSideSectorNumber, Kind::kSideSectorRecordLength, Kind::kSideSectorGroup});
             all.insert(all.end(), {Kind::kSideSectorCount, Kind::kBlockCount});
             return all;
           }(),
       .entry = 1,
       .a = {5, 7},
       .number = 6},
      {.what = "the REL file's side sector says it is number 1",
       .image = Damaged([](Disk& d) { d.Put(2, 1, 2, {1}); }),
       .kind = Kind::kSideSectorNumber,
       .severity = F,
       .all = {},
       .entry = 1,
       .a = {2, 1},
       .number = 1,
       .count = 0},
      {.what = "the REL file's side sector has records of 60 bytes",
       .image = Damaged([](Disk& d) { d.Put(2, 1, 3, {60}); }),
       .kind = Kind::kSideSectorRecordLength,
       .severity = F,
       .all = {},
       .entry = 1,
       .a = {2, 1},
       .number = 60,
       .count = 50},
      {.what = "the REL file's side sector lists 2/2 as the first of its group",
       .image = Damaged([](Disk& d) {
         d.Put(2, 1, 4, {2, 2});
       }),
       .kind = Kind::kSideSectorGroup,
       .severity = F,
       .all = {},
       .entry = 1,
       .a = {2, 1},
       .b = {2, 2},
       .number = 0},
      {.what = "the REL file's side sector points at 2/2 for its second data block",
       .image = Damaged([](Disk& d) {
         d.Put(2, 1, 18, {2, 2});
       }),
       .kind = Kind::kSideSectorPointer,
       .severity = F,
       .all = {},
       .entry = 1,
       .b = {2, 2},
       .number = 2},
      {.what = "the REL file's side sector points at one data block of two",
       .image = Damaged([](Disk& d) { d.Put(2, 1, 1, {17}); }),
       .kind = Kind::kSideSectorCount,
       .severity = F,
       .all = {},
       .entry = 1,
       .a = {2, 1},
       .number = 1,
       .count = 2},
      {.what = "the SEQ file is called GAME too",
       .image = Damaged([](Disk& d) {
         const char* name = "GAME";
         for (int i = 0; i < 4; ++i) d.Entry(2, 5 + i) = static_cast<std::uint8_t>(name[i]);
       }),
       .kind = Kind::kDuplicateName,
       .severity = N,
       .all = {},
       .entry = 2,
       .owner = 0},
      {.what = "a fourth entry on the whole chain of the PRG",
       .image = Damaged([](Disk& d) {
         for (int i = 2; i < 32; ++i) d.Entry(3, i) = d.Entry(0, i);
         d.Entry(3, 5) = 'L';
       }),
       .kind = Kind::kLoopFile,
       .severity = N,
       .all = {},
       .entry = 3,
       .owner = 0},
      {.what = "the SEQ file was never closed",
       .image = Damaged([](Disk& d) { d.Entry(2, 2) = 0x01; }),
       .kind = Kind::kUnclosed,
       .severity = N,
       .all = {Kind::kUnclosed, Kind::kUnowned},
       .entry = 2},
      // The BAM against the owners.
      {.what = "track 5's free count says 20 of 21",
       .image = Damaged([](Disk& d) { d.Put(18, 0, 4 * 5, {20}); }),
       .kind = Kind::kFreeCount,
       .severity = F,
       .all = {},
       .track = 5,
       .number = 20,
       .count = 21},
      {.what = "track 20's bitmap marks sector 19 free, which the track lacks",
       .image = Damaged([](Disk& d) { d.Put(18, 0, 4 * 20 + 3, {0x0F}); }),
       .kind = Kind::kBeyondTrack,
       .severity = F,
       .all = {},
       .track = 20,
       .sectors = {19}},
      {.what = "the PRG's blocks 1/0 and 1/11 are marked free",
       .image = Damaged([](Disk& d) {
         d.Put(18, 0, 4 * 1, {21 - 1});
         d.At(18, 0, 4 + 1) |= 1;
         d.At(18, 0, 4 + 2) |= 1 << 3;
       }),
       .kind = Kind::kUsedMarkedFree,
       .severity = F,
       .all = {},
       .owner = 0,
       .track = 1,
       .sectors = {0, 11}},
      {.what = "the directory's 18/1 is marked free",
       .image = Damaged([](Disk& d) {
         d.At(18, 0, 4 * 18 + 1) |= 2;
         ++d.At(18, 0, 4 * 18);
       }),
       .kind = Kind::kUsedMarkedFree,
       .severity = F,
       .all = {},
       .owner = d64::kOwnerDirectory,
       .track = 18,
       .sectors = {1}},
      {.what = "6/3 and 7/0 are marked used, and no file has them",
       .image = Damaged([](Disk& d) {
         d.Use(6, 3);
         d.Use(7, 0);
       }),
       .kind = Kind::kUnowned,
       .severity = N,
       .all = {},
       .count = 2,
       .tracks = {6, 7}},
      {.what = "a 40-track image without an extension of the BAM",
       .image = Damaged([](Disk&) {}, 40),
       .kind = Kind::kTracksUncovered,
       .severity = N,
       .all = {},
       .number = -1,
       .tracks = {36, 40}},
      {.what = "a 40-track image with bytes at 0xC0 that no track of 17 sectors has",
       .image = Damaged([](Disk& d) { d.Put(18, 0, 0xC0, {30}); }, 40),
       .kind = Kind::kTracksUncovered,
       .severity = N,
       .all = {},
       .number = 0xC0,
       .tracks = {36, 40}},
      {.what = "error bytes: 1/11 and 1/1 read error 23, 18/0 error 20",
       .image =
           [&] {
             std::string bytes = sound + std::string(683, '\x01');
             bytes[683 * 256 + 11] = 23;
             bytes[683 * 256 + 1] = 23;
             bytes[683 * 256 + 357] = 20;
             return bytes;
           },
       .kind = Kind::kErrorBytes,
       .severity = N,
       .all = {Kind::kErrorBytes, Kind::kErrorBytes},
       .owner = d64::kOwnerBam,
       .track = 18,
       .number = 20,
       .sectors = {0}},
      // The chains of a GEOS file.
      {.what = "a VLIR file's record 0 links to 4/21",
       .image =
           [] {
             Disk d = Geos();
             d.Link({4, 1}, {4, 21});
             return d.bytes;
           },
       .kind = Kind::kChainLeaves,
       .severity = F,
       .all = {},
       .entry = 0,
       .a = {4, 1},
       .b = {4, 21},
       .part = d64::Part::kVlirRecord},
      {.what = "a VLIR file's info block links to a track the image lacks",
       .image =
           [] {
             Disk d = Geos();
             d.Link({4, 2}, {50, 0});
             return d.bytes;
           },
       .kind = Kind::kChainLeaves,
       .severity = F,
       .all = {},
       .entry = 0,
       .a = {4, 2},
       .b = {50, 0},
       .part = d64::Part::kGeosInfo},
  };

  // kErrorBytes is the last kind of check.h.
  std::vector<bool> seen(static_cast<std::size_t>(Kind::kErrorBytes) + 1);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    d64::Report rep = CheckBytes(r.image());
    std::vector<Kind> kinds = KindsOf(rep);
    EXPECT_EQ(kinds, r.all.empty() ? std::vector<Kind>{r.kind} : r.all);
    const d64::Finding* f = nullptr;
    for (const d64::Finding& x : rep.findings)
      if (x.kind == r.kind && (r.kind != Kind::kErrorBytes || x.number == r.number)) f = f ? f : &x;
    ASSERT_NE(f, nullptr);
    seen[static_cast<std::size_t>(r.kind)] = true;
    EXPECT_EQ(f->severity, r.severity);
    EXPECT_EQ(rep.Sound(), r.severity == N && std::all_of(rep.findings.begin(), rep.findings.end(),
                                                          [](auto& x) { return x.severity == N; }));
    EXPECT_EQ(f->entry, r.entry);
    EXPECT_EQ(f->owner, r.owner);
    EXPECT_EQ(f->a, r.a);
    EXPECT_EQ(f->b, r.b);
    EXPECT_EQ(f->track, r.track);
    EXPECT_EQ(f->number, r.number);
    EXPECT_EQ(f->count, r.count);
    EXPECT_EQ(f->sectors, r.sectors);
    EXPECT_EQ(f->tracks, r.tracks);
    EXPECT_EQ(f->blocks, r.blocks);
    EXPECT_EQ(f->part, r.part);
    EXPECT_EQ(rep.read, r.kind != Kind::kD71Image && r.kind != Kind::kD81Image);
  }
  // Every kind of the checker has a row.
  for (std::size_t k = 0; k < seen.size(); ++k) EXPECT_TRUE(seen[k]) << "no row for kind " << k;
}

}  // namespace
