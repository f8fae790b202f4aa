// The check of an image: the directory and every file's chains walked (each
// walk bounded by the number of blocks), every block's owner, and the BAM
// held against them. Computes only: it returns its findings as values, each
// with its severity, and the tool words them and decides the exit status.
//
// The severity follows one rule. A fault is an inconsistency of the DOS's
// own structures that loses or destroys data, or lets the next write do so.
// A note is what is legal but unusual, or what a validate would change
// without need or to the disk's harm. GEOS structures are neither: they are
// owned and checked as the files they are.
#pragma once

#include <cstdint>
#include <vector>

#include "d64/image.h"

namespace d64 {

// Side sector of a REL file.
constexpr int SS_NUMBER = 2;
constexpr int SS_RECORDLEN = 3;
constexpr int SS_GROUP = 4;  // track/sector of the (up to) 6 side sectors
constexpr int SS_MAXGROUP = 6;
constexpr int SS_POINTERS = 16;  // track/sector of up to 120 data blocks
constexpr int SS_MAXPOINTERS = (RECSIZE - SS_POINTERS) / 2;

// Owners of a block beside the entries (whose index is the owner).
constexpr std::int16_t kNobody = -1;
constexpr std::int16_t kOwnerBam = -2;
constexpr std::int16_t kOwnerDirectory = -3;
constexpr std::int16_t kOwnerGeosBorder = -4;

enum class Severity : std::uint8_t { kFault, kNote };

// What a finding is about; the fields of Finding that each kind fills are
// named beside it (`entry` is an index into Report::entries).
enum class Kind : std::uint8_t {
  // The image as a whole.
  kImageSize,      // number: the file's size
  kD71Image,       // number: the size; no D64, nothing more is read
  kD81Image,       // number: the size; no D64, nothing more is read
  kEndsBeforeBam,  // a: the BAM sector
  // The BAM's header.
  kDirectoryLink,  // a: the first directory block the BAM names
  kFormatByte,     // number: the byte
  kDosType,        // number: the two bytes, the first in bits 8 to 15
  // The directory chain; a: the block whose link broke it (the BAM for the
  // first), b: the link.
  kDirectoryOffTrack,  // blocks: the directory's blocks off its track
  kDirectoryNoSuchSector,
  kDirectoryBeyondImage,  // b only
  kDirectoryLoop,
  kDirectoryIntoBam,
  // An entry's chains; part and record say which chain of the entry.
  kSharedBlock,             // entry, owner: the block's other owner, a: the block
  kDataAndSide,             // entry, a: the block
  kChainLeaves,             // entry, a: the last block (none: the entry), b: the link
  kChainBeyondImage,        // entry, b: the block
  kChainLoop,               // entry, a, b as kChainLeaves
  kLastOffset,              // entry, a: the last block, number: its offset byte (0)
  kLastOffsetOne,           // entry, a: the last block, number: its offset byte (1)
  kStartsAtZero,            // entry: closed and loadable, its chain starts at track 0
  kUnknownType,             // entry, number: the type byte
  kBlockCount,              // entry, number: the entry's count, count: the chain's
  kRelWithoutSideSectors,   // entry
  kRelRecordLengthZero,     // entry
  kTooManySideSectors,      // entry, a: the seventh, number: the most
  kSideSectorNumber,        // entry, a: the side sector, number: its number, count: its place
  kSideSectorRecordLength,  // entry, a, number: its length, count: the entry's
  kSideSectorGroup,         // entry, a, b: the one named, c: the chain's, number: the place
  kSideSectorPointer,       // entry, b: the one named, c: the chain's, number: the data block (from 1)
  kSideSectorCount,         // entry, a: the first side sector, number: named, count: the chain's
  kDuplicateName,           // entry, owner: the first entry of the name
  kLoopFile,                // entry, owner: the entry whose whole chain it shares
  kUnclosed,                // entry
  // The BAM against the owners, by track.
  kFreeCount,        // track, number: the BAM's count, count: the bitmap's
  kBeyondTrack,      // track, sectors: marked free, but the track lacks them
  kUsedMarkedFree,   // track, sectors, owner
  kUnowned,          // count: the blocks, tracks: their tracks
  kTracksUncovered,  // tracks: the first and last; number: an unknown extension's offset, or -1
  kErrorBytes,       // track, sectors, number: the code, owner: the sectors' owner
};

// Which chain of an entry a finding concerns.
enum class Part : std::uint8_t { kData, kSideSectors, kGeosInfo, kVlirRecord };

struct Finding {
  Kind kind = Kind::kImageSize;
  Severity severity = Severity::kFault;
  int entry = -1;
  int owner = kNobody;
  Part part = Part::kData;
  int record = 0;  // for kVlirRecord: the record's number, from 0
  Block a, b, c;
  int track = 0;
  std::vector<int> sectors;  // ascending
  std::vector<int> tracks;   // ascending
  std::vector<Block> blocks;
  std::int64_t number = 0, count = 0;
};

struct Report {
  std::vector<DirEntry> entries;    // the listed ones in directory order, then the GEOS border's
  std::vector<std::int16_t> owner;  // by block index
  std::vector<Finding> findings;    // in the order found
  bool read = true;                 // false: the bytes are no D64 and nothing behind the size was read
  bool Sound() const;               // no fault found
};

Report Check(const Image& image);

}  // namespace d64
