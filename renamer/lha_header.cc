#include "renamer/lha_header.h"

namespace fennik {

bool CHECK_HEADER(const std::uint8_t* h, std::size_t avail) {
  // The level byte alone rejects most positions of a scan, so it goes first.
  if (avail <= kNameLength || h[kLevel] != 0) return false;
  if (h[kHeaderSize] != h[kNameLength] + kSizeOverName) return false;  // extended area
  if (h[kMethod] != '-' || h[kMethod + 1] != 'l' || h[kMethod + 4] != '-') return false;
  std::uint8_t kind = h[kMethod + 2], variant = h[kMethod + 3];
  bool known = (kind == 'h' && variant >= '0' && variant <= '5') ||
               (kind == 'z' && (variant == 's' || variant == '4' || variant == '5'));
  // A header cut off by the archive's end is left alone.
  return known && avail >= HeaderBytes(h);
}

std::uint8_t RENAME_HEADER(std::uint8_t* h, std::string_view T) {
  // The data CRC is found through the old size, before that is overwritten.
  std::size_t crc = kSizeAndSum + h[kHeaderSize] - kCrcBytes;
  std::uint8_t sum = static_cast<std::uint8_t>(h[crc] + h[crc + 1]);
  h[kNameLength] = static_cast<std::uint8_t>(T.size());
  h[kHeaderSize] = static_cast<std::uint8_t>(T.size() + kSizeOverName);
  for (std::size_t k = kSizeAndSum; k < kName; ++k) sum = static_cast<std::uint8_t>(sum + h[k]);
  for (char c : T) sum = static_cast<std::uint8_t>(sum + static_cast<std::uint8_t>(c));
  h[kHeaderSum] = sum;
  return sum;
}

}  // namespace fennik
