// Writing one D64 image: its file, track 18 with the BAM and the directory,
// and the sectors being filled. The unit prints nothing: a track write that
// fails is reported to the caller, who says so.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/dosfs.h"
#include "d64/geometry.h"

namespace d64 {

// How an image reaches its file: when the file system can reserve the
// image's room, no write can find the disk full, so the sectors are filled
// in place in `bytes` and the image goes out in one write at the close.
// Otherwise the sectors are filled in TRACKBUF and each data track is
// appended as the allocator leaves it, with track 18 first appended as a
// placeholder after track 17 and written over at the close, so a full disk
// shows at the track where it happens.
struct ImageWriter {
  common::OutFile DISKFILE;
  TBUF DIRTRACK{};  // track 18: the BAM in sector 0, then the directory sectors
  TBUF TRACKBUF{};  // the data track being filled, when the image is not reserved
  bool reserved = false;
  bool write_failed = false;  // a track write failed: the image stays as it is
  std::uint8_t bytes[D64SIZE];  // the image, when it is reserved
};

// Creates the image file `path` (false when it cannot be) and sets up an
// empty BAM and directory under the disk name `name`, whose first two
// characters are the disk ID.
bool OPENDISKFILE(ImageWriter& w, common::DosFs& fs, std::string_view path, std::string_view name);

// Where the bytes of a data sector go while it is filled. Every sector is
// filled whole (link, data, zeros behind the data) before the allocator
// leaves it; the sectors it never reaches are cleared at the close.
inline std::uint8_t* SectorBuffer(ImageWriter& w, int track, int sector) {
  return w.reserved ? w.bytes + SectorOffset(track, sector) : w.TRACKBUF[sector];
}

void CLEARTRACK(TBUF& buf);

// Appends the sectors of `track` that `buf` holds to an image that is not
// reserved; false when the write failed.
bool WRITETRACK(ImageWriter& w, const TBUF& buf, int track);

// Marks a sector used in the BAM (once per sector filled: inline).
inline void BALLOC(ImageWriter& w, int track, int sector) {
  std::uint8_t* e = BamEntryOf(w.DIRTRACK[0], track);
  e[0] = static_cast<std::uint8_t>(e[0] - 1);
  e[1 + sector / 8] = static_cast<std::uint8_t>(e[1 + sector / 8] & ~(1u << (sector % 8)));
}

// Completes the image from where the allocator stands (`track`/`sector`,
// the first sector not filled) with empty sectors and the final track 18,
// and closes the file. Returns 0, or the track whose write failed: then the
// image is left as it is, neither written to nor closed any more.
int CLOSEDISKFILE(ImageWriter& w, int track, int sector);

}  // namespace d64
