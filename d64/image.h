// An image as read: its geometry (chosen once from the file's size), the
// blocks that the file's bytes hold, the error bytes, the BAM entries, and
// walks along the directory and the block chains. Each walk is bounded: it
// ends at the first block it meets twice. Nothing here judges or prints;
// the checker and the tools decide what a walk's end means.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "d64/geometry.h"

namespace d64 {

// A directory entry as it stands in its directory sector.
struct DirEntry {
  int number = 0;  // among the listed entries, from 1
  std::uint8_t type = 0;
  Block start;
  std::uint8_t name[FILENAMEMAXSIZE] = {};
  int blocks = 0;                  // as the entry says
  Block side;                      // a REL file's first side sector; a GEOS file's info block
  std::uint8_t record_length = 0;  // a GEOS file's structure
  std::uint8_t geos_type = 0;      // 0 for a file that is no GEOS file
  bool border = false;             // in the GEOS border block, not listed
};

// How a walk ended.
enum class WalkEnd {
  kWhole,         // at a link of track 0
  kNoSuchSector,  // a link to a sector the geometry does not have
  kBeyondImage,   // a link to a block behind the file's end
  kLoop,          // a link back to a block of the same walk
  kIntoBam,       // the directory: a link to the BAM
};

struct Walk {
  std::vector<Block> blocks;  // in chain order
  WalkEnd end = WalkEnd::kWhole;
  Block next;  // for a walk that broke: the link that broke it
};

struct Directory {
  Walk sectors;
  std::vector<DirEntry> entries;  // the listed ones (type byte not 0), in order
};

class Image {
 public:
  // `bytes` is what the file holds (at most kMaxImageSize of it); `size` the
  // file's whole size.
  Image(std::string_view bytes, std::int64_t size);

  const Geometry& Geo() const { return *geo_; }
  std::int64_t Size() const { return size_; }
  bool SizeKnown() const { return size_known_; }
  int Tracks() const { return geo_->tracks; }
  int Blocks() const { return geo_->Blocks(); }
  bool Exists(Block b) const { return geo_->IsSector(b.track, b.sector); }
  int Index(Block b) const { return geo_->Index(b); }

  // The block's 256 bytes, or nullptr where the geometry has no such block
  // or the file ends before it.
  const std::uint8_t* Sector(Block b) const {
    if (!Exists(b)) return nullptr;
    std::size_t at = static_cast<std::size_t>(Index(b)) * RECSIZE;
    if (at + RECSIZE > bytes_.size()) return nullptr;
    return reinterpret_cast<const std::uint8_t*>(bytes_.data()) + at;
  }
  // The block's link: bytes 0 and 1 (of a block that Sector has).
  static Block Link(const std::uint8_t* sector) { return {sector[0], sector[1]}; }
  // The block's error byte; 1 (no error) where the image has none.
  int ErrorByte(Block b) const {
    if (errors_ < 0) return 1;
    std::size_t at = static_cast<std::size_t>(errors_ + Index(b));
    return at < bytes_.size() ? static_cast<std::uint8_t>(bytes_[at]) : 1;
  }

  // The BAM sector, or nullptr when the file ends before it.
  const std::uint8_t* Bam() const { return bam_; }
  // Where the extension that covers the tracks behind lies, or nullptr.
  const BamPlace* BamExtension() const { return ext_; }
  // Where bytes lie that no extension of a known layout explains (entries
  // that no track of 17 sectors can have), when no extension was taken;
  // else nullptr.
  const BamPlace* UnknownExtension() const { return unknown_ext_; }
  // The last track that a BAM covers.
  int LastCovered() const { return ext_ ? ext_->last : geo_->bam_main.last; }
  // Whether the BAM carries the GEOS signature.
  bool IsGeos() const;
  // A GEOS disk's border block, or nullptr where it names no block the image has.
  const std::uint8_t* GeosBorder(Block* where = nullptr) const;
  // The BAM entry of a track, or nullptr for a track that no BAM covers.
  const std::uint8_t* BamEntry(int track) const {
    if (!bam_) return nullptr;
    if (geo_->bam_main.Covers(track)) return bam_ + geo_->bam_main.EntryOffset(track);
    if (ext_ && ext_->Covers(track)) return bam_ + ext_->EntryOffset(track);
    return nullptr;
  }
  bool MarkedFree(Block b) const {
    const std::uint8_t* e = BamEntry(b.track);
    return e && BamSectorFree(e, b.sector);
  }

  // The directory, from the geometry's first directory sector (where a 1541
  // looks, whatever the BAM names), wherever its chain goes, as a 1541
  // follows it; bounded by the blocks of the image.
  Directory ReadDirectory() const;
  // The entries of a GEOS disk's border block (marked `border`), in order.
  std::vector<DirEntry> ReadBorder() const;
  // The entry at `e`, a directory sector's bytes from an entry's start.
  static DirEntry ReadEntry(const std::uint8_t* e);

 private:
  std::string_view bytes_;
  std::int64_t size_;
  bool size_known_ = false;
  const Geometry* geo_;
  std::int64_t errors_ = -1;  // where the error bytes start, or -1
  const std::uint8_t* bam_ = nullptr;
  const BamPlace* ext_ = nullptr;
  const BamPlace* unknown_ext_ = nullptr;
};

// Follows block chains of one image. Each walk has its own mark, so one
// walker walks an image's chains one after the other without clearing.
class ChainWalker {
 public:
  explicit ChainWalker(const Image& image) : image_(image), mark_(static_cast<std::size_t>(image.Blocks()), 0) {}
  // The chain from `start` (a start of track 0: no block).
  Walk Follow(Block start);

 private:
  const Image& image_;
  std::vector<int> mark_;
  int walks_ = 0;
};

// The bytes a file's chain carries, as the 1541 reads them: of each block
// the 254 behind its link; of the last (its link of track 0) those up to
// the offset its second byte names, all 254 for an offset of 1 or 0 (the
// drive reads them, and after 0 runs on), none for the one block of 0/0
// of an empty file. A walk that broke gives every block it has whole: what
// the chain holds up to the break.
std::string ChainBytes(const Image& image, const Walk& walk);

}  // namespace d64
