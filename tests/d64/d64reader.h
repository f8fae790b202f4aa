// Reads a D64 image back the way a 1541 would, for the tests: sectors at
// their places, the BAM, the directory chain, and a file's block chain.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "d64/geometry.h"

namespace d64test {

constexpr int kImageSize = d64::D64SIZE;

struct DirEntry {
  int type, track, sector, blocks;
  std::string name;  // the 16 raw bytes with the 0xA0 fill removed
};

class Image {
 public:
  explicit Image(std::string bytes) : b_(std::move(bytes)) {
    if (b_.size() != kImageSize) throw std::runtime_error("image has " + std::to_string(b_.size()) + " bytes");
  }
  std::uint8_t At(int t, int s, int off) const {
    return static_cast<std::uint8_t>(b_[static_cast<std::size_t>(d64::SectorOffset(t, s) + off)]);
  }
  std::string Sector(int t, int s) const { return b_.substr(static_cast<std::size_t>(d64::SectorOffset(t, s)), 256); }
  // Free count and the three bitmap bytes of a track's BAM entry.
  std::vector<int> Bam(int t) const { return {At(18, 0, 4 * t), At(18, 0, 4 * t + 1), At(18, 0, 4 * t + 2), At(18, 0, 4 * t + 3)}; }

  std::vector<DirEntry> Directory() const {
    std::vector<DirEntry> r;
    int t = 18, s = 1;
    for (int guard = 0; t != 0 && guard < 18; ++guard) {
      for (int e = 0; e < 8; ++e) {
        int off = e * 32;
        if (At(t, s, off + 2) == 0) continue;
        DirEntry d{At(t, s, off + 2), At(t, s, off + 3), At(t, s, off + 4),
                   At(t, s, off + 30) | (At(t, s, off + 31) << 8), ""};
        for (int i = 0; i < 16 && At(t, s, off + 5 + i) != 0xA0; ++i) d.name.push_back(static_cast<char>(At(t, s, off + 5 + i)));
        r.push_back(d);
      }
      int nt = At(t, s, 0), ns = At(t, s, 1);
      t = nt;
      s = ns;
    }
    return r;
  }

  // The file's bytes along its block chain, and the blocks it took.
  std::string File(int t, int s, int* blocks = nullptr) const {
    std::string data;
    int n = 0;
    while (t != 0) {
      if (++n > d64::D64BLOCKS || !d64::IsSector(t, s) || t == 18) throw std::runtime_error("bad chain");
      int nt = At(t, s, 0), ns = At(t, s, 1);
      std::string sec = Sector(t, s);
      if (nt == 0)
        data += sec.substr(2, ns >= 2 ? static_cast<std::size_t>(ns - 1) : 0);
      else
        data += sec.substr(2);
      t = nt;
      s = ns;
    }
    if (blocks) *blocks = n;
    return data;
  }

 private:
  std::string b_;
};

}  // namespace d64test
