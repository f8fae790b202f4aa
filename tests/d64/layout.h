// Where a 1541 image's sectors lie, by the zones as the drive's manual
// gives them, worked out apart from d64/geometry.h: the tests read images
// back by this arithmetic, not by the code under test.
#pragma once

#include <cstddef>

namespace layout {

// Sectors by the 1541's zones (21, 19, 18, 17), tracks behind 35 as the last.
inline int Sectors(int t) { return t <= 17 ? 21 : t <= 24 ? 19 : t <= 30 ? 18 : 17; }

// The offset of track t, sector s.
inline std::size_t Off(int t, int s) {
  std::size_t blocks = 0;
  for (int i = 1; i < t; ++i) blocks += static_cast<std::size_t>(Sectors(i));
  return (blocks + static_cast<std::size_t>(s)) * 256;
}

}  // namespace layout
