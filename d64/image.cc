#include "d64/image.h"

namespace d64 {

Image::Image(std::string_view bytes, std::int64_t size)
    : bytes_(bytes), size_(size), geo_(&GeometryOfSize(size, &size_known_)) {
  if (size == geo_->SizeWithErrors()) errors_ = geo_->Size();
  bam_ = Sector(geo_->bam);
  if (!bam_ || geo_->bam_ext[0].last < geo_->bam_ext[0].first) return;
  if (bam_[BAM_FORMAT] == FORMAT_PROLOGICDOS) {
    ext_ = &kBamPrologic40;
    return;
  }
  // An extension that is there holds at least one non-zero byte: a track's
  // free count or bitmap. Its entries must be ones a track of its sectors
  // can have; other bytes there are another extension's (or a name).
  for (const BamPlace& p : geo_->bam_ext) {
    bool filled = false, fits = true;
    for (int t = p.first; t <= p.last; ++t) {
      const std::uint8_t* e = bam_ + p.EntryOffset(t);
      filled = filled || e[0] || BamBitmap(e);
      fits = fits && BamFree(e) <= geo_->SectorsOf(t) && BamBitmap(e) >> geo_->SectorsOf(t) == 0;
    }
    if (filled && fits) {
      ext_ = &p;
      return;
    }
    if (filled && !unknown_ext_) unknown_ext_ = &p;
  }
}

bool Image::IsGeos() const {
  return bam_ && std::string_view(reinterpret_cast<const char*>(bam_ + BAM_GEOSID), kGeosId.size()) == kGeosId;
}

const std::uint8_t* Image::GeosBorder(Block* where) const {
  if (!IsGeos()) return nullptr;
  Block b = Link(bam_ + BAM_GEOSBORDER);
  if (where) *where = b;
  return Sector(b);
}

std::vector<DirEntry> Image::ReadBorder() const {
  std::vector<DirEntry> entries;
  const std::uint8_t* sec = GeosBorder();
  for (int slot = 0; sec && slot < DIRENTRIES; ++slot) {
    const std::uint8_t* e = sec + slot * DIRENTRYSIZE;
    if (e[DE_TYPE] == 0) continue;
    entries.push_back(ReadEntry(e));
    entries.back().border = true;
  }
  return entries;
}

DirEntry Image::ReadEntry(const std::uint8_t* e) {
  DirEntry x;
  x.type = e[DE_TYPE];
  x.start = {e[DE_TRACK], e[DE_SECTOR]};
  for (int i = 0; i < FILENAMEMAXSIZE; ++i) x.name[i] = e[DE_NAME + i];
  x.blocks = e[DE_BLOCKS] | e[DE_BLOCKS + 1] << 8;
  x.side = {e[DE_SIDESECTOR], e[DE_SIDESECTOR + 1]};
  x.record_length = e[DE_RECORDLEN];
  x.geos_type = e[DE_GEOSTYPE];
  return x;
}

Directory Image::ReadDirectory() const {
  Directory d;
  Walk& w = d.sectors;
  std::vector<bool> seen(static_cast<std::size_t>(Blocks()));
  for (Block b = geo_->dir;;) {
    auto end = [&](WalkEnd how) {
      w.end = how;
      w.next = b;
      return d;
    };
    if (!Exists(b)) return end(WalkEnd::kNoSuchSector);
    const std::uint8_t* sec = Sector(b);
    if (!sec) return end(WalkEnd::kBeyondImage);
    if (seen[static_cast<std::size_t>(Index(b))]) return end(WalkEnd::kLoop);
    if (b == geo_->bam) return end(WalkEnd::kIntoBam);
    seen[static_cast<std::size_t>(Index(b))] = true;
    w.blocks.push_back(b);
    for (int slot = 0; slot < DIRENTRIES; ++slot) {
      const std::uint8_t* e = sec + slot * DIRENTRYSIZE;
      if (e[DE_TYPE] == 0) continue;  // scratched or never used
      DirEntry x = ReadEntry(e);
      x.number = static_cast<int>(d.entries.size()) + 1;
      d.entries.push_back(x);
    }
    if (sec[0] == 0) return d;
    b = Link(sec);
  }
}

Walk ChainWalker::Follow(Block b) {
  Walk w;
  // Room for most files' chains at once, rather than grown by doubling.
  w.blocks.reserve(64);
  int mark = ++walks_;
  for (; b.track != 0;) {
    const std::uint8_t* sec = image_.Sector(b);
    if (!sec) {
      w.end = image_.Exists(b) ? WalkEnd::kBeyondImage : WalkEnd::kNoSuchSector;
      w.next = b;
      return w;
    }
    int& seen = mark_[static_cast<std::size_t>(image_.Index(b))];
    if (seen == mark) {
      w.end = WalkEnd::kLoop;
      w.next = b;
      return w;
    }
    seen = mark;
    w.blocks.push_back(b);
    b = Image::Link(sec);
  }
  return w;
}

std::string ChainBytes(const Image& image, const Walk& walk) {
  std::string bytes;
  bytes.reserve(walk.blocks.size() * BLOCKDATA);
  for (std::size_t i = 0; i < walk.blocks.size(); ++i) {
    const std::uint8_t* sec = image.Sector(walk.blocks[i]);
    int end = RECSIZE;
    if (i + 1 == walk.blocks.size() && walk.end == WalkEnd::kWhole) {
      // The drive reads a last block of offset 1 or 0 whole; the one block
      // of 0/0 is the empty file.
      if (sec[1] >= 2) end = sec[1] + 1;
      if (sec[1] == 0 && walk.blocks.size() == 1) end = 2;
    }
    bytes.append(reinterpret_cast<const char*>(sec) + 2, static_cast<std::size_t>(end - 2));
  }
  return bytes;
}

}  // namespace d64
