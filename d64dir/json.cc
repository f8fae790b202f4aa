#include "d64dir/json.h"

#include <nlohmann/json.hpp>

#include "d64dir/findings.h"
#include "d64dir/listing.h"

namespace d64dir {

using namespace d64;
// Members in the order the schema gives them.
using json = nlohmann::ordered_json;

struct JsonListing::Doc {
  json images = json::array();
};

namespace {

// The header shows the ID and the DOS type behind it: five bytes.
constexpr int kIdBytes = 5;

std::string_view KindName(Kind k) {
  switch (k) {
    case Kind::kImageSize: return "image-size";
    case Kind::kD71Image: return "d71-image";
    case Kind::kD81Image: return "d81-image";
    case Kind::kEndsBeforeBam: return "ends-before-bam";
    case Kind::kDirectoryLink: return "directory-link";
    case Kind::kFormatByte: return "format-byte";
    case Kind::kDosType: return "dos-type";
    case Kind::kDirectoryOffTrack: return "directory-off-track";
    case Kind::kDirectoryNoSuchSector: return "directory-no-such-sector";
    case Kind::kDirectoryBeyondImage: return "directory-beyond-image";
    case Kind::kDirectoryLoop: return "directory-loop";
    case Kind::kDirectoryIntoBam: return "directory-into-bam";
    case Kind::kSharedBlock: return "shared-block";
    case Kind::kDataAndSide: return "data-and-side";
    case Kind::kChainLeaves: return "chain-leaves";
    case Kind::kChainBeyondImage: return "chain-beyond-image";
    case Kind::kChainLoop: return "chain-loop";
    case Kind::kLastOffset: return "last-offset";
    case Kind::kLastOffsetOne: return "last-offset-one";
    case Kind::kStartsAtZero: return "starts-at-zero";
    case Kind::kUnknownType: return "unknown-type";
    case Kind::kBlockCount: return "block-count";
    case Kind::kRelWithoutSideSectors: return "rel-without-side-sectors";
    case Kind::kRelRecordLengthZero: return "rel-record-length-zero";
    case Kind::kTooManySideSectors: return "too-many-side-sectors";
    case Kind::kSideSectorNumber: return "side-sector-number";
    case Kind::kSideSectorRecordLength: return "side-sector-record-length";
    case Kind::kSideSectorGroup: return "side-sector-group";
    case Kind::kSideSectorPointer: return "side-sector-pointer";
    case Kind::kSideSectorCount: return "side-sector-count";
    case Kind::kDuplicateName: return "duplicate-name";
    case Kind::kLoopFile: return "loop-file";
    case Kind::kUnclosed: return "unclosed";
    case Kind::kFreeCount: return "free-count";
    case Kind::kBeyondTrack: return "beyond-track";
    case Kind::kUsedMarkedFree: return "used-marked-free";
    case Kind::kUnowned: return "unowned";
    case Kind::kTracksUncovered: return "tracks-uncovered";
    case Kind::kErrorBytes: return "error-bytes";
  }
  return "unknown";
}

std::string_view PartName(Part p) {
  switch (p) {
    case Part::kData: return "data";
    case Part::kSideSectors: return "side-sectors";
    case Part::kGeosInfo: return "geos-info";
    case Part::kVlirRecord: return "vlir-record";
  }
  return "data";
}

// Bytes as numbers, and as the character set shows them up to the first
// 0xA0 (where `to_a0`) or all of them.
json Bytes(const std::uint8_t* b, int n, CharSet set, bool to_a0) {
  json bytes = json::array();
  std::string text;
  bool closed = false;
  for (int i = 0; i < n; ++i) {
    bytes.push_back(b[i]);
    closed = closed || (to_a0 && b[i] == SHIFTSPACE);
    if (!closed) AppendUtf8(text, GlyphOf(b[i], set).ch);
  }
  return {{"bytes", bytes}, {"text", text}};
}

json BlockJson(Block b) { return {{"track", b.track}, {"sector", b.sector}}; }

// An owner as the report names it: an entry's number, or what else owns it.
json OwnerJson(int owner, const Report& r) {
  if (owner >= 0) return r.entries[static_cast<std::size_t>(owner)].number;
  return owner == kOwnerBam          ? "bam"
         : owner == kOwnerDirectory  ? "directory"
         : owner == kOwnerGeosBorder ? "geos-border"
                                     : "nobody";
}

json FindingJson(const Finding& f, const Report& r, const Image& image, CharSet set) {
  json j = {{"severity", f.severity == Severity::kFault ? "fault" : "note"},
            {"kind", KindName(f.kind)},
            {"text", FindingText(f, r, image, set)}};
  if (f.entry >= 0) {
    const DirEntry& e = r.entries[static_cast<std::size_t>(f.entry)];
    j["entry"] = e.number;
    j["part"] = PartName(f.part);
    if (f.part == Part::kVlirRecord) j["record"] = f.record;
  }
  if (f.owner != kNobody) j["owner"] = OwnerJson(f.owner, r);
  // Every block the finding names: a, b, c where set, then its list.
  json blocks = json::array();
  for (Block b : {f.a, f.b, f.c})
    if (b.track != 0 || b.sector != 0) blocks.push_back(BlockJson(b));
  for (Block b : f.blocks) blocks.push_back(BlockJson(b));
  j["blocks"] = blocks;
  if (f.track != 0) j["track"] = f.track;
  if (!f.sectors.empty()) j["sectors"] = f.sectors;
  if (!f.tracks.empty()) j["tracks"] = f.tracks;
  j["number"] = f.number;
  j["count"] = f.count;
  return j;
}

json EntryJson(const DirEntry& e, CharSet set) {
  json j = {{"number", e.number},
            {"type", TypeName(e.type)},
            {"type_byte", e.type},
            {"closed", (e.type & TYPE_CLOSED) != 0},
            {"locked", (e.type & TYPE_LOCKED) != 0},
            {"blocks", e.blocks},
            {"start", BlockJson(e.start)},
            {"name", Bytes(e.name, FILENAMEMAXSIZE, set, true)},
            {"border", e.border}};
  if (e.geos_type != 0) j["geos_type"] = e.geos_type;
  return j;
}

}  // namespace

JsonListing::JsonListing() : doc_(std::make_unique<Doc>()) {}
JsonListing::~JsonListing() = default;

void JsonListing::Unreadable(const std::string& file, const std::string& why) {
  doc_->images.push_back({{"file", file}, {"read", false}, {"error", why}});
}

void JsonListing::Add(const std::string& file, const Image& image, const Report& report, CharSet set) {
  json j = {{"file", file},       {"read", true},           {"size", image.Size()}, {"tracks", image.Tracks()},
            {"d64", report.read}, {"sound", report.Sound()}};
  if (const std::uint8_t* bam = image.Bam(); bam && report.read) {
    j["disk_name"] = Bytes(bam + BAM_DISKNAME, FILENAMEMAXSIZE, set, true);
    j["disk_id"] = Bytes(bam + BAM_DISKID, kIdBytes, set, false);
    j["blocks_free"] = BlocksFree(image);
    j["geos"] = image.IsGeos();
  }
  json entries = json::array();
  for (const DirEntry& e : report.entries) entries.push_back(EntryJson(e, set));
  j["entries"] = entries;
  json findings = json::array();
  for (const Finding& f : report.findings) findings.push_back(FindingJson(f, report, image, set));
  j["findings"] = findings;
  doc_->images.push_back(std::move(j));
}

std::string JsonListing::Text() const {
  // One image to a line, so that a line-wise tool finds an image's object.
  std::string text = "[";
  for (std::size_t i = 0; i < doc_->images.size(); ++i)
    text += (i ? ",\n" : "\n") + doc_->images[i].dump(-1, ' ', true, json::error_handler_t::replace);
  return text + "\n]\n";
}

}  // namespace d64dir
