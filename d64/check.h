// The check of an image: the directory and every file's chain walked (each
// walk bounded by the number of blocks), every block's owner, and the BAM
// held against them. Computes only; the run prints.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "d64/image.h"
#include "d64/petscii.h"

namespace d64 {

// Directory entry offsets beyond the ones the writer uses.
constexpr int DE_SIDESECTOR = 21;  // track and sector of a REL file's first side sector
constexpr int DE_RECORDLEN = 23;
constexpr int DIRSECTORS = SectorsOf(DIRTRACKNR) - 1;  // track 18 but the BAM
// File types: the low nibble of the type byte, and its flags.
constexpr int TYPE_MASK = 0x0F;
constexpr int TYPE_REL = 4;
constexpr int TYPE_CLOSED = 0x80;
constexpr int TYPE_LOCKED = 0x40;
// Side sector of a REL file.
constexpr int SS_NUMBER = 2;
constexpr int SS_RECORDLEN = 3;
constexpr int SS_GROUP = 4;      // track/sector of the (up to) 6 side sectors
constexpr int SS_MAXGROUP = 6;
constexpr int SS_POINTERS = 16;  // track/sector of up to 120 data blocks
constexpr int SS_MAXPOINTERS = (RECSIZE - SS_POINTERS) / 2;

struct Entry {
  int number = 0;  // among the listed entries, from 1
  std::uint8_t type = 0;
  Block start;
  std::uint8_t name[FILENAMEMAXSIZE] = {};
  int blocks = 0;  // as the entry says
  Block side;
  std::uint8_t record_length = 0;
};

// Owners of a block beside the entries (whose index is the owner).
constexpr std::int16_t kNobody = -1;
constexpr std::int16_t kOwnerBam = -2;
constexpr std::int16_t kOwnerDirectory = -3;

struct Report {
  const std::uint8_t* bam = nullptr;  // sector 18/0, when the file holds it
  int ext_bam = -1;                   // where in it tracks 36 to 40 are kept, or -1
  std::vector<Entry> entries;         // the listed ones, in directory order
  std::vector<std::int16_t> owner;    // by block index
  std::vector<std::string> problems;  // German lines, UTF-8
  std::vector<std::string> notes;

  // The BAM entry of a track (free count and three bitmap bytes), or
  // nullptr for a track that no BAM of the image covers.
  const std::uint8_t* BamEntry(int track) const;
  bool MarkedFree(Block b) const {
    const std::uint8_t* e = BamEntry(b.track);
    return e && BamSectorFree(e, b.sector);
  }
};

Report Check(const Image& image, CharSet set);

// The name as the C64 shows it in a message: up to its first 0xA0, in quotes.
std::string QuotedName(const std::uint8_t* name, CharSet set);

}  // namespace d64
