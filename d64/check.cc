#include "d64/check.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <utility>

namespace d64 {
namespace {

// The rule of check.h, kind by kind.
constexpr Severity SeverityOf(Kind k) {
  switch (k) {
    case Kind::kDirectoryLink:
    case Kind::kFormatByte:
    case Kind::kDosType:
    case Kind::kDirectoryOffTrack:
    case Kind::kBlockCount:
    case Kind::kRelWithoutSideSectors:
    case Kind::kRelRecordLengthZero:
    case Kind::kDuplicateName:
    case Kind::kLoopFile:
    case Kind::kUnclosed:
    case Kind::kLastOffsetOne:
    case Kind::kUnowned:
    case Kind::kTracksUncovered:
    case Kind::kErrorBytes: return Severity::kNote;
    default: return Severity::kFault;
  }
}

// The types a LOAD or OPEN reads as a file.
bool Loadable(FileType t) {
  return t == FileType::kSeq || t == FileType::kPrg || t == FileType::kUsr || t == FileType::kRel;
}

class Checker {
 public:
  Checker(const Image& image, Report& report) : img_(image), r_(report), walker_(image) {}

  void Run() {
    r_.owner.assign(static_cast<std::size_t>(img_.Blocks()), kNobody);
    walk_of_.assign(static_cast<std::size_t>(img_.Blocks()), 0);
    if (!img_.SizeKnown()) {
      for (auto [blocks, kind] : {std::pair{kD71Blocks, Kind::kD71Image}, std::pair{kD81Blocks, Kind::kD81Image}}) {
        if (img_.Size() == blocks * RECSIZE || img_.Size() == blocks * (RECSIZE + 1)) {
          Add(kind).number = img_.Size();
          r_.read = false;
          return;
        }
      }
      Add(Kind::kImageSize).number = img_.Size();
      // A D64 cut or grown keeps its BAM's link to the directory track;
      // anything else is no D64, and its bytes would only be noise.
      if (img_.Bam() && img_.Bam()[BAM_DIRLINK] != DIRTRACKNR) {
        r_.read = false;
        return;
      }
    }
    if (!img_.Bam()) {
      Add(Kind::kEndsBeforeBam).a = img_.Geo().bam;
      return;
    }
    Own(img_.Geo().bam) = kOwnerBam;
    CheckBamHeader();
    WalkDirectory();
    whole_data_.assign(r_.entries.size(), false);
    for (std::size_t i = 0; i < r_.entries.size(); ++i) CheckFile(static_cast<int>(i));
    CheckNames();
    for (int t = 1; t <= img_.Tracks(); ++t) CheckTrack(t);
    if (unowned_) {
      Finding& f = Add(Kind::kUnowned);
      f.count = unowned_;
      f.tracks = unowned_tracks_;
    }
    if (img_.LastCovered() < img_.Tracks()) {
      Finding& f = Add(Kind::kTracksUncovered);
      f.tracks = {img_.LastCovered() + 1, img_.Tracks()};
      f.number = img_.UnknownExtension() ? img_.UnknownExtension()->offset : -1;
    }
    NoteErrorBytes();
  }

 private:
  Finding& Add(Kind k, int entry = -1) {
    Finding& f = r_.findings.emplace_back();
    f.kind = k;
    f.severity = SeverityOf(k);
    f.entry = entry;
    return f;
  }
  std::int16_t& Own(Block b) { return r_.owner[static_cast<std::size_t>(img_.Index(b))]; }
  const DirEntry& Entry(int e) const { return r_.entries[static_cast<std::size_t>(e)]; }

  void CheckBamHeader() {
    const std::uint8_t* b = img_.Bam();
    if (!(Image::Link(b + BAM_DIRLINK) == img_.Geo().dir)) Add(Kind::kDirectoryLink).a = Image::Link(b + BAM_DIRLINK);
    if (b[BAM_FORMAT] != FORMAT_1541) Add(Kind::kFormatByte).number = b[BAM_FORMAT];
    // PrologicDOS has its disk name where the DOS type stands.
    bool prologic = img_.BamExtension() == &kBamPrologic40;
    if (!prologic && (b[BAM_DOSTYPE] != '2' || b[BAM_DOSTYPE + 1] != 'A'))
      Add(Kind::kDosType).number = b[BAM_DOSTYPE] << 8 | b[BAM_DOSTYPE + 1];
  }

  void WalkDirectory() {
    Directory d = img_.ReadDirectory();
    std::vector<Block> off;
    for (Block b : d.sectors.blocks) {
      Own(b) = kOwnerDirectory;
      if (b.track != img_.Geo().dir.track) off.push_back(b);
    }
    if (!off.empty()) Add(Kind::kDirectoryOffTrack).blocks = off;
    r_.entries = std::move(d.entries);
    Block where;
    if (img_.GeosBorder(&where) && Own(where) == kNobody) {
      Own(where) = kOwnerGeosBorder;
      for (DirEntry& x : img_.ReadBorder()) r_.entries.push_back(x);
    }
    const Walk& w = d.sectors;
    if (w.end == WalkEnd::kWhole) return;
    static constexpr Kind kEnds[] = {Kind::kDirectoryNoSuchSector, Kind::kDirectoryNoSuchSector,
                                     Kind::kDirectoryBeyondImage, Kind::kDirectoryLoop, Kind::kDirectoryIntoBam};
    Finding& f = Add(kEnds[static_cast<int>(w.end)]);
    f.a = w.blocks.empty() ? img_.Geo().bam : w.blocks.back();
    f.b = w.next;
  }

  // Follows one chain of entry `e` from `b`, owning its blocks; `data`: a
  // chain of file bytes, whose last block names its last byte. Appends the
  // blocks to `chain`; false when the chain breaks.
  bool WalkChain(int e, Block b, Part part, bool data, std::vector<Block>& chain, int record = 0) {
    auto add = [&](Kind k) -> Finding& {
      Finding& f = Add(k, e);
      f.part = part;
      f.record = record;
      return f;
    };
    Walk w = walker_.Follow(b);
    const int walk = ++walks_;
    chain.reserve(chain.size() + w.blocks.size());
    for (Block at : w.blocks) {
      int& walk_of = walk_of_[static_cast<std::size_t>(img_.Index(at))];
      int earlier = walk_of;
      walk_of = walk;
      chain.push_back(at);
      std::int16_t& o = Own(at);
      if (o == kNobody) {
        o = static_cast<std::int16_t>(e);
      } else if (o == e && earlier != walk && part == Part::kSideSectors) {
        add(Kind::kDataAndSide).a = at;
      } else if (o == e && earlier != walk) {
        Finding& f = add(Kind::kSharedBlock);
        f.owner = e;
        f.a = at;
      } else if (o != e && reported_.insert({e, o}).second) {
        Finding& f = add(Kind::kSharedBlock);
        f.owner = o;
        f.a = at;
      }
    }
    if (w.end != WalkEnd::kWhole) {
      Kind k = w.end == WalkEnd::kBeyondImage ? Kind::kChainBeyondImage
               : w.end == WalkEnd::kLoop      ? Kind::kChainLoop
                                              : Kind::kChainLeaves;
      Finding& f = add(k);
      if (!w.blocks.empty()) f.a = w.blocks.back();  // else none: the entry's link broke it
      f.b = w.next;
      return false;
    }
    // The last block's link names the offset of its last byte in use. The
    // 1541 reads from offset 2 on and ends the file where its pointer meets
    // that offset; it never meets 1, so the block is read whole and ends
    // the file at its end (legal, if no DOS writes it); 0 stands for a full
    // block that goes on, so the drive reads this one whole and then runs
    // on without end. The one block of an empty file holds 0/0 (kestro's).
    const std::uint8_t* last = w.blocks.empty() ? nullptr : img_.Sector(w.blocks.back());
    if (data && last && last[1] < 2 && !(w.blocks.size() == 1 && last[1] == 0)) {
      Finding& f = add(last[1] == 1 ? Kind::kLastOffsetOne : Kind::kLastOffset);
      f.a = w.blocks.back();
      f.number = last[1];
    }
    return true;
  }

  void CheckFile(int e) {
    const DirEntry& x = Entry(e);
    if (!IsKnownType(x.type)) Add(Kind::kUnknownType, e).number = x.type;
    FileType type = TypeOf(x.type);
    // A validate scratches an unclosed file: its chain is no file's.
    if (!(x.type & TYPE_CLOSED)) {
      Add(Kind::kUnclosed, e);
      return;
    }
    // A DEL entry without blocks has no chain (it points at the directory,
    // or is directory art).
    if (type == FileType::kDel && (x.blocks == 0 || x.start.track == 0)) return;
    if (x.start.track == 0) {
      if (IsKnownType(x.type) && Loadable(type)) Add(Kind::kStartsAtZero, e).a = x.start;
      return;
    }
    // A second entry on the whole chain of an earlier one (a "loop file").
    if (img_.Exists(x.start)) {
      int o = Own(x.start);
      if (o >= 0 && o != e && Entry(o).start == x.start && whole_data_[static_cast<std::size_t>(o)]) {
        Add(Kind::kLoopFile, e).owner = o;
        return;
      }
    }
    std::vector<Block> data, side;
    bool whole;
    bool geos = img_.IsGeos() && (type == FileType::kSeq || type == FileType::kPrg || type == FileType::kUsr) &&
                (x.side.track != 0 || x.record_length == GEOS_VLIR);
    if (geos) {
      whole = WalkGeos(e, data, side);
    } else {
      whole = WalkChain(e, x.start, Part::kData, true, data);
      whole_data_[static_cast<std::size_t>(e)] = whole;
      if (type == FileType::kRel && x.side.track == 0) {
        Add(Kind::kRelWithoutSideSectors, e);
      } else if (type == FileType::kRel) {
        bool side_whole = WalkChain(e, x.side, Part::kSideSectors, false, side);
        if (whole && side_whole) CheckSideSectors(e, data, side);
        whole = whole && side_whole;
        if (x.record_length == 0) Add(Kind::kRelRecordLengthZero, e);
      }
    }
    int count = static_cast<int>(data.size() + side.size());
    if (whole && count != x.blocks) {
      Finding& f = Add(Kind::kBlockCount, e);
      f.number = x.blocks;
      f.count = count;
    }
  }

  // A GEOS file: its info block, then a sequential file's chain or a VLIR
  // file's index block and the chain of each record. `side` gets the info
  // block, `data` the rest.
  bool WalkGeos(int e, std::vector<Block>& data, std::vector<Block>& side) {
    const DirEntry& x = Entry(e);
    bool whole = true;
    if (x.record_length != GEOS_VLIR) {
      whole = WalkChain(e, x.start, Part::kData, true, data);
      whole_data_[static_cast<std::size_t>(e)] = whole;
    } else {
      whole = WalkChain(e, x.start, Part::kData, false, data);
      whole_data_[static_cast<std::size_t>(e)] = whole;
      const std::uint8_t* index = whole && !data.empty() ? img_.Sector(data.front()) : nullptr;
      for (int r = 0; index && r < VLIR_MAXRECORDS; ++r) {
        Block first = Image::Link(index + VLIR_RECORDS + 2 * r);
        if (first.track == 0 && first.sector == 0) break;
        if (first.track == 0) continue;  // 0/255: an empty record
        whole = WalkChain(e, first, Part::kVlirRecord, true, data, r) && whole;
      }
    }
    if (x.side.track != 0) whole = WalkChain(e, x.side, Part::kGeosInfo, false, side) && whole;
    return whole;
  }

  void CheckSideSectors(int e, const std::vector<Block>& data, const std::vector<Block>& side) {
    const DirEntry& x = Entry(e);
    if (side.size() > SS_MAXGROUP) {
      Finding& f = Add(Kind::kTooManySideSectors, e);
      f.a = side[SS_MAXGROUP];
      f.number = SS_MAXGROUP;
    }
    std::vector<Block> pointed;
    for (std::size_t j = 0; j < side.size(); ++j) {
      const std::uint8_t* sec = img_.Sector(side[j]);
      if (sec[SS_NUMBER] != j) {
        Finding& f = Add(Kind::kSideSectorNumber, e);
        f.a = side[j];
        f.number = sec[SS_NUMBER];
        f.count = static_cast<std::int64_t>(j);
      }
      if (sec[SS_RECORDLEN] != x.record_length) {
        Finding& f = Add(Kind::kSideSectorRecordLength, e);
        f.a = side[j];
        f.number = sec[SS_RECORDLEN];
        f.count = x.record_length;
      }
      for (std::size_t g = 0; g < side.size() && g < SS_MAXGROUP; ++g) {
        Block listed{sec[SS_GROUP + 2 * g], sec[SS_GROUP + 2 * g + 1]};
        if (!(listed == side[g])) {
          Finding& f = Add(Kind::kSideSectorGroup, e);
          f.a = side[j];
          f.b = listed;
          f.c = side[g];
          f.number = static_cast<std::int64_t>(g);
          break;
        }
      }
      // The last side sector's link names its last byte in use.
      int pointers = sec[0] ? SS_MAXPOINTERS : sec[1] > SS_POINTERS ? (sec[1] - SS_POINTERS + 1) / 2 : 0;
      for (int p = 0; p < pointers; ++p) pointed.push_back({sec[SS_POINTERS + 2 * p], sec[SS_POINTERS + 2 * p + 1]});
    }
    for (std::size_t k = 0; k < pointed.size() && k < data.size(); ++k) {
      if (!(pointed[k] == data[k])) {
        Finding& f = Add(Kind::kSideSectorPointer, e);
        f.b = pointed[k];
        f.c = data[k];
        f.number = static_cast<std::int64_t>(k + 1);
        return;
      }
    }
    if (pointed.size() != data.size()) {
      Finding& f = Add(Kind::kSideSectorCount, e);
      f.a = side[0];
      f.number = static_cast<std::int64_t>(pointed.size());
      f.count = static_cast<std::int64_t>(data.size());
    }
  }

  // The 1541 finds a file by its name up to the first 0xA0, and loads the
  // first of a name. DEL lines without a chain (directory art) and the GEOS
  // border's entries are no files it would load.
  void CheckNames() {
    std::map<std::string, int> first;
    for (std::size_t i = 0; i < r_.entries.size(); ++i) {
      const DirEntry& x = r_.entries[i];
      if (x.border || (TypeOf(x.type) == FileType::kDel && (x.blocks == 0 || x.start.track == 0))) continue;
      std::string key;
      for (std::uint8_t c : x.name) {
        if (c == SHIFTSPACE) break;
        key.push_back(static_cast<char>(c));
      }
      auto [it, fresh] = first.insert({key, static_cast<int>(i)});
      if (!fresh) Add(Kind::kDuplicateName, static_cast<int>(i)).owner = it->second;
    }
  }

  void CheckTrack(int t) {
    const std::uint8_t* e = img_.BamEntry(t);
    if (!e) return;
    int sectors = img_.Geo().SectorsOf(t);
    int free = 0;
    std::vector<int> beyond;
    std::map<int, std::vector<int>> destroyed;  // by owner
    bool lost = false;
    for (int s = 0; s < kBamBits; ++s) {
      bool marked_free = BamSectorFree(e, s);
      if (s >= sectors) {
        if (marked_free) beyond.push_back(s);
        continue;
      }
      free += marked_free;
      int owner = Own({t, s});
      if (owner != kNobody && marked_free) destroyed[owner].push_back(s);
      if (owner == kNobody && !marked_free) ++unowned_, lost = true;
    }
    if (lost) unowned_tracks_.push_back(t);
    if (free != BamFree(e)) {
      Finding& f = Add(Kind::kFreeCount);
      f.track = t;
      f.number = BamFree(e);
      f.count = free;
    }
    if (!beyond.empty()) {
      Finding& f = Add(Kind::kBeyondTrack);
      f.track = t;
      f.sectors = beyond;
    }
    for (const auto& [owner, list] : destroyed) {
      Finding& f = Add(Kind::kUsedMarkedFree);
      f.track = t;
      f.sectors = list;
      f.owner = owner;
    }
  }

  // By code and track, and there by owner in the order of their first sector.
  void NoteErrorBytes() {
    for (int t = 1; t <= img_.Tracks(); ++t) {
      std::map<int, std::vector<std::pair<int, std::vector<int>>>> by_code;
      for (int s = 0; s < img_.Geo().SectorsOf(t); ++s) {
        int code = img_.ErrorByte({t, s});
        if (code <= 1) continue;
        auto& groups = by_code[code];
        int owner = Own({t, s});
        auto g = groups.begin();
        while (g != groups.end() && g->first != owner) ++g;
        if (g == groups.end()) g = groups.insert(g, {owner, {}});
        g->second.push_back(s);
      }
      for (const auto& [code, groups] : by_code)
        for (const auto& [owner, list] : groups) pending_errors_.push_back({code, t, owner, list});
    }
    std::stable_sort(pending_errors_.begin(), pending_errors_.end(),
                     [](const ErrorGroup& x, const ErrorGroup& y) { return x.code < y.code; });
    for (const ErrorGroup& g : pending_errors_) {
      Finding& f = Add(Kind::kErrorBytes);
      f.number = g.code;
      f.track = g.track;
      f.owner = g.owner;
      f.sectors = g.sectors;
    }
  }

  struct ErrorGroup {
    int code, track, owner;
    std::vector<int> sectors;
  };

  const Image& img_;
  Report& r_;
  ChainWalker walker_;
  std::vector<int> walk_of_;  // by block: the last walk that met it
  int walks_ = 0;
  std::vector<bool> whole_data_;            // by entry: its data chain was walked whole
  std::set<std::pair<int, int>> reported_;  // pairs of owners whose shared block was named
  int unowned_ = 0;
  std::vector<int> unowned_tracks_;
  std::vector<ErrorGroup> pending_errors_;
};

}  // namespace

bool Report::Sound() const {
  for (const Finding& f : findings)
    if (f.severity == Severity::kFault) return false;
  return true;
}

Report Check(const Image& image) {
  Report r;
  Checker(image, r).Run();
  return r;
}

}  // namespace d64
