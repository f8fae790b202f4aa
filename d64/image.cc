#include "d64/image.h"

namespace d64 {

Image::Image(std::string_view bytes, std::int64_t size)
    : bytes_(bytes), size_(size), geo_(&GeometryOfSize(size, &size_known_)) {
  if (size == geo_->SizeWithErrors()) errors_ = geo_->Size();
  bam_ = Sector(geo_->bam);
  if (!bam_) return;
  // An extension that is there holds at least one non-zero byte: a track's
  // free count or bitmap.
  for (const BamPlace& p : geo_->bam_ext) {
    if (p.last < p.first) continue;
    for (int at = p.offset; at < p.EntryOffset(p.last + 1) && !ext_; ++at)
      if (bam_[at]) ext_ = &p;
    if (ext_) break;
  }
}

DirEntry Image::ReadEntry(const std::uint8_t* e) {
  DirEntry x;
  x.type = e[DE_TYPE];
  x.start = {e[DE_TRACK], e[DE_SECTOR]};
  for (int i = 0; i < FILENAMEMAXSIZE; ++i) x.name[i] = e[DE_NAME + i];
  x.blocks = e[DE_BLOCKS] | e[DE_BLOCKS + 1] << 8;
  x.side = {e[DE_SIDESECTOR], e[DE_SIDESECTOR + 1]};
  x.record_length = e[DE_RECORDLEN];
  return x;
}

Directory Image::ReadDirectory() const {
  Directory d;
  Walk& w = d.sectors;
  const int track = geo_->dir.track;
  const int most = geo_->SectorsOf(track) - 1;  // the track but the BAM
  std::vector<bool> seen(static_cast<std::size_t>(geo_->SectorsOf(track)));
  for (Block b = geo_->dir;;) {
    auto end = [&](WalkEnd how) {
      w.end = how;
      w.next = b;
      return d;
    };
    if (b.track != track) return end(WalkEnd::kLeavesTrack);
    if (!Exists(b)) return end(WalkEnd::kNoSuchSector);
    const std::uint8_t* sec = Sector(b);
    if (!sec) return end(WalkEnd::kBeyondImage);
    if (seen[static_cast<std::size_t>(b.sector)]) return end(WalkEnd::kLoop);
    if (b == geo_->bam || static_cast<int>(w.blocks.size()) == most) return end(WalkEnd::kTooLong);
    seen[static_cast<std::size_t>(b.sector)] = true;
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
  int mark = ++walks_;
  for (; b.track != 0; ) {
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

}  // namespace d64
