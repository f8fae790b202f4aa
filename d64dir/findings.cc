#include "d64dir/findings.h"

#include <cerrno>
#include <map>

#include "common/messages.h"

namespace d64dir {

using namespace d64;
using common::Fill;
using common::Tr;
using common::TrN;
namespace {

std::string At(Block b) { return std::to_string(b.track) + "/" + std::to_string(b.sector); }
std::string Num(std::int64_t v) { return std::to_string(v); }

std::string Hex(std::int64_t v) {
  static const char kDigits[] = "0123456789ABCDEF";
  return std::string("$") + kDigits[v >> 4 & 15] + kDigits[v & 15];
}

// "3, 4, 9".
template <typename T, typename F>
std::string Joined(const std::vector<T>& items, F show) {
  std::string s;
  for (std::size_t i = 0; i < items.size(); ++i) s += (i ? ", " : "") + show(items[i]);
  return s;
}
std::string Numbers(const std::vector<int>& items) {
  return Joined(items, [](int n) { return Num(n); });
}
// "sector 3" or "sectors 3, 4, 9"; "track 3" or "tracks 3, 4".
std::string SectorList(const std::vector<int>& sectors) {
  return Fill(TrN("sector {0}", "sectors {0}", sectors.size()), {Numbers(sectors)});
}
std::string TrackList(const std::vector<int>& tracks) {
  return Fill(TrN("track {0}", "tracks {0}", tracks.size()), {Numbers(tracks)});
}

// The DOS error that a D64 error byte stands for, as the drive says it.
std::string DosError(std::int64_t code) {
  static const std::map<std::int64_t, std::string> kDos = {
      {2, "20, READ ERROR"},   {3, "21, READ ERROR"},        {4, "22, READ ERROR"},       {5, "23, READ ERROR"},
      {6, "24, READ ERROR"},   {7, "25, WRITE ERROR"},       {8, "26, WRITE PROTECT ON"}, {9, "27, READ ERROR"},
      {10, "28, WRITE ERROR"}, {11, "29, DISK ID MISMATCH"}, {15, "74, DRIVE NOT READY"},
  };
  auto it = kDos.find(code);
  return it == kDos.end() ? Tr("unknown") : it->second;
}

}  // namespace

std::string SystemWhy(int err) {
  switch (err) {
    case ENOSPC: return Tr("no space left on the device");
    case EDQUOT: return Tr("disk quota exceeded");
    case EFBIG: return Tr("file too large for the file-size limit");
    case EACCES:
    case EPERM:
    case EROFS: return Tr("permission denied");
    case ENAMETOOLONG: return Tr("name too long");
    case EIO: return Tr("input/output error");
    default: return common::SystemText(err);
  }
}

namespace {

class Wording {
 public:
  Wording(const Report& r, const Image& image, CharSet set) : r_(r), img_(image), set_(set) {}

  std::string Text(const Finding& f) const {
    std::string name = f.entry >= 0 ? Name(f.entry) : "";
    std::string subject = f.entry >= 0 ? Subject(name, f) : "";  // the entry and its chain
    std::string a = At(f.a), b = At(f.b), c = At(f.c);
    switch (f.kind) {
      case Kind::kImageSize: {
        std::vector<std::string> sizes;
        for (const Geometry* g : kGeometries) sizes.insert(sizes.end(), {Num(g->Size()), Num(g->SizeWithErrors())});
        std::string last = sizes.back();
        sizes.pop_back();
        std::string list = Fill(Tr("{0} or {1}"), {Joined(sizes, [](const std::string& s) { return s; }), last});
        return Fill(Tr("The image is {0} bytes; a D64 image has {1} bytes"), {Num(f.number), list});
      }
      case Kind::kD71Image:
        return Fill(Tr("The image is {0} bytes: a D71 image (1571), not a D64 image"), {Num(f.number)});
      case Kind::kD81Image:
        return Fill(Tr("The image is {0} bytes: a D81 image (1581), not a D64 image"), {Num(f.number)});
      case Kind::kEndsBeforeBam: return Fill(Tr("The image ends before the BAM (block {0})"), {a});
      case Kind::kDirectoryLink:
        return Fill(Tr("The BAM (18/0) names {0} instead of 18/1 as the first directory block"), {a});
      case Kind::kFormatByte:
        if (f.number == 0) return Fill(Tr("The BAM (18/0) has the format byte {0} instead of $41 (\"A\")"), {Hex(0)});
        return Fill(Tr("The BAM (18/0) has the format byte {0} instead of $41 (\"A\"); a 1541 does not write to "
                       "this disk"),
                    {Hex(f.number)});
      case Kind::kDosType:
        return Fill(Tr("The BAM (18/0) names the DOS type {0} {1} instead of \"2A\""),
                    {Hex(f.number >> 8), Hex(f.number & 255)});
      case Kind::kDirectoryOffTrack:
        return Fill(TrN("Directory block {0} lies outside track 18", "Directory blocks {0} lie outside track 18",
                        f.blocks.size()),
                    {Joined(f.blocks, At)});
      case Kind::kDirectoryNoSuchSector:
        if (f.b.track == img_.Geo().dir.track)
          return Fill(Tr("The directory links to a sector that track 18 does not have: block {0} links to {1}"),
                      {a, b});
        return Fill(Tr("The directory leaves the disk: block {0} links to {1}, {2}"), {a, b, Why(f.b)});
      case Kind::kDirectoryBeyondImage: return Fill(Tr("Directory block {0} lies beyond the end of the image"), {b});
      case Kind::kDirectoryLoop: return Fill(Tr("The directory runs in a circle: block {0} links back to {1}"), {a, b});
      case Kind::kDirectoryIntoBam:
        return Fill(Tr("The directory runs beyond 18 blocks: block {0} links to {1}"), {a, b});
      case Kind::kSharedBlock:
        if (f.owner == f.entry)
          return Fill(Tr("{0}: block {1} already belongs to another chain of the file"), {subject, a});
        return Fill(Tr("Block {0} belongs to {1} and {2}"), {a, name, ToOwner(f.owner)});
      case Kind::kDataAndSide: return Fill(Tr("{0}: block {1} is both a data block and a side sector"), {name, a});
      case Kind::kChainLeaves:
        if (f.a.track == 0)
          return Fill(Tr("{0}: the chain leaves the disk: the entry links to {1}, {2}"), {subject, b, Why(f.b)});
        return Fill(Tr("{0}: the chain leaves the disk: block {1} links to {2}, {3}"), {subject, a, b, Why(f.b)});
      case Kind::kChainBeyondImage: return Fill(Tr("{0}: block {1} lies beyond the end of the image"), {subject, b});
      case Kind::kChainLoop:
        if (f.a.track == 0)
          return Fill(Tr("{0}: the chain runs in a circle: the entry links back to {1}"), {subject, b});
        return Fill(Tr("{0}: the chain runs in a circle: block {1} links back to {2}"), {subject, a, b});
      case Kind::kLastOffset:
        return Fill(Tr("{0}: the last block {1} ends with the link 0/0, which marks no end: a 1541 reads its 254 "
                       "bytes, then the block before it again, without end"),
                    {subject, a});
      case Kind::kLastOffsetOne:
        return Fill(Tr("{0}: the last block {1} ends with the link 0/1: a 1541 reads all its 254 bytes, as for "
                       "0/255"),
                    {subject, a});
      case Kind::kStartsAtZero:
        return Fill(Tr("{0}: the entry names {1} as the first block; the file has none, LOAD fails"), {name, a});
      case Kind::kUnknownType: return Fill(Tr("{0}: unknown file type {1}"), {name, Hex(f.number)});
      case Kind::kBlockCount:
        return Fill(TrN("{0} (from {1}): the entry says {2} block, the chain has {3}",
                        "{0} (from {1}): the entry says {2} blocks, the chain has {3}", Count(f.number)),
                    {name, At(Entry(f.entry).start), Num(f.number), Num(f.count)});
      case Kind::kRelWithoutSideSectors: return Fill(Tr("REL file {0} has no side sectors"), {name});
      case Kind::kRelRecordLengthZero: return Fill(Tr("REL file {0} has the record length 0"), {name});
      case Kind::kTooManySideSectors:
        return Fill(Tr("{0}: more than {1} side sectors (the seventh is {2})"), {name, Num(f.number), a});
      case Kind::kSideSectorNumber:
        return Fill(Tr("{0}: side sector {1} carries the number {2} instead of {3}"),
                    {name, a, Num(f.number), Num(f.count)});
      case Kind::kSideSectorRecordLength:
        return Fill(Tr("{0}: side sector {1} names the record length {2}, the entry {3}"),
                    {name, a, Num(f.number), Num(f.count)});
      case Kind::kSideSectorGroup:
        return Fill(Tr("{0}: side sector {1} names {2} as side sector {3}, the chain has {4} there"),
                    {name, a, b, Num(f.number), c});
      case Kind::kSideSectorPointer:
        return Fill(Tr("{0}: the side sectors name {1} as data block {2}, the chain has {3} there"),
                    {name, b, Num(f.number), c});
      case Kind::kSideSectorCount:
        return Fill(TrN("{0}: the side sectors (from {1}) name {2} data block, the chain has {3}",
                        "{0}: the side sectors (from {1}) name {2} data blocks, the chain has {3}", Count(f.number)),
                    {name, a, Num(f.number), Num(f.count)});
      case Kind::kDuplicateName:
        return Fill(Tr("Two entries are named {0} (no. {1} and {2}): the 1541 loads only the first"),
                    {name, Num(Entry(f.owner).number), Num(Entry(f.entry).number)});
      case Kind::kLoopFile:
        return Fill(Tr("{0} (from {1}) is a second entry on the whole chain of {2}"),
                    {name, At(Entry(f.entry).start), Name(f.owner)});
      case Kind::kUnclosed: return Fill(Tr("{0} is not closed (*): a validate would delete the file"), {name});
      case Kind::kFreeCount:
        return Fill(TrN("Track {0}: the BAM counts {1} free block, its bitmap {2}",
                        "Track {0}: the BAM counts {1} free blocks, its bitmap {2}", Count(f.number)),
                    {Num(f.track), Num(f.number), Num(f.count)});
      case Kind::kBeyondTrack:
        return Fill(TrN("Track {0}: the BAM marks {1} as free, which the track does not have",
                        "Track {0}: the BAM marks {1} as free, which the track does not have", f.sectors.size()),
                    {Num(f.track), SectorList(f.sectors)});
      case Kind::kUsedMarkedFree:
        return Fill(TrN("Track {0}: {1} {2} is marked free; a write would destroy it",
                        "Track {0}: {1} {2} are marked free; a write would destroy them", f.sectors.size()),
                    {Num(f.track), SectorList(f.sectors), OfOwner(f.owner)});
      case Kind::kUnowned:
        return Fill(TrN("A block is marked used but belongs to nothing ({1}): a validate would free it",
                        "{0} blocks are marked used but belong to nothing ({1}): a validate would free them",
                        Count(f.count)),
                    {Num(f.count), TrackList(f.tracks)});
      case Kind::kTracksUncovered: {
        std::string first = Num(f.tracks.front()), last = Num(f.tracks.back());
        if (f.number >= 0)
          return Fill(Tr("The BAM extension at {0} has an unknown format: tracks {1} to {2} are checked only by "
                         "their chains"),
                      {Hex(f.number), first, last});
        return Fill(Tr("The BAM does not cover tracks {0} to {1}: they are checked only by their chains"),
                    {first, last});
      }
      case Kind::kErrorBytes:
        if (f.owner == kNobody)
          return Fill(Tr("Error code {0} ({1}) on track {2}: {3}"),
                      {Num(f.number), DosError(f.number), Num(f.track), SectorList(f.sectors)});
        return Fill(Tr("Error code {0} ({1}) on track {2}: {3} {4}"),
                    {Num(f.number), DosError(f.number), Num(f.track), SectorList(f.sectors), OfOwner(f.owner)});
    }
    return "";
  }

 private:
  // A count for the choice of a message's form (a negative one takes the
  // form of many).
  static unsigned long Count(std::int64_t n) { return n < 0 ? 2 : static_cast<unsigned long>(n); }
  const DirEntry& Entry(int e) const { return r_.entries[static_cast<std::size_t>(e)]; }
  std::string Name(int e) const { return QuotedName(Entry(e).name, set_); }
  // The owner of a block after "belongs to" and after a sector ("of").
  std::string ToOwner(int owner) const {
    return owner == kOwnerBam          ? Tr("to the BAM")
           : owner == kOwnerDirectory  ? Tr("to the directory")
           : owner == kOwnerGeosBorder ? Tr("to the GEOS border block")
                                       : Fill(Tr("to {0}"), {Name(owner)});
  }
  std::string OfOwner(int owner) const {
    return owner == kOwnerBam          ? Tr("of the BAM")
           : owner == kOwnerDirectory  ? Tr("of the directory")
           : owner == kOwnerGeosBorder ? Tr("of the GEOS border block")
                                       : Fill(Tr("of {0}"), {Name(owner)});
  }
  // The entry's name and which of its chains a finding concerns; the name
  // alone for the data.
  static std::string Subject(const std::string& name, const Finding& f) {
    switch (f.part) {
      case d64::Part::kData: return name;
      case d64::Part::kSideSectors: return Fill(Tr("{0} (side sectors)"), {name});
      case d64::Part::kGeosInfo: return Fill(Tr("{0} (GEOS info block)"), {name});
      case d64::Part::kVlirRecord: return Fill(Tr("{0} (VLIR record {1})"), {name, Num(f.record)});
    }
    return name;
  }
  // Why a link leaves the disk.
  std::string Why(Block b) const {
    if (b.track > img_.Tracks() || b.track == 0) return Fill(Tr("the image has only {0} tracks"), {Num(img_.Tracks())});
    return Fill(Tr("track {0} has only {1} sectors"), {Num(b.track), Num(img_.Geo().SectorsOf(b.track))});
  }

  const Report& r_;
  const Image& img_;
  CharSet set_;
};

}  // namespace

std::string FindingText(const Finding& f, const Report& report, const Image& image, CharSet set) {
  return Wording(report, image, set).Text(f);
}

std::string FindingLine(const Finding& f, const Report& report, const Image& image, CharSet set) {
  return Fill(f.severity == Severity::kFault ? Tr("Error: {0}") : Tr("Note: {0}"),
              {FindingText(f, report, image, set)});
}

std::string QuotedName(const std::uint8_t* name, CharSet set) {
  std::string s = "\"";
  for (int i = 0; i < FILENAMEMAXSIZE && name[i] != SHIFTSPACE; ++i) AppendUtf8(s, GlyphOf(name[i], set).ch);
  return s + "\"";
}

}  // namespace d64dir
