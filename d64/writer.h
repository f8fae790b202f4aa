// Writing one D64 image of the 1541's 35 tracks: track 18 with the BAM and
// the directory, the sectors being filled along the chains, and the close.
// The unit prints nothing and opens no file: the bytes go to an ImageSink,
// and a write that fails is reported to the caller, who says so and decides
// what follows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "d64/geometry.h"

namespace d64 {

// Where the bytes of an image go: the image whole at its close, or its
// tracks one at a time as they are filled, whichever its writer was begun
// with. Called once per track or once per image, never per sector.
class ImageSink {
 public:
  virtual ~ImageSink() = default;
  // The whole image: how many of its first bytes reached it.
  virtual std::size_t PutImage(const std::uint8_t* bytes, std::size_t size) = 0;
  // A track behind those before it: false when not all of it reached it.
  virtual bool PutTrack(const std::uint8_t* bytes, std::size_t size) = 0;
  // A track over what stands at `offset` (track 18 at the close, over its
  // placeholder): false when not all of it reached it.
  virtual bool PutTrackAt(const std::uint8_t* bytes, std::size_t size, std::int64_t offset) = 0;
};

// How an image reaches its sink: taken whole (the caller has made sure that
// no write can find the disk full, by reserving its room), the sectors are
// filled in place in `bytes_` and the image goes out in one piece at the
// close. Otherwise the sectors are filled in TRACKBUF and each data track is
// handed on as the allocator leaves it, with track 18 first handed on as a
// placeholder after track 17 and put over it at the close, so a full disk
// shows at the track where it happens.
class ImageWriter {
 public:
  static constexpr const Geometry& kGeo = kD64;

  // Sets up an image for `sink`, taken whole or by track, with an empty BAM
  // and directory under the disk name `name`, whose first two characters
  // are the disk ID. The allocator stands at 1/0, the directory at the
  // first entry of 18/1.
  void Begin(ImageSink& sink, bool whole, std::string_view name);

  // Where the bytes of the data sector being filled go. Every sector is
  // filled whole (link, data, zeros behind the data) before the allocator
  // leaves it; the sectors it never reaches are cleared at the close.
  std::uint8_t* Sector() { return whole_ ? bytes_ + kGeo.SectorOffset(track_, sect_) : TRACKBUF[sect_]; }
  int Track() const { return track_; }
  int SectorNumber() const { return sect_; }

  // Finishes the sector being filled, counts it for the current entry and
  // moves to the one that follows it. `chain`: the file goes on there; else
  // the sector is the file's last, filled up to `used` (2 when empty). A
  // track that it appends and whose write fails is handed to
  // `failed(track)` at once, before the next write.
  template <class Failed>
  void FinishSector(bool chain, int used, Failed&& failed);

  // Fills the current directory entry: its type, its first block (the
  // allocator's, or 18/1 for DEL, which has none) and its name (cut to 16).
  void BeginEntry(FileType type, std::string_view name);
  // Moves to the next directory entry; a full sector takes the next one of
  // the chain at once, while track 18 has one.
  void NextEntry();
  bool DirectoryFull() const { return dirsect_ > MAXSECT; }

  // Completes the image from where the allocator stands with empty sectors
  // and the final track 18, and hands it on. Returns 0, or the track whose
  // write failed. A data track of an image by track that fails ends it
  // there: LeftAsItIs.
  int Finish();
  // A track write of this image failed: the image stays as it is.
  bool WriteFailed() const { return write_failed_; }
  // Finish stopped at a data track that failed: the rest of the image was
  // not handed on, and the sink is to be left as it is (not even closed).
  bool LeftAsItIs() const { return left_; }

 private:
  static void CLEARTRACK(TBUF& buf);
  bool WRITETRACK(const TBUF& buf, int track);
  // Appends the filled track and, behind track 17, the placeholder of 18.
  // Once a write has failed the later ones are still made: each that fails
  // is reported, as the track where the disk was found full.
  template <class Failed>
  void AppendTrack(int next_track, Failed& failed) {
    if (!WRITETRACK(TRACKBUF, track_)) failed(track_);
    // Track 18 is held open in its place; its final form comes at the close.
    if (next_track == DIRTRACKNR + 1 && !WRITETRACK(DIRTRACK, DIRTRACKNR)) failed(DIRTRACKNR);
    CLEARTRACK(TRACKBUF);
  }
  void ClearUnfilled();
  // Marks a sector used in the BAM (once per sector filled: inline).
  void BALLOC(int track, int sector) {
    std::uint8_t* e = DIRTRACK[kGeo.bam.sector] + kGeo.bam_main.EntryOffset(track);
    e[0] = static_cast<std::uint8_t>(e[0] - 1);
    e[1 + sector / 8] = static_cast<std::uint8_t>(e[1 + sector / 8] & ~(1u << (sector % 8)));
  }
  std::uint8_t* Entry() { return &DIRTRACK[dirsect_][dirbyte_]; }

  ImageSink* sink_ = nullptr;
  // Cleared by Begin (TRACKBUF only when the image is not taken whole), not
  // before: a run that takes its images whole never touches TRACKBUF's pages.
  TBUF DIRTRACK;                   // track 18: the BAM in sector 0, then the directory sectors
  TBUF TRACKBUF;                   // the data track being filled, when the image is not reserved
  int track_ = 1, sect_ = 0;       // the allocator: the sector being filled
  int dirsect_ = 1, dirbyte_ = 0;  // the current directory entry
  bool whole_ = false;
  bool write_failed_ = false;
  bool left_ = false;
  std::uint8_t bytes_[kGeo.Size()];  // the image, when it is taken whole
};

template <class Failed>
inline void ImageWriter::FinishSector(bool chain, int used, Failed&& failed) {
  std::uint8_t* sector = Sector();
  int next_track = track_;
  int next_sect = SECTSKIP[track_][sect_];
  bool track_ends = next_sect > MAXSECT;
  if (track_ends) {
    ++next_track;
    next_sect = 0;
    if (next_track == DIRTRACKNR) next_track = DIRTRACKNR + 1;
  }
  if (chain) {
    sector[0] = static_cast<std::uint8_t>(next_track);
    sector[1] = static_cast<std::uint8_t>(next_sect);
  } else {
    // The file's last sector: 0, the offset of its last byte (0 when it has
    // none), and zeros behind it.
    sector[0] = 0;
    sector[1] = static_cast<std::uint8_t>(used > 2 ? used - 1 : 0);
    std::memset(sector + used, 0, static_cast<std::size_t>(RECSIZE - used));
  }
  if (track_ends && !whole_) AppendTrack(next_track, failed);
  BALLOC(track_, sect_);
  track_ = next_track;
  sect_ = next_sect;
  std::uint8_t* e = Entry();
  int blocks = (e[DE_BLOCKS] | (e[DE_BLOCKS + 1] << 8)) + 1;
  e[DE_BLOCKS] = static_cast<std::uint8_t>(blocks & 0xFF);
  e[DE_BLOCKS + 1] = static_cast<std::uint8_t>((blocks >> 8) & 0xFF);
}

}  // namespace d64
