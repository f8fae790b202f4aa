// What d64dir shows of a checked image: the directory as a C64 lists it
// after LOAD"$",8, and the BAM as a picture. Computes only.
#pragma once

#include <cstdint>
#include <vector>

#include "d64/check.h"

namespace d64dir {

// One character of a listing line as the 1541 sends it, and whether the C64
// shows it in reverse video (the header line is).
struct Cell {
  std::uint8_t code;
  bool reverse;
};
using PetsciiLine = std::vector<Cell>;

// The header, one line per listed entry, and the BLOCKS FREE line; nothing
// when the image holds no BAM.
std::vector<PetsciiLine> Listing(const d64::Image& image, const d64::Report& report);

// The blocks that the 1541 counts as free: tracks 1 to 35 but 18.
int BlocksFree(const d64::Image& image);

enum class BlockState {
  kUsed,             // by the BAM, the directory or a file, and marked used
  kFree,             // by nobody, and marked free (or no BAM covers it)
  kUsedMarkedFree,   // a write would destroy it
  kMarkedUsedNobody  // lost
};

struct TrackRow {
  int track;
  std::vector<BlockState> sectors;
};

std::vector<TrackRow> BamPicture(const d64::Image& image, const d64::Report& report);

}  // namespace d64dir
