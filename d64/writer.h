// Writing one D64 image of the 1541's 35 tracks: its file, track 18 with the
// BAM and the directory, the sectors being filled along the chains, and the
// close. The unit prints nothing: a track write that fails is reported to
// the caller, who says so.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

#include "common/dosnames.h"
#include "common/files.h"
#include "d64/geometry.h"

namespace d64 {

// How an image reaches its file: when the file system can reserve the
// image's room, no write can find the disk full, so the sectors are filled
// in place in `bytes_` and the image goes out in one write at the close.
// Otherwise the sectors are filled in TRACKBUF and each data track is
// appended as the allocator leaves it, with track 18 first appended as a
// placeholder after track 17 and written over at the close, so a full disk
// shows at the track where it happens.
class ImageWriter {
 public:
  static constexpr const Geometry& kGeo = kD64;

  // Creates the image file `path` (false when it cannot be) and sets up an
  // empty BAM and directory under the disk name `name`, whose first two
  // characters are the disk ID. The allocator stands at 1/0, the directory
  // at the first entry of 18/1.
  bool OPENDISKFILE(common::DosFs& fs, std::string_view path, std::string_view name);

  // Where the bytes of the data sector being filled go. Every sector is
  // filled whole (link, data, zeros behind the data) before the allocator
  // leaves it; the sectors it never reaches are cleared at the close.
  std::uint8_t* Sector() { return reserved_ ? bytes_ + kGeo.SectorOffset(track_, sect_) : TRACKBUF[sect_]; }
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
  // and the final track 18, and closes the file. Returns 0, or the track
  // whose write failed: then the image is left as it is, neither written
  // to nor closed any more.
  int CLOSEDISKFILE();
  // Closes the file of an image that was not completed, as it is.
  void Abandon() { DISKFILE.Close(); }
  // A track write of this image failed: the image stays as it is.
  bool WriteFailed() const { return write_failed_; }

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

  common::OutFile DISKFILE;
  TBUF DIRTRACK{};                 // track 18: the BAM in sector 0, then the directory sectors
  TBUF TRACKBUF{};                 // the data track being filled, when the image is not reserved
  int track_ = 1, sect_ = 0;       // the allocator: the sector being filled
  int dirsect_ = 1, dirbyte_ = 0;  // the current directory entry
  bool reserved_ = false;
  bool write_failed_ = false;
  std::uint8_t bytes_[kGeo.Size()];  // the image, when it is reserved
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
  if (track_ends && !reserved_) AppendTrack(next_track, failed);
  BALLOC(track_, sect_);
  track_ = next_track;
  sect_ = next_sect;
  std::uint8_t* e = Entry();
  int blocks = (e[DE_BLOCKS] | (e[DE_BLOCKS + 1] << 8)) + 1;
  e[DE_BLOCKS] = static_cast<std::uint8_t>(blocks & 0xFF);
  e[DE_BLOCKS + 1] = static_cast<std::uint8_t>((blocks >> 8) & 0xFF);
}

}  // namespace d64
