#include "d64/check.h"

#include <map>
#include <set>
#include <utility>

namespace d64 {
namespace {


std::string At(Block b) { return std::to_string(b.track) + "/" + std::to_string(b.sector); }

std::string Hex(int v) {
  static const char kDigits[] = "0123456789ABCDEF";
  return std::string("$") + kDigits[v >> 4 & 15] + kDigits[v & 15];
}

// "Sektor 3" or "Sektoren 3, 4, 9".
std::string SectorList(const std::vector<int>& sectors) {
  std::string s = sectors.size() == 1 ? "Sektor " : "Sektoren ";
  for (std::size_t i = 0; i < sectors.size(); ++i) s += (i ? ", " : "") + std::to_string(sectors[i]);
  return s;
}

// The DOS error that a D64 error byte stands for.
std::string DosError(int code) {
  static const std::map<int, std::string> kDos = {
      {2, "20, READ ERROR"},  {3, "21, READ ERROR"},  {4, "22, READ ERROR"},        {5, "23, READ ERROR"},
      {6, "24, READ ERROR"},  {7, "25, WRITE ERROR"}, {8, "26, WRITE PROTECT ON"}, {9, "27, READ ERROR"},
      {10, "28, WRITE ERROR"}, {11, "29, DISK ID MISMATCH"}, {15, "74, DRIVE NOT READY"},
  };
  auto it = kDos.find(code);
  return it == kDos.end() ? "unbekannt" : it->second;
}

class Checker {
 public:
  Checker(const Image& image, CharSet set, Report& report) : img_(image), set_(set), r_(report), walker_(image) {}

  void Run() {
    r_.owner.assign(static_cast<std::size_t>(img_.Blocks()), kNobody);
    data_of_.assign(static_cast<std::size_t>(img_.Blocks()), 0);
    if (!img_.SizeKnown()) {
      std::vector<std::int64_t> sizes;
      for (const Geometry* g : kGeometries) sizes.insert(sizes.end(), {g->Size(), g->SizeWithErrors()});
      std::string list;
      for (std::size_t i = 0; i < sizes.size(); ++i)
        list += (i == 0 ? "" : i + 1 == sizes.size() ? " oder " : ", ") + std::to_string(sizes[i]);
      Problem("Das Image ist " + std::to_string(img_.Size()) + " Bytes groß; ein D64-Image hat " + list + " Bytes");
    }
    if (!img_.Bam()) {
      Problem("Das Image endet vor der BAM (Block " + At(img_.Geo().bam) + ")");
      return;
    }
    Own(img_.Geo().bam) = kOwnerBam;
    CheckBamHeader();
    WalkDirectory();
    for (std::size_t i = 0; i < r_.entries.size(); ++i) CheckFile(static_cast<int>(i));
    CheckNames();
    for (int t = 1; t <= img_.Tracks(); ++t) CheckTrack(t);
    NoteErrorBytes();
  }

 private:
  void Problem(std::string s) { r_.problems.push_back(std::move(s)); }
  std::int16_t& Own(Block b) { return r_.owner[static_cast<std::size_t>(img_.Index(b))]; }
  std::string Name(int e) const { return QuotedName(r_.entries[static_cast<std::size_t>(e)].name, set_); }
  // "zu"/"von" and the owner, as German joins them.
  std::string ToOwner(int owner) const {
    return owner == kOwnerBam ? "zur BAM" : owner == kOwnerDirectory ? "zum Verzeichnis" : "zu " + Name(owner);
  }
  std::string OfOwner(int owner) const {
    return owner == kOwnerBam ? "von der BAM" : owner == kOwnerDirectory ? "vom Verzeichnis" : "von " + Name(owner);
  }

  void CheckBamHeader() {
    const std::uint8_t* b = img_.Bam();
    if (b[BAM_DIRLINK] != DIRTRACKNR || b[BAM_DIRLINK + 1] != 1)
      Problem("Die BAM (18/0) nennt " + At({b[0], b[1]}) + " statt 18/1 als ersten Verzeichnisblock");
    if (b[BAM_FORMAT] != 0x41)
      Problem("Die BAM (18/0) hat die Formatkennung " + Hex(b[BAM_FORMAT]) + " statt $41 (\"A\")");
    if (b[BAM_DOSTYPE] != '2' || b[BAM_DOSTYPE + 1] != 'A')
      Problem("Die BAM (18/0) nennt den DOS-Typ " + Hex(b[BAM_DOSTYPE]) + " " +
              Hex(b[BAM_DOSTYPE + 1]) + " statt \"2A\"");
  }

  void WalkDirectory() {
    Directory d = img_.ReadDirectory();
    for (Block b : d.sectors.blocks) Own(b) = kOwnerDirectory;
    r_.entries = std::move(d.entries);
    const Walk& w = d.sectors;
    if (w.end == WalkEnd::kWhole) return;
    Block from = w.blocks.empty() ? img_.Geo().bam : w.blocks.back();
    std::string link = "Block " + At(from) + " verweist auf " + At(w.next);
    switch (w.end) {
      case WalkEnd::kLeavesTrack:
        return Problem("Das Verzeichnis verlässt Spur 18: " + link);
      case WalkEnd::kNoSuchSector:
        return Problem("Das Verzeichnis verweist auf einen Sektor, den Spur 18 nicht hat: " + link);
      case WalkEnd::kBeyondImage:
        return Problem("Verzeichnisblock " + At(w.next) + " liegt hinter dem Ende des Images");
      case WalkEnd::kLoop:
        return Problem("Das Verzeichnis läuft im Kreis: " + link + " zurück");
      case WalkEnd::kTooLong:
      case WalkEnd::kWhole:
        return Problem("Das Verzeichnis läuft über 18 Blöcke hinaus: " + link);
    }
  }

  // Follows a chain of links from `b`, marking its blocks as the entry's.
  // Returns false when the chain breaks.
  bool WalkChain(int e, Block b, bool data, std::vector<Block>& chain) {
    const char* what = data ? "" : " (Seitensektoren)";
    Walk w = walker_.Follow(b);
    for (Block at : w.blocks) {
      int& data_of = data_of_[static_cast<std::size_t>(img_.Index(at))];
      // No walk comes between an entry's data walk and its side walk.
      bool in_data_walk = !data && data_of == e + 1;
      if (data) data_of = e + 1;
      chain.push_back(at);
      std::int16_t& o = Own(at);
      if (o == kNobody) {
        o = static_cast<std::int16_t>(e);
      } else if (o == e && in_data_walk) {
        Problem(Name(e) + ": Block " + At(at) + " ist zugleich Datenblock und Seitensektor");
      } else if (o != e && reported_.insert({e, o}).second) {
        Problem("Block " + At(at) + " gehört zu " + Name(e) + " und " + ToOwner(o));
      }
    }
    if (w.end != WalkEnd::kWhole) {
      std::string link =
          (chain.empty() ? std::string("der Eintrag") : "Block " + At(chain.back())) + " verweist auf " + At(w.next);
      if (w.end == WalkEnd::kNoSuchSector) {
        std::string why = w.next.track > img_.Tracks()
                              ? "das Image hat nur " + std::to_string(img_.Tracks()) + " Spuren"
                              : "Spur " + std::to_string(w.next.track) + " hat nur " +
                                    std::to_string(img_.Geo().SectorsOf(w.next.track)) + " Sektoren";
        Problem(Name(e) + what + ": die Kette verlässt die Disk: " + link + ", " + why);
      } else if (w.end == WalkEnd::kBeyondImage) {
        Problem(Name(e) + what + ": Block " + At(w.next) + " liegt hinter dem Ende des Images");
      } else {
        Problem(Name(e) + what + ": die Kette läuft im Kreis: " + link + " zurück");
      }
      return false;
    }
    // The last block's link names the offset of its last byte in use; the
    // one block of an empty file holds 0/0.
    const std::uint8_t* last = chain.empty() ? nullptr : img_.Sector(chain.back());
    if (data && last && last[1] < 2 && !(chain.size() == 1 && last[1] == 0))
      Problem(Name(e) + ": der letzte Block " + At(chain.back()) + " endet mit dem Zeiger 0/" +
              std::to_string(last[1]) + " (unter 2)");
    return true;
  }

  void CheckFile(int e) {
    const DirEntry& x = r_.entries[static_cast<std::size_t>(e)];
    if (!IsKnownType(x.type)) Problem(Name(e) + ": unbekannter Dateityp " + Hex(x.type));
    FileType type = TypeOf(x.type);
    // A DEL entry without blocks has no chain (it points at the directory).
    if (type == FileType::kDel && x.blocks == 0) return;
    std::vector<Block> data, side;
    bool whole = WalkChain(e, x.start, true, data);
    if (type == FileType::kRel && x.side.track == 0) {
      r_.notes.push_back("REL-Datei " + Name(e) + " hat keine Seitensektoren");
    } else if (type == FileType::kRel) {
      bool side_whole = WalkChain(e, x.side, false, side);
      if (whole && side_whole) CheckSideSectors(e, data, side);
      whole = whole && side_whole;
      if (x.record_length == 0) r_.notes.push_back("REL-Datei " + Name(e) + " hat die Satzlänge 0");
    }
    int count = static_cast<int>(data.size() + side.size());
    if (whole && count != x.blocks)
      Problem(Name(e) + " (ab " + At(x.start) + "): der Eintrag nennt " + std::to_string(x.blocks) +
              " Blöcke, die Kette hat " + std::to_string(count));
  }

  void CheckSideSectors(int e, const std::vector<Block>& data, const std::vector<Block>& side) {
    const DirEntry& x = r_.entries[static_cast<std::size_t>(e)];
    std::string name = Name(e);
    if (side.size() > SS_MAXGROUP)
      Problem(name + ": mehr als " + std::to_string(SS_MAXGROUP) + " Seitensektoren (der siebte ist " +
              At(side[SS_MAXGROUP]) + ")");
    std::vector<Block> pointed;
    for (std::size_t j = 0; j < side.size(); ++j) {
      const std::uint8_t* sec = img_.Sector(side[j]);
      std::string ss = name + ": Seitensektor " + At(side[j]);
      if (sec[SS_NUMBER] != j)
        Problem(ss + " trägt die Nummer " + std::to_string(sec[SS_NUMBER]) + " statt " + std::to_string(j));
      if (sec[SS_RECORDLEN] != x.record_length)
        Problem(ss + " nennt die Satzlänge " + std::to_string(sec[SS_RECORDLEN]) + ", der Eintrag " +
                std::to_string(x.record_length));
      for (std::size_t g = 0; g < side.size() && g < SS_MAXGROUP; ++g) {
        Block listed{sec[SS_GROUP + 2 * g], sec[SS_GROUP + 2 * g + 1]};
        if (!(listed == side[g])) {
          Problem(ss + " nennt " + At(listed) + " als Seitensektor " + std::to_string(g) + ", die Kette hat dort " +
                  At(side[g]));
          break;
        }
      }
      // The last side sector's link names its last byte in use.
      int pointers = sec[0] ? SS_MAXPOINTERS : sec[1] > SS_POINTERS ? (sec[1] - SS_POINTERS + 1) / 2 : 0;
      for (int p = 0; p < pointers; ++p) pointed.push_back({sec[SS_POINTERS + 2 * p], sec[SS_POINTERS + 2 * p + 1]});
    }
    for (std::size_t k = 0; k < pointed.size() && k < data.size(); ++k) {
      if (!(pointed[k] == data[k])) {
        Problem(name + ": die Seitensektoren nennen " + At(pointed[k]) + " als Datenblock " + std::to_string(k + 1) +
                ", die Kette hat dort " + At(data[k]));
        return;
      }
    }
    if (pointed.size() != data.size())
      Problem(name + ": die Seitensektoren (ab " + At(side[0]) + ") nennen " + std::to_string(pointed.size()) +
              " Datenblöcke, die Kette hat " + std::to_string(data.size()));
  }

  // The 1541 finds a file by its name up to the first 0xA0.
  void CheckNames() {
    std::map<std::string, int> first;
    for (std::size_t i = 0; i < r_.entries.size(); ++i) {
      const DirEntry& x = r_.entries[i];
      std::string key;
      for (std::uint8_t c : x.name) {
        if (c == SHIFTSPACE) break;
        key.push_back(static_cast<char>(c));
      }
      auto [it, fresh] = first.insert({key, static_cast<int>(i)});
      if (!fresh)
        Problem("Zwei Einträge heißen " + Name(static_cast<int>(i)) + " (Nr. " +
                std::to_string(r_.entries[static_cast<std::size_t>(it->second)].number) + " und " +
                std::to_string(x.number) + "): die 1541 lädt nur den ersten");
    }
  }

  void CheckTrack(int t) {
    const std::uint8_t* e = img_.BamEntry(t);
    if (!e) return;
    int sectors = img_.Geo().SectorsOf(t);
    int free = 0;
    std::vector<int> beyond, lost;
    std::map<int, std::vector<int>> destroyed;  // by owner
    for (int s = 0; s < kBamBits; ++s) {
      bool marked_free = BamSectorFree(e, s);
      if (s >= sectors) {
        if (marked_free) beyond.push_back(s);
        continue;
      }
      free += marked_free;
      int owner = Own({t, s});
      if (owner != kNobody && marked_free) destroyed[owner].push_back(s);
      if (owner == kNobody && !marked_free) lost.push_back(s);
    }
    std::string track = "Spur " + std::to_string(t) + ": ";
    if (free != BamFree(e))
      Problem(track + "die BAM zählt " + std::to_string(e[0]) + " freie Blöcke, ihr Bitmap " + std::to_string(free));
    if (!beyond.empty()) Problem(track + "die BAM markiert " + SectorList(beyond) + " als frei, die die Spur nicht hat");
    for (const auto& [owner, list] : destroyed)
      Problem(track + SectorList(list) + " " + OfOwner(owner) +
              (list.size() == 1 ? " ist" : " sind") + " als frei markiert; ein Schreiben würde " +
              (list.size() == 1 ? "ihn" : "sie") + " zerstören");
    if (!lost.empty())
      Problem(track + SectorList(lost) +
              (lost.size() == 1 ? " ist als belegt markiert, gehört aber zu nichts"
                                : " sind als belegt markiert, gehören aber zu nichts"));
  }

  void NoteErrorBytes() {
    std::map<std::pair<int, int>, std::vector<int>> by_code_track;
    for (int t = 1; t <= img_.Tracks(); ++t)
      for (int s = 0; s < img_.Geo().SectorsOf(t); ++s) {
        int code = img_.ErrorByte({t, s});
        if (code > 1) by_code_track[{code, t}].push_back(s);
      }
    for (const auto& [key, list] : by_code_track)
      r_.notes.push_back("Fehlercode " + std::to_string(key.first) + " (" + DosError(key.first) + ") auf Spur " +
                         std::to_string(key.second) + ": " + SectorList(list));
  }

  const Image& img_;
  CharSet set_;
  Report& r_;
  ChainWalker walker_;
  std::vector<int> data_of_;               // by block: 1 + the entry whose data walk met it
  std::set<std::pair<int, int>> reported_;  // pairs of owners whose shared block was named
};

}  // namespace

std::string QuotedName(const std::uint8_t* name, CharSet set) {
  std::string s = "\"";
  for (int i = 0; i < FILENAMEMAXSIZE && name[i] != SHIFTSPACE; ++i)
    AppendUtf8(s, GlyphOf(name[i], set).ch);
  return s + "\"";
}

Report Check(const Image& image, CharSet set) {
  Report r;
  Checker(image, set, r).Run();
  return r;
}

}  // namespace d64
