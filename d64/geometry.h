// The geometry of a 1541 disk as a D64 image holds it. The zone table is the
// only statement of the layout: sectors per track, chains, track starts, sizes
// and the BAM of an empty image are all derived from it. Besides the 35 tracks
// that kestro writes, it serves the 40-track images that others make, so a
// reader can follow their chains; nothing here prints or touches a file.
#pragma once

#include <array>
#include <cstdint>

namespace d64 {

constexpr int MAXTRACK = 35;  // the tracks of a 1541 disk, and of every image kestro writes
constexpr int MAXSECT = 20;
constexpr int RECSIZE = 256;  // bytes of a sector (a block)
constexpr int DIRTRACKNR = 18;
constexpr int kMaxTrack40 = 40;  // 40-track images: five more tracks of the last zone

// One zone of tracks with the same number of sectors. `SKIPS` is the chain
// of its tracks: the sector that follows sector s; 255 ends the chain, 0
// marks a sector the track does not have (sector 0 follows nobody).
struct Zone {
  int first, last;
  int sectors;
  std::uint8_t SKIPS[MAXSECT + 1];
};

constexpr Zone kZones[] = {
    {1, 17, 21, {11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 255, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
    {18, 18, 19, {1, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 3, 255, 2, 0, 0}},
    {19, 24, 19, {10, 11, 12, 13, 14, 15, 16, 17, 18, 255, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0}},
    {25, 30, 18, {10, 11, 12, 13, 14, 15, 16, 17, 9, 255, 1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0}},
    {31, kMaxTrack40, 17, {9, 10, 11, 12, 13, 14, 15, 16, 255, 1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0}},
};

// The zone of a track from 1 to kMaxTrack40.
constexpr const Zone& ZoneOf(int track) {
  for (const Zone& z : kZones)
    if (track <= z.last) return z;
  return kZones[std::size(kZones) - 1];
}

constexpr int SectorsOf(int track) { return ZoneOf(track).sectors; }

// Whether track/sector names a sector of an image of `tracks` tracks.
constexpr bool IsSector(int track, int sector, int tracks = MAXTRACK) {
  return track >= 1 && track <= tracks && sector >= 0 && sector < SectorsOf(track);
}

// Sectors on the tracks before `track` (1 to kMaxTrack40 + 1).
constexpr int BlocksBefore(int track) {
  int blocks = 0;
  for (const Zone& z : kZones) {
    if (track <= z.first) break;
    int last = track - 1 < z.last ? track - 1 : z.last;
    blocks += (last - z.first + 1) * z.sectors;
  }
  return blocks;
}

// The byte where each track starts, by track; behind the last, the end.
constexpr auto kTrackStarts = [] {
  std::array<std::int64_t, kMaxTrack40 + 2> starts{};
  for (int t = 1; t <= kMaxTrack40 + 1; ++t) starts[t] = std::int64_t{BlocksBefore(t)} * RECSIZE;
  return starts;
}();

constexpr std::int64_t TrackStart(int track) { return kTrackStarts[track]; }

// Where a sector lies in an image; for a track from 1 to kMaxTrack40 only
// (IsSector tells whether a link names one).
constexpr std::int64_t SectorOffset(int track, int sector) { return TrackStart(track) + std::int64_t{sector} * RECSIZE; }

// The track that holds byte `pos` of an image of `tracks` tracks (its last
// track for a position behind the end).
constexpr int TrackAt(std::int64_t pos, int tracks = MAXTRACK) {
  int t = 1;
  while (t < tracks && pos >= TrackStart(t + 1)) ++t;
  return t;
}

constexpr int D64BLOCKS = BlocksBefore(MAXTRACK + 1);
constexpr int D64SIZE = D64BLOCKS * RECSIZE;
constexpr int FILEBLOCKS = D64BLOCKS - SectorsOf(DIRTRACKNR);  // outside track 18
constexpr int DIRTRACKSTART = static_cast<int>(TrackStart(DIRTRACKNR));
constexpr int kBlocks40 = BlocksBefore(kMaxTrack40 + 1);
constexpr int kSize40 = kBlocks40 * RECSIZE;
static_assert(D64BLOCKS == 683 && FILEBLOCKS == 664 && D64SIZE == 174'848 && DIRTRACKSTART == 91'392);
static_assert(kBlocks40 == 768 && kSize40 == 196'608);

constexpr int BLOCKDATA = 254;                       // file bytes a block carries
constexpr int MAXFILESIZE = FILEBLOCKS * BLOCKDATA;  // 168,656 bytes
constexpr int DIRENTRYSIZE = 32;
constexpr int FILENAMEMAXSIZE = 16;

// The next sector in each track's chain, by track (row 0 unused).
using SectSkip = std::array<std::array<std::uint8_t, MAXSECT + 1>, kMaxTrack40 + 1>;
constexpr SectSkip SECTSKIP = [] {
  SectSkip table{};
  for (int t = 1; t <= kMaxTrack40; ++t)
    for (int s = 0; s <= MAXSECT; ++s) table[t][s] = ZoneOf(t).SKIPS[s];
  return table;
}();

// The sectors of a track in the order its chain takes them.
struct Chain {
  std::uint8_t sector[MAXSECT + 1];
  int count;
};
constexpr Chain ChainOrder(int track) {
  Chain c{};
  for (int s = 0; s <= MAXSECT && c.count < SectorsOf(track); s = SECTSKIP[track][s]) c.sector[c.count++] = static_cast<std::uint8_t>(s);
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

// BAM sector (18/0) offsets.
constexpr int BAM_DIRLINK = 0;      // 18, 1: the first directory sector
constexpr int BAM_FORMAT = 2;       // 0x41, "A"
constexpr int BAM_ENTRYSIZE = 4;    // per track; track t at BAM_ENTRYSIZE * t (1 at 4, 35 at 140)
constexpr int BAM_DISKNAME = 0x90;  // 16 bytes, filled with 0xA0
constexpr int BAM_DISKID = 0xA2;
constexpr int BAM_DOSTYPE = 0xA5;  // "2A"
constexpr int BAM_FILLEND = 0xAA;  // bytes 0x90 to here are 0xA0 unless set
constexpr std::uint8_t SHIFTSPACE = 0xA0;

// A BAM entry: the free count, then a bitmap in which a set bit is a free
// sector (sector s is bit s % 8 of byte 1 + s / 8). Extensions that hold
// tracks 36-40 elsewhere use the same form, so these take the entry itself.
using BamEntry = std::array<std::uint8_t, BAM_ENTRYSIZE>;

// The entry of `track` (1 to MAXTRACK) in the BAM sector.
inline std::uint8_t* BamEntryOf(std::uint8_t* bam, int track) { return bam + BAM_ENTRYSIZE * track; }
inline const std::uint8_t* BamEntryOf(const std::uint8_t* bam, int track) { return bam + BAM_ENTRYSIZE * track; }

constexpr int BamFree(const std::uint8_t* entry) { return entry[0]; }
constexpr std::uint32_t BamBitmap(const std::uint8_t* entry) {
  return entry[1] | std::uint32_t{entry[2]} << 8 | std::uint32_t{entry[3]} << 16;
}
constexpr bool BamSectorFree(const std::uint8_t* entry, int sector) { return (BamBitmap(entry) >> sector) & 1; }

// The entry of a track on an empty disk: every sector it has free.
constexpr BamEntry EmptyBamEntry(int track) {
  std::uint32_t bits = (std::uint32_t{1} << SectorsOf(track)) - 1;
  return {static_cast<std::uint8_t>(SectorsOf(track)), static_cast<std::uint8_t>(bits),
          static_cast<std::uint8_t>(bits >> 8), static_cast<std::uint8_t>(bits >> 16)};
}

// Directory entry offsets.
constexpr int DE_TYPE = 2;
constexpr int DE_TRACK = 3;
constexpr int DE_SECTOR = 4;
constexpr int DE_NAME = 5;
constexpr int DE_BLOCKS = 30;

// CBM file types.
constexpr std::uint8_t TYPE_DEL = 0x80;
constexpr std::uint8_t TYPE_SEQ = 0x81;
constexpr std::uint8_t TYPE_PRG = 0x82;
constexpr std::uint8_t TYPE_USR = 0x83;

}  // namespace d64
