// d64/: the D64 disk format as one library. It prints nothing, touches no
// file but the one it is given to write, and knows no tool.
//
//   geometry.h   the layout as a value: the zone table (the one statement of
//                it), the 1541's chains (SKIPS, SECTSKIP), the geometries of
//                35, 40 and 42 tracks with their track starts, sizes and BAM
//                places; the BAM sector, directory entries, CBM file types
//   image.h      the image as read: bytes, error bytes, sectors, chains, the
//                directory walk, BAM entries
//   writer.h     writing one image of 35 tracks, as kestro makes them
//   check.h      the check of an image: each block's owner and the findings
//                (faults and notes) as values; the tools word them
//   petscii.h    the C64's characters as Unicode
//
// A geometry is chosen once (by the reader from the image's size, by the
// writer as kD64) and passed on; callers ask it, never the track count. To
// add one (a D71: the 1541's zones twice, 70 tracks), give it its zone table
// and a row in kGeometries built by MakeGeometry with its BAM places; a D81
// needs a wider Zone (40 sectors) and BAM entries of its own size as well.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace d64 {

constexpr int MAXTRACK = 35;  // the tracks of a 1541 disk, and of every image kestro writes
constexpr int MAXSECT = 20;
constexpr int RECSIZE = 256;  // bytes of a sector (a block)
constexpr int DIRTRACKNR = 18;
constexpr int kTrackLimit = 42;  // the most tracks of any geometry here

struct Block {
  int track = 0, sector = 0;
  bool operator==(const Block&) const = default;
};

// One zone of tracks with the same number of sectors. `SKIPS` is the chain
// of its tracks: the sector that follows sector s; 255 ends the chain, 0
// marks a sector the track does not have (sector 0 follows nobody).
struct Zone {
  int first, last;
  int sectors;
  std::uint8_t SKIPS[MAXSECT + 1];
};

// The 1541's zones. Tracks behind 35, which some drives step to, keep the
// last zone's 17 sectors.
constexpr Zone kZones[] = {
    {1, 17, 21, {11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 255, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
    {18, 18, 19, {1, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 3, 255, 2, 0, 0}},
    {19, 24, 19, {10, 11, 12, 13, 14, 15, 16, 17, 18, 255, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0}},
    {25, 30, 18, {10, 11, 12, 13, 14, 15, 16, 17, 9, 255, 1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0}},
    {31, kTrackLimit, 17, {9, 10, 11, 12, 13, 14, 15, 16, 255, 1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0}},
};

// The zone of a track from 1 to kTrackLimit.
constexpr const Zone& ZoneOf(int track) {
  for (const Zone& z : kZones)
    if (track <= z.last) return z;
  return kZones[std::size(kZones) - 1];
}

// BAM sector (18/0) offsets.
constexpr int BAM_DIRLINK = 0;      // 18, 1: the first directory sector
constexpr int BAM_FORMAT = 2;       // 0x41, "A"
constexpr int BAM_ENTRYSIZE = 4;    // per track: the free count and three bitmap bytes
constexpr int BAM_DISKNAME = 0x90;  // 16 bytes, filled with 0xA0
constexpr int BAM_DISKID = 0xA2;
constexpr int BAM_DOSTYPE = 0xA5;  // "2A"
constexpr int BAM_FILLEND = 0xAA;  // bytes 0x90 to here are 0xA0 unless set
// Where the two DOS extensions for 40 tracks keep tracks 36 to 40.
constexpr int BAM_SPEEDDOS = 0xC0;
constexpr int BAM_DOLPHINDOS = 0xAC;
constexpr std::uint8_t SHIFTSPACE = 0xA0;
constexpr std::uint8_t FORMAT_1541 = 0x41;  // "A"
// PrologicDOS keeps tracks 36 to 40 where the disk name stands (which moves
// to 0xA4) and marks its disks by the format byte.
constexpr int BAM_PROLOGICDOS = 0x90;
constexpr std::uint8_t FORMAT_PROLOGICDOS = 0x50;  // "P"
// GEOS: the border block (a directory sector of the desktop's border) and
// the signature that makes a disk a GEOS disk.
constexpr int BAM_GEOSBORDER = 0xAB;
constexpr int BAM_GEOSID = 0xAD;
constexpr std::string_view kGeosId = "GEOS format V1.";  // then the minor version

// Where the BAM entries of tracks `first` to `last` lie: in the BAM sector,
// one after the other from byte `offset`.
struct BamPlace {
  int first = 0, last = -1;
  int offset = 0;
  constexpr bool Covers(int track) const { return track >= first && track <= last; }
  constexpr int EntryOffset(int track) const { return offset + BAM_ENTRYSIZE * (track - first); }
};

// A disk's layout as one value.
struct Geometry {
  int tracks = 0;     // the last track
  Block bam;          // the BAM sector
  Block dir;          // the first directory sector; its chain may go on anywhere
  BamPlace bam_main;  // the tracks the BAM itself covers
  // Where DOS extensions may keep the tracks behind, in the order tried: an
  // image uses the first that holds a non-zero byte.
  std::array<BamPlace, 2> bam_ext{};
  std::array<std::uint8_t, kTrackLimit + 2> sectors{};  // by track; 0 for none
  std::array<std::int32_t, kTrackLimit + 2> before{};   // blocks before track t, to tracks + 1

  constexpr int SectorsOf(int track) const { return sectors[static_cast<std::size_t>(track)]; }
  constexpr int Blocks() const { return before[static_cast<std::size_t>(tracks + 1)]; }
  constexpr std::int64_t Size() const { return std::int64_t{Blocks()} * RECSIZE; }
  // One error byte per block behind the blocks.
  constexpr std::int64_t SizeWithErrors() const { return Size() + Blocks(); }
  // Whether track/sector names a sector (a link may hold any pair of bytes).
  constexpr bool IsSector(int track, int sector) const {
    return track >= 1 && track <= tracks && sector >= 0 && sector < SectorsOf(track);
  }
  // For a sector that IsSector: its place among the blocks, and in the image.
  constexpr int Index(Block b) const { return before[static_cast<std::size_t>(b.track)] + b.sector; }
  // From track 1 to tracks + 1 (the end).
  constexpr std::int64_t TrackStart(int track) const {
    return std::int64_t{before[static_cast<std::size_t>(track)]} * RECSIZE;
  }
  constexpr std::int64_t SectorOffset(int track, int sector) const {
    return TrackStart(track) + std::int64_t{sector} * RECSIZE;
  }
  // The track that holds byte `pos` (the last track for a position behind the end).
  constexpr int TrackAt(std::int64_t pos) const {
    int t = 1;
    while (t < tracks && pos >= TrackStart(t + 1)) ++t;
    return t;
  }
};

constexpr Geometry MakeGeometry(std::span<const Zone> zones, int tracks, Block bam, Block dir, BamPlace main,
                                std::array<BamPlace, 2> ext = {}) {
  Geometry g;
  g.tracks = tracks;
  g.bam = bam;
  g.dir = dir;
  g.bam_main = main;
  g.bam_ext = ext;
  for (const Zone& z : zones)
    for (int t = z.first; t <= z.last && t <= tracks; ++t)
      g.sectors[static_cast<std::size_t>(t)] = static_cast<std::uint8_t>(z.sectors);
  for (int t = 1; t <= tracks; ++t)
    g.before[static_cast<std::size_t>(t + 1)] = g.before[static_cast<std::size_t>(t)] +
                                                g.sectors[static_cast<std::size_t>(t)];
  return g;
}

// The D64 geometries: the 1541's 35 tracks (what kestro writes), and the 40
// and 42 tracks that other tools write, whose tracks 36 to 40 an extension
// of the BAM may cover.
constexpr BamPlace kBam1541{1, MAXTRACK, BAM_ENTRYSIZE};  // track t at 4 * t
constexpr std::array<BamPlace, 2> kBamExt40{BamPlace{36, 40, BAM_SPEEDDOS}, BamPlace{36, 40, BAM_DOLPHINDOS}};
constexpr Geometry kD64 = MakeGeometry(kZones, MAXTRACK, {DIRTRACKNR, 0}, {DIRTRACKNR, 1}, kBam1541);
constexpr Geometry kD64Tracks40 = MakeGeometry(kZones, 40, {DIRTRACKNR, 0}, {DIRTRACKNR, 1}, kBam1541, kBamExt40);
constexpr Geometry kD64Tracks42 = MakeGeometry(kZones, 42, {DIRTRACKNR, 0}, {DIRTRACKNR, 1}, kBam1541, kBamExt40);
constexpr const Geometry* kGeometries[] = {&kD64, &kD64Tracks40, &kD64Tracks42};
// Tried before kBamExt40 on a disk whose format byte is FORMAT_PROLOGICDOS.
inline constexpr BamPlace kBamPrologic40{36, 40, BAM_PROLOGICDOS};

// Images of the 1571 and the 1581, which are no D64 however they are named:
// the 1541's zones twice, and 80 tracks of 40 sectors.
constexpr std::int64_t kD71Blocks = 2 * 683;
constexpr std::int64_t kD81Blocks = 80 * 40;
static_assert(kD71Blocks * 256 == 349'696 && kD81Blocks * 256 == 819'200);

// The geometry whose image has `size` bytes, with or without error bytes;
// for any other size the largest the file covers (the smallest when it
// covers none). `known` tells which of the two it was.
constexpr const Geometry& GeometryOfSize(std::int64_t size, bool* known = nullptr) {
  const Geometry* fit = kGeometries[0];
  for (const Geometry* g : kGeometries) {
    if (size == g->Size() || size == g->SizeWithErrors()) {
      if (known) *known = true;
      return *g;
    }
    if (size >= g->Size()) fit = g;
  }
  if (known) *known = false;
  return *fit;
}

// The most bytes a D64 image can have.
constexpr std::int64_t kMaxImageSize = kD64Tracks42.SizeWithErrors();

static_assert(kD64.Blocks() == 17 * 21 + 19 + 6 * 19 + 6 * 18 + 5 * 17);  // 683
static_assert(kD64.Size() == 683 * 256 && kD64.SizeWithErrors() == 683 * 257);
static_assert(kD64Tracks40.Blocks() == 683 + 5 * 17 && kD64Tracks42.Blocks() == 683 + 7 * 17);
static_assert(kD64.TrackStart(DIRTRACKNR) == 17 * 21 * 256);

constexpr int FILEBLOCKS = kD64.Blocks() - kD64.SectorsOf(DIRTRACKNR);  // outside track 18
constexpr int BLOCKDATA = 254;                                          // file bytes a block carries
constexpr int MAXFILESIZE = FILEBLOCKS * BLOCKDATA;                     // 168,656 bytes
static_assert(FILEBLOCKS == 683 - 19);

// The next sector in each track's chain, by track (row 0 unused).
using SectSkip = std::array<std::array<std::uint8_t, MAXSECT + 1>, kTrackLimit + 1>;
constexpr SectSkip SECTSKIP = [] {
  SectSkip table{};
  for (int t = 1; t <= kTrackLimit; ++t)
    for (int s = 0; s <= MAXSECT; ++s)
      table[static_cast<std::size_t>(t)][static_cast<std::size_t>(s)] = ZoneOf(t).SKIPS[s];
  return table;
}();

// The sectors of a track in the order its chain takes them.
struct Chain {
  std::uint8_t sector[MAXSECT + 1];
  int count;
};
constexpr Chain ChainOrder(int track) {
  Chain c{};
  for (int s = 0; s <= MAXSECT && c.count < ZoneOf(track).sectors; s = SECTSKIP[track][s])
    c.sector[c.count++] = static_cast<std::uint8_t>(s);
  return c;
}

// Each zone's chain starts at 0, visits each of its sectors once and ends:
// so the sector count that a row implies is the zone's.
constexpr bool ChainsAreWhole() {
  for (const Zone& z : kZones) {
    bool seen[MAXSECT + 1] = {};
    int s = 0, n = 0;
    for (; s <= MAXSECT && !seen[s]; s = z.SKIPS[s], ++n) seen[s] = true;
    if (s != 255 || n != z.sectors) return false;
    for (int i = z.sectors; i <= MAXSECT; ++i)
      if (z.SKIPS[i] != 0) return false;
  }
  return true;
}
static_assert(ChainsAreWhole());

// One track in memory: room for the sectors of the largest zone.
using TBUF = std::uint8_t[MAXSECT + 1][RECSIZE];

// A BAM entry: the free count, then a bitmap in which a set bit is a free
// sector (sector s is bit s % 8 of byte 1 + s / 8). The extensions use the
// same form, so these take the entry itself.
using BamEntry = std::array<std::uint8_t, BAM_ENTRYSIZE>;

constexpr int BamFree(const std::uint8_t* entry) { return entry[0]; }
constexpr std::uint32_t BamBitmap(const std::uint8_t* entry) {
  return entry[1] | std::uint32_t{entry[2]} << 8 | std::uint32_t{entry[3]} << 16;
}
constexpr bool BamSectorFree(const std::uint8_t* entry, int sector) { return (BamBitmap(entry) >> sector) & 1; }
constexpr int kBamBits = (BAM_ENTRYSIZE - 1) * 8;  // the sectors an entry has room for

// The entry of a track of `sectors` sectors on an empty disk: all free.
constexpr BamEntry EmptyBamEntry(int sectors) {
  std::uint32_t bits = (std::uint32_t{1} << sectors) - 1;
  return {static_cast<std::uint8_t>(sectors), static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8),
          static_cast<std::uint8_t>(bits >> 16)};
}

// Directory sectors: their entries, and the entry's offsets.
constexpr int DIRENTRYSIZE = 32;
constexpr int DIRENTRIES = RECSIZE / DIRENTRYSIZE;  // 8 per sector
constexpr int FILENAMEMAXSIZE = 16;
constexpr int DE_TYPE = 2;
constexpr int DE_TRACK = 3;  // and DE_SECTOR: the first data block
constexpr int DE_SECTOR = 4;
constexpr int DE_NAME = 5;
constexpr int DE_SIDESECTOR = 21;  // track and sector of a REL file's first side sector
constexpr int DE_RECORDLEN = 23;
constexpr int DE_BLOCKS = 30;  // 16 bits, low byte first
// A GEOS file uses the REL file's bytes otherwise: its info block, its
// structure (sequential or VLIR) and its GEOS file type.
constexpr int DE_GEOSINFO = 21;
constexpr int DE_GEOSSTRUCTURE = 23;
constexpr int DE_GEOSTYPE = 24;
constexpr std::uint8_t GEOS_VLIR = 1;
// A VLIR file's index block: from byte 2, the first block of each record;
// 0/255 an empty record, 0/0 the end.
constexpr int VLIR_RECORDS = 2;
constexpr int VLIR_MAXRECORDS = (RECSIZE - VLIR_RECORDS) / 2;  // 127

// CBM file types. The type byte holds the type in its low nibble and two
// flags: closed (a file whose writing ended) and locked.
enum class FileType : std::uint8_t { kDel, kSeq, kPrg, kUsr, kRel };
constexpr std::string_view kFileTypeNames[] = {"DEL", "SEQ", "PRG", "USR", "REL"};  // by FileType
constexpr std::uint8_t TYPE_MASK = 0x0F;
constexpr std::uint8_t TYPE_CLOSED = 0x80;
constexpr std::uint8_t TYPE_LOCKED = 0x40;

// The type byte of a closed file that is not locked.
constexpr std::uint8_t TypeByte(FileType type) {
  return static_cast<std::uint8_t>(TYPE_CLOSED | static_cast<int>(type));
}
// Whether a type byte names one of the five types, and which.
constexpr bool IsKnownType(std::uint8_t byte) { return (byte & TYPE_MASK) < std::size(kFileTypeNames); }
constexpr FileType TypeOf(std::uint8_t byte) { return static_cast<FileType>(byte & TYPE_MASK); }
constexpr std::string_view TypeName(std::uint8_t byte) {
  return IsKnownType(byte) ? kFileTypeNames[byte & TYPE_MASK] : "???";
}
static_assert(TypeByte(FileType::kPrg) == 0x82 && TypeByte(FileType::kDel) == 0x80);

}  // namespace d64
