// An image as d64dir reads it back: the geometry of 35 or 40 tracks, the
// blocks that the file's bytes hold, the error bytes, the BAM entries.
#pragma once

#include <cstdint>
#include <string_view>

#include "d64/geometry.h"

namespace d64 {

// The four sizes an image can have: 35 or 40 tracks, with or without one
// error byte per block behind the blocks.
constexpr std::int64_t kSize35 = D64SIZE;
constexpr std::int64_t kSize35Errors = kSize35 + D64BLOCKS;
constexpr std::int64_t kSize40Errors = kSize40 + kBlocks40;
static_assert(kSize35Errors == 175'531 && kSize40Errors == 197'376);

// BAM entries of tracks 36 to 40 (four bytes each, as in the main BAM),
// where the two DOS extensions for 40 tracks keep them in sector 18/0.
constexpr int BAM_SPEEDDOS = 0xC0;
constexpr int BAM_DOLPHINDOS = 0xAC;
constexpr int BAM_EXTTRACK = 36;

struct Block {
  int track = 0, sector = 0;
  bool operator==(const Block&) const = default;
};

class Image {
 public:
  // `bytes` is what the file holds (at most kSize40Errors of it); `size` the
  // file's whole size.
  Image(std::string_view bytes, std::int64_t size)
      : bytes_(bytes),
        size_(size),
        tracks_(size >= kSize40 ? kMaxTrack40 : MAXTRACK),
        errors_(size == kSize35Errors ? kSize35 : size == kSize40Errors ? kSize40 : -1) {}

  std::int64_t Size() const { return size_; }
  bool SizeKnown() const {
    return size_ == kSize35 || size_ == kSize35Errors || size_ == kSize40 || size_ == kSize40Errors;
  }
  int Tracks() const { return tracks_; }
  int Blocks() const { return BlocksBefore(tracks_ + 1); }

  // The geometry has the block (a link may name any pair of bytes).
  bool Exists(int t, int s) const { return IsSector(t, s, tracks_); }
  int Index(Block b) const { return BlocksBefore(b.track) + b.sector; }
  // The block's 256 bytes, or nullptr where the file ends before them.
  const std::uint8_t* Sector(Block b) const {
    std::size_t at = static_cast<std::size_t>(Index(b)) * RECSIZE;
    if (!Exists(b.track, b.sector) || at + RECSIZE > bytes_.size()) return nullptr;
    return reinterpret_cast<const std::uint8_t*>(bytes_.data()) + at;
  }
  // The block's error byte; 1 (no error) where the image has none.
  int ErrorByte(Block b) const {
    if (errors_ < 0) return 1;
    std::size_t at = static_cast<std::size_t>(errors_ + Index(b));
    return at < bytes_.size() ? static_cast<std::uint8_t>(bytes_[at]) : 1;
  }

 private:
  std::string_view bytes_;
  std::int64_t size_;
  int tracks_;
  std::int64_t errors_;  // where the error bytes start, or -1
};

}  // namespace d64
