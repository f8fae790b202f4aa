#include "d64/writer.h"

#include <algorithm>
#include <cstring>

namespace d64 {

void ImageWriter::CLEARTRACK(TBUF& buf) { std::memset(buf, 0, sizeof(TBUF)); }

bool ImageWriter::WRITETRACK(const TBUF& buf, int track) {
  if (sink_->PutTrack(buf[0], static_cast<std::size_t>(kGeo.SectorsOf(track)) * RECSIZE)) return true;
  write_failed_ = true;
  return false;
}

void ImageWriter::Begin(ImageSink& sink, bool whole, std::string_view name) {
  sink_ = &sink;
  whole_ = whole;
  write_failed_ = false;
  left_ = false;
  track_ = 1;
  sect_ = 0;
  dirsect_ = kGeo.dir.sector;
  dirbyte_ = 0;
  if (!whole_) CLEARTRACK(TRACKBUF);
  CLEARTRACK(DIRTRACK);
  std::uint8_t* bam = DIRTRACK[kGeo.bam.sector];
  bam[BAM_DIRLINK] = static_cast<std::uint8_t>(kGeo.dir.track);
  bam[BAM_DIRLINK + 1] = static_cast<std::uint8_t>(kGeo.dir.sector);
  bam[BAM_FORMAT] = 0x41;
  for (int t = 1; t <= kGeo.tracks; ++t) {
    BamEntry empty = EmptyBamEntry(kGeo.SectorsOf(t));
    std::memcpy(bam + kGeo.bam_main.EntryOffset(t), empty.data(), empty.size());
  }
  BALLOC(kGeo.bam.track, kGeo.bam.sector);
  BALLOC(kGeo.dir.track, kGeo.dir.sector);
  std::memset(bam + BAM_DISKNAME, SHIFTSPACE, BAM_FILLEND - BAM_DISKNAME + 1);
  std::memcpy(bam + BAM_DISKNAME, name.data(), std::min<std::size_t>(name.size(), FILENAMEMAXSIZE));
  // A one-letter name has no second ID character; the fill byte stands there.
  bam[BAM_DISKID] = !name.empty() ? static_cast<std::uint8_t>(name[0]) : SHIFTSPACE;
  bam[BAM_DISKID + 1] = name.size() > 1 ? static_cast<std::uint8_t>(name[1]) : SHIFTSPACE;
  bam[BAM_DOSTYPE] = 0x32;
  bam[BAM_DOSTYPE + 1] = 0x41;
  DIRTRACK[kGeo.dir.sector][1] = 0xFF;  // the first directory sector is also the last
}

void ImageWriter::BeginEntry(FileType type, std::string_view name) {
  std::uint8_t* e = Entry();
  e[DE_TYPE] = TypeByte(type);
  Block start = type == FileType::kDel ? kGeo.dir : Block{track_, sect_};
  e[DE_TRACK] = static_cast<std::uint8_t>(start.track);
  e[DE_SECTOR] = static_cast<std::uint8_t>(start.sector);
  std::memset(e + DE_NAME, SHIFTSPACE, FILENAMEMAXSIZE);
  std::memcpy(e + DE_NAME, name.data(), std::min<std::size_t>(name.size(), FILENAMEMAXSIZE));
}

void ImageWriter::NextEntry() {
  dirbyte_ += DIRENTRYSIZE;
  if (dirbyte_ < RECSIZE) return;
  int next = SECTSKIP[DIRTRACKNR][dirsect_];
  if (next <= MAXSECT) {
    DIRTRACK[dirsect_][0] = DIRTRACKNR;
    DIRTRACK[dirsect_][1] = static_cast<std::uint8_t>(next);
    BALLOC(DIRTRACKNR, next);
    DIRTRACK[next][1] = 0xFF;
  }
  dirsect_ = next;
  dirbyte_ = 0;
}

// Clears the sectors of an image taken whole that the allocator has not reached:
// the rest of its track's chain from where it stands, then every later track.
void ImageWriter::ClearUnfilled() {
  if (track_ > kGeo.tracks) return;
  for (int s = sect_; s <= MAXSECT; s = SECTSKIP[track_][s])
    std::memset(bytes_ + kGeo.SectorOffset(track_, s), 0, RECSIZE);
  std::int64_t from = kGeo.TrackStart(track_ + 1);
  std::memset(bytes_ + from, 0, static_cast<std::size_t>(kGeo.Size() - from));
}

int ImageWriter::Finish() {
  const std::int64_t dir_start = kGeo.TrackStart(DIRTRACKNR);
  const std::size_t dir_size = static_cast<std::size_t>(kGeo.SectorsOf(DIRTRACKNR)) * RECSIZE;
  if (whole_) {
    ClearUnfilled();
    std::memcpy(bytes_ + dir_start, DIRTRACK, dir_size);
    std::size_t done = sink_->PutImage(bytes_, static_cast<std::size_t>(kGeo.Size()));
    if (done >= static_cast<std::size_t>(kGeo.Size())) return 0;
    write_failed_ = true;
    return kGeo.TrackAt(static_cast<std::int64_t>(done));
  }
  for (; track_ <= kGeo.tracks; ++track_) {
    if (!WRITETRACK(TRACKBUF, track_)) {
      left_ = true;
      return track_;
    }
    CLEARTRACK(TRACKBUF);
  }
  if (sink_->PutTrackAt(DIRTRACK[0], dir_size, dir_start)) return 0;
  write_failed_ = true;
  return DIRTRACKNR;
}

}  // namespace d64
