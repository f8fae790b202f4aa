#include "d64dir/findings.h"

#include <map>

namespace d64dir {

using namespace d64;
namespace {

std::string At(Block b) { return std::to_string(b.track) + "/" + std::to_string(b.sector); }

std::string Hex(std::int64_t v) {
  static const char kDigits[] = "0123456789ABCDEF";
  return std::string("$") + kDigits[v >> 4 & 15] + kDigits[v & 15];
}

// "Sektor 3" or "Sektoren 3, 4, 9"; "Spur 3" or "Spuren 3, 4".
std::string List(const std::vector<int>& items, const char* one, const char* more) {
  std::string s = std::string(items.size() == 1 ? one : more) + " ";
  for (std::size_t i = 0; i < items.size(); ++i) s += (i ? ", " : "") + std::to_string(items[i]);
  return s;
}
std::string SectorList(const std::vector<int>& sectors) { return List(sectors, "Sektor", "Sektoren"); }

// The DOS error that a D64 error byte stands for.
std::string DosError(std::int64_t code) {
  static const std::map<std::int64_t, std::string> kDos = {
      {2, "20, READ ERROR"},  {3, "21, READ ERROR"},  {4, "22, READ ERROR"},        {5, "23, READ ERROR"},
      {6, "24, READ ERROR"},  {7, "25, WRITE ERROR"}, {8, "26, WRITE PROTECT ON"}, {9, "27, READ ERROR"},
      {10, "28, WRITE ERROR"}, {11, "29, DISK ID MISMATCH"}, {15, "74, DRIVE NOT READY"},
  };
  auto it = kDos.find(code);
  return it == kDos.end() ? "unbekannt" : it->second;
}

class Wording {
 public:
  Wording(const Report& r, const Image& image, CharSet set) : r_(r), img_(image), set_(set) {}

  std::string Text(const Finding& f) const {
    std::string name = f.entry >= 0 ? Name(f.entry) : "";
    std::string part = Part(f);
    std::string link = (f.a.track ? "Block " + At(f.a) : std::string("der Eintrag")) + " verweist auf " + At(f.b);
    std::string dir_link = "Block " + At(f.a) + " verweist auf " + At(f.b);
    std::string ss = name + ": Seitensektor " + At(f.a);
    std::string track = "Spur " + std::to_string(f.track) + ": ";
    switch (f.kind) {
      case Kind::kImageSize: {
        std::vector<std::int64_t> sizes;
        for (const Geometry* g : kGeometries) sizes.insert(sizes.end(), {g->Size(), g->SizeWithErrors()});
        std::string list;
        for (std::size_t i = 0; i < sizes.size(); ++i)
          list += (i == 0 ? "" : i + 1 == sizes.size() ? " oder " : ", ") + std::to_string(sizes[i]);
        return "Das Image ist " + std::to_string(f.number) + " Bytes groß; ein D64-Image hat " + list + " Bytes";
      }
      case Kind::kD71Image:
        return "Das Image ist " + std::to_string(f.number) + " Bytes groß: ein D71-Image (1571), kein D64-Image";
      case Kind::kD81Image:
        return "Das Image ist " + std::to_string(f.number) + " Bytes groß: ein D81-Image (1581), kein D64-Image";
      case Kind::kEndsBeforeBam:
        return "Das Image endet vor der BAM (Block " + At(f.a) + ")";
      case Kind::kDirectoryLink:
        return "Die BAM (18/0) nennt " + At(f.a) + " statt 18/1 als ersten Verzeichnisblock";
      case Kind::kFormatByte:
        return "Die BAM (18/0) hat die Formatkennung " + Hex(f.number) + " statt $41 (\"A\")" +
               (f.number == 0 ? "" : "; eine 1541 schreibt nicht auf diese Disk");
      case Kind::kDosType:
        return "Die BAM (18/0) nennt den DOS-Typ " + Hex(f.number >> 8) + " " + Hex(f.number & 255) + " statt \"2A\"";
      case Kind::kDirectoryOffTrack: {
        std::string list;
        for (Block b : f.blocks) list += (list.empty() ? "" : ", ") + At(b);
        return f.blocks.size() == 1 ? "Verzeichnisblock " + list + " liegt außerhalb von Spur 18"
                                    : "Verzeichnisblöcke " + list + " liegen außerhalb von Spur 18";
      }
      case Kind::kDirectoryNoSuchSector:
        if (f.b.track == img_.Geo().dir.track)
          return "Das Verzeichnis verweist auf einen Sektor, den Spur 18 nicht hat: " + dir_link;
        return "Das Verzeichnis verlässt die Disk: " + dir_link + ", " + Why(f.b);
      case Kind::kDirectoryBeyondImage:
        return "Verzeichnisblock " + At(f.b) + " liegt hinter dem Ende des Images";
      case Kind::kDirectoryLoop:
        return "Das Verzeichnis läuft im Kreis: " + dir_link + " zurück";
      case Kind::kDirectoryIntoBam:
        return "Das Verzeichnis läuft über 18 Blöcke hinaus: " + dir_link;
      case Kind::kSharedBlock:
        if (f.owner == f.entry)
          return name + part + ": Block " + At(f.a) + " gehört schon zu einer anderen Kette der Datei";
        return "Block " + At(f.a) + " gehört zu " + name + " und " + ToOwner(f.owner);
      case Kind::kDataAndSide:
        return name + ": Block " + At(f.a) + " ist zugleich Datenblock und Seitensektor";
      case Kind::kChainLeaves:
        return name + part + ": die Kette verlässt die Disk: " + link + ", " + Why(f.b);
      case Kind::kChainBeyondImage:
        return name + part + ": Block " + At(f.b) + " liegt hinter dem Ende des Images";
      case Kind::kChainLoop:
        return name + part + ": die Kette läuft im Kreis: " + link + " zurück";
      case Kind::kLastOffset:
        return name + part + ": der letzte Block " + At(f.a) + " endet mit dem Zeiger 0/" + std::to_string(f.number) +
               " (unter 2)";
      case Kind::kStartsAtZero:
        return name + ": der Eintrag nennt " + At(f.a) + " als ersten Block; die Datei hat keinen, LOAD schlägt fehl";
      case Kind::kUnknownType:
        return name + ": unbekannter Dateityp " + Hex(f.number);
      case Kind::kBlockCount:
        return name + " (ab " + At(Entry(f.entry).start) + "): der Eintrag nennt " + std::to_string(f.number) +
               " Blöcke, die Kette hat " + std::to_string(f.count);
      case Kind::kRelWithoutSideSectors:
        return "REL-Datei " + name + " hat keine Seitensektoren";
      case Kind::kRelRecordLengthZero:
        return "REL-Datei " + name + " hat die Satzlänge 0";
      case Kind::kTooManySideSectors:
        return name + ": mehr als " + std::to_string(f.number) + " Seitensektoren (der siebte ist " + At(f.a) + ")";
      case Kind::kSideSectorNumber:
        return ss + " trägt die Nummer " + std::to_string(f.number) + " statt " + std::to_string(f.count);
      case Kind::kSideSectorRecordLength:
        return ss + " nennt die Satzlänge " + std::to_string(f.number) + ", der Eintrag " + std::to_string(f.count);
      case Kind::kSideSectorGroup:
        return ss + " nennt " + At(f.b) + " als Seitensektor " + std::to_string(f.number) + ", die Kette hat dort " +
               At(f.c);
      case Kind::kSideSectorPointer:
        return name + ": die Seitensektoren nennen " + At(f.b) + " als Datenblock " + std::to_string(f.number) +
               ", die Kette hat dort " + At(f.c);
      case Kind::kSideSectorCount:
        return name + ": die Seitensektoren (ab " + At(f.a) + ") nennen " + std::to_string(f.number) +
               " Datenblöcke, die Kette hat " + std::to_string(f.count);
      case Kind::kDuplicateName:
        return "Zwei Einträge heißen " + name + " (Nr. " + std::to_string(Entry(f.owner).number) + " und " +
               std::to_string(Entry(f.entry).number) + "): die 1541 lädt nur den ersten";
      case Kind::kLoopFile:
        return name + " (ab " + At(Entry(f.entry).start) + ") ist ein zweiter Eintrag auf der ganzen Kette von " +
               Name(f.owner);
      case Kind::kUnclosed:
        return name + " ist nicht geschlossen (*): ein Validate würde die Datei löschen";
      case Kind::kFreeCount:
        return track + "die BAM zählt " + std::to_string(f.number) + " freie Blöcke, ihr Bitmap " +
               std::to_string(f.count);
      case Kind::kBeyondTrack:
        return track + "die BAM markiert " + SectorList(f.sectors) + " als frei, " +
               (f.sectors.size() == 1 ? "den" : "die") + " die Spur nicht hat";
      case Kind::kUsedMarkedFree: {
        bool one = f.sectors.size() == 1;
        return track + SectorList(f.sectors) + " " + OfOwner(f.owner) + (one ? " ist" : " sind") +
               " als frei markiert; ein Schreiben würde " + (one ? "ihn" : "sie") + " zerstören";
      }
      case Kind::kUnowned:
        if (f.count == 1)
          return "Ein Block ist als belegt markiert, gehört aber zu nichts (" + List(f.tracks, "Spur", "Spuren") +
                 "): ein Validate würde ihn freigeben";
        return std::to_string(f.count) + " Blöcke sind als belegt markiert, gehören aber zu nichts (" +
               List(f.tracks, "Spur", "Spuren") + "): ein Validate würde sie freigeben";
      case Kind::kTracksUncovered: {
        std::string tracks =
            "die Spuren " + std::to_string(f.tracks.front()) + " bis " + std::to_string(f.tracks.back());
        if (f.number >= 0)
          return "Die BAM-Erweiterung bei " + Hex(f.number) + " hat ein unbekanntes Format: " + tracks +
                 " sind nur nach ihren Ketten geprüft";
        return "Die BAM deckt " + tracks + " nicht ab: sie sind nur nach ihren Ketten geprüft";
      }
      case Kind::kErrorBytes:
        return "Fehlercode " + std::to_string(f.number) + " (" + DosError(f.number) + ") auf Spur " +
               std::to_string(f.track) + ": " + SectorList(f.sectors) +
               (f.owner == kNobody ? "" : " " + OfOwner(f.owner));
    }
    return "";
  }

 private:
  const DirEntry& Entry(int e) const { return r_.entries[static_cast<std::size_t>(e)]; }
  std::string Name(int e) const { return QuotedName(Entry(e).name, set_); }
  // "zu"/"von" and the owner, as German joins them.
  std::string ToOwner(int owner) const {
    return owner == kOwnerBam            ? "zur BAM"
           : owner == kOwnerDirectory    ? "zum Verzeichnis"
           : owner == kOwnerGeosBorder   ? "zum GEOS-Randblock"
                                         : "zu " + Name(owner);
  }
  std::string OfOwner(int owner) const {
    return owner == kOwnerBam            ? "von der BAM"
           : owner == kOwnerDirectory    ? "vom Verzeichnis"
           : owner == kOwnerGeosBorder   ? "vom GEOS-Randblock"
                                         : "von " + Name(owner);
  }
  // Which chain of its entry a finding concerns; nothing for the data.
  static std::string Part(const Finding& f) {
    switch (f.part) {
      case d64::Part::kData:
        return "";
      case d64::Part::kSideSectors:
        return " (Seitensektoren)";
      case d64::Part::kGeosInfo:
        return " (GEOS-Infoblock)";
      case d64::Part::kVlirRecord:
        return " (VLIR-Datensatz " + std::to_string(f.record) + ")";
    }
    return "";
  }
  // Why a link leaves the disk.
  std::string Why(Block b) const {
    return b.track > img_.Tracks() || b.track == 0
               ? "das Image hat nur " + std::to_string(img_.Tracks()) + " Spuren"
               : "Spur " + std::to_string(b.track) + " hat nur " + std::to_string(img_.Geo().SectorsOf(b.track)) +
                     " Sektoren";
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
  return (f.severity == Severity::kFault ? "Fehler: " : "Hinweis: ") + FindingText(f, report, image, set);
}

std::string QuotedName(const std::uint8_t* name, CharSet set) {
  std::string s = "\"";
  for (int i = 0; i < FILENAMEMAXSIZE && name[i] != SHIFTSPACE; ++i) AppendUtf8(s, GlyphOf(name[i], set).ch);
  return s + "\"";
}

}  // namespace d64dir
