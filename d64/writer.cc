#include "d64/writer.h"

#include <algorithm>
#include <cstring>

namespace d64 {
namespace {

void SETBAM(ImageWriter& w, int t1, int t2, const BamEntry& entry) {
  for (int t = t1; t <= t2; ++t) std::memcpy(BamEntryOf(w.DIRTRACK[0], t), entry.data(), entry.size());
}

// Clears the sectors of a reserved image that the allocator has not reached:
// the rest of its track's chain from `sector`, then every later track.
void ClearUnfilled(ImageWriter& w, int track, int sector) {
  if (track > MAXTRACK) return;
  for (int s = sector; s <= MAXSECT; s = SECTSKIP[track][s]) std::memset(SectorBuffer(w, track, s), 0, RECSIZE);
  std::int64_t from = TrackStart(track + 1);
  std::memset(w.bytes + from, 0, static_cast<std::size_t>(D64SIZE - from));
}

}  // namespace

void CLEARTRACK(TBUF& buf) { std::memset(buf, 0, sizeof(TBUF)); }

bool WRITETRACK(ImageWriter& w, const TBUF& buf, int track) {
  if (w.DISKFILE.TryWrite(buf, static_cast<std::size_t>(SectorsOf(track)) * RECSIZE)) return true;
  w.write_failed = true;
  return false;
}

bool OPENDISKFILE(ImageWriter& w, common::DosFs& fs, std::string_view path, std::string_view name) {
  if (!w.DISKFILE.CreateDerived(fs, path)) return false;
  w.write_failed = false;
  w.reserved = w.DISKFILE.Reserve(D64SIZE);
  if (!w.reserved) CLEARTRACK(w.TRACKBUF);
  CLEARTRACK(w.DIRTRACK);
  std::uint8_t* bam = w.DIRTRACK[0];
  bam[BAM_DIRLINK] = DIRTRACKNR;
  bam[BAM_DIRLINK + 1] = 1;
  bam[BAM_FORMAT] = 0x41;
  for (const Zone& z : kZones) SETBAM(w, z.first, std::min(z.last, MAXTRACK), EmptyBamEntry(z.first));
  BALLOC(w, DIRTRACKNR, 0);
  BALLOC(w, DIRTRACKNR, 1);
  std::memset(bam + BAM_DISKNAME, SHIFTSPACE, BAM_FILLEND - BAM_DISKNAME + 1);
  std::memcpy(bam + BAM_DISKNAME, name.data(), std::min<std::size_t>(name.size(), FILENAMEMAXSIZE));
  // A one-letter name has no second ID character; the fill byte stands there.
  bam[BAM_DISKID] = !name.empty() ? static_cast<std::uint8_t>(name[0]) : SHIFTSPACE;
  bam[BAM_DISKID + 1] = name.size() > 1 ? static_cast<std::uint8_t>(name[1]) : SHIFTSPACE;
  bam[BAM_DOSTYPE] = 0x32;
  bam[BAM_DOSTYPE + 1] = 0x41;
  w.DIRTRACK[1][1] = 0xFF;  // the first directory sector is also the last
  return true;
}

int CLOSEDISKFILE(ImageWriter& w, int track, int sector) {
  int failed = 0;
  if (w.reserved) {
    ClearUnfilled(w, track, sector);
    std::memcpy(w.bytes + DIRTRACKSTART, w.DIRTRACK, static_cast<std::size_t>(SectorsOf(DIRTRACKNR)) * RECSIZE);
    std::size_t done = w.DISKFILE.WriteAt(w.bytes, D64SIZE, 0);
    if (done < static_cast<std::size_t>(D64SIZE)) {
      w.write_failed = true;
      failed = TrackAt(static_cast<std::int64_t>(done));
    }
  } else {
    for (; track <= MAXTRACK; ++track) {
      if (!WRITETRACK(w, w.TRACKBUF, track)) return track;
      CLEARTRACK(w.TRACKBUF);
    }
    w.DISKFILE.SeekTo(DIRTRACKSTART);
    if (!WRITETRACK(w, w.DIRTRACK, DIRTRACKNR)) failed = DIRTRACKNR;
  }
  w.DISKFILE.Close();
  return failed;
}

}  // namespace d64
