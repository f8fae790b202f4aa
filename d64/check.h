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

// Side sector of a REL file.
constexpr int SS_NUMBER = 2;
constexpr int SS_RECORDLEN = 3;
constexpr int SS_GROUP = 4;      // track/sector of the (up to) 6 side sectors
constexpr int SS_MAXGROUP = 6;
constexpr int SS_POINTERS = 16;  // track/sector of up to 120 data blocks
constexpr int SS_MAXPOINTERS = (RECSIZE - SS_POINTERS) / 2;

// Owners of a block beside the entries (whose index is the owner).
constexpr std::int16_t kNobody = -1;
constexpr std::int16_t kOwnerBam = -2;
constexpr std::int16_t kOwnerDirectory = -3;

struct Report {
  std::vector<DirEntry> entries;      // the listed ones, in directory order
  std::vector<std::int16_t> owner;    // by block index
  std::vector<std::string> problems;  // German lines, UTF-8
  std::vector<std::string> notes;
};

Report Check(const Image& image, CharSet set);

// The name as the C64 shows it in a message: up to its first 0xA0, in quotes.
std::string QuotedName(const std::uint8_t* name, CharSet set);

}  // namespace d64
