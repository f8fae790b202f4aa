#include "d64dir/listing.h"

#include <string>
#include <string_view>

namespace d64dir {

using namespace d64;
namespace {

constexpr std::uint8_t kQuote = 0x22;
constexpr std::uint8_t kSpace = 0x20;
// The header shows the disk name, then the five bytes from the ID to the
// DOS type (ID, 0xA0, "2A").
constexpr int kHeaderIdBytes = 5;

void Put(PetsciiLine& line, std::string_view ascii, bool reverse = false) {
  for (char c : ascii) line.push_back({static_cast<std::uint8_t>(c), reverse});
}

// The line number that LIST prints (the block count), then the blank behind it.
void Number(PetsciiLine& line, int n) { Put(line, std::to_string(n) + " "); }

}  // namespace

std::vector<PetsciiLine> Listing(const Image& image, const Report& r) {
  std::vector<PetsciiLine> lines;
  const std::uint8_t* bam = image.Bam();
  if (!bam) return lines;
  PetsciiLine head;
  Number(head, 0);
  head.push_back({kQuote, true});
  for (int i = 0; i < FILENAMEMAXSIZE; ++i) head.push_back({bam[BAM_DISKNAME + i], true});
  head.push_back({kQuote, true});
  head.push_back({kSpace, true});
  for (int i = 0; i < kHeaderIdBytes; ++i) head.push_back({bam[BAM_DISKID + i], true});
  lines.push_back(std::move(head));

  for (const DirEntry& e : r.entries) {
    if (e.border) continue;  // the GEOS desktop's, not the 1541's
    PetsciiLine line;
    Number(line, e.blocks);
    // The 1541 puts blanks before the quote so that it stands in column 5
    // for counts of up to three digits.
    Put(line, e.blocks < 10 ? "   " : e.blocks < 100 ? "  " : " ");
    line.push_back({kQuote, false});
    // The first 0xA0 of the name closes the quotes; what follows it shows
    // behind them, and the closing quote's own place stays blank.
    bool closed = false;
    for (std::uint8_t c : e.name) {
      if (c == SHIFTSPACE && !closed) {
        line.push_back({kQuote, false});
        closed = true;
      } else {
        line.push_back({c, false});
      }
    }
    line.push_back({closed ? kSpace : kQuote, false});
    Put(line, e.type & TYPE_CLOSED ? " " : "*");
    Put(line, TypeName(e.type));
    Put(line, e.type & TYPE_LOCKED ? "<" : " ");
    lines.push_back(std::move(line));
  }

  PetsciiLine free;
  Number(free, BlocksFree(image));
  Put(free, "BLOCKS FREE.");
  lines.push_back(std::move(free));
  return lines;
}

int BlocksFree(const Image& image) {
  int free = 0;
  for (int t = image.Geo().bam_main.first; t <= image.Geo().bam_main.last; ++t)
    if (t != image.Geo().dir.track) free += BamFree(image.BamEntry(t));
  return free;
}

std::vector<TrackRow> BamPicture(const Image& image, const Report& r) {
  std::vector<TrackRow> rows;
  for (int t = 1; t <= image.Tracks(); ++t) {
    TrackRow row{t, {}};
    bool has_bam = image.BamEntry(t) != nullptr;
    for (int s = 0; s < image.Geo().SectorsOf(t); ++s) {
      bool used = r.owner[static_cast<std::size_t>(image.Index({t, s}))] != kNobody;
      bool marked_free = !has_bam || image.MarkedFree({t, s});
      row.sectors.push_back(used ? (marked_free && has_bam ? BlockState::kUsedMarkedFree : BlockState::kUsed)
                                 : (marked_free ? BlockState::kFree : BlockState::kMarkedUsedNobody));
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace d64dir
