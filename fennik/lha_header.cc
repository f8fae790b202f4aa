#include "fennik/lha_header.h"

#include <array>

namespace fennik {
namespace {

// The CRC-16 of LHA (polynomial 0xA001, reflected, starting at 0).
constexpr std::array<std::uint16_t, 256> kCrcTable = [] {
  std::array<std::uint16_t, 256> t{};
  for (unsigned n = 0; n < 256; ++n) {
    unsigned c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xA001 : c >> 1;
    t[n] = static_cast<std::uint16_t>(c);
  }
  return t;
}();

std::uint16_t Crc16(std::uint16_t crc, std::uint8_t b) {
  return static_cast<std::uint16_t>((crc >> 8) ^ kCrcTable[(crc ^ b) & 0xFF]);
}

// A level-0 or level-1 header: its size byte leaves room for the fields
// before the extended area, and its checksum is right.
std::optional<std::uint64_t> SummedHeader(const ArchiveBytes& a, std::size_t over_name) {
  std::size_t size = a[kHeaderSize];
  if (size < a[kNameLength] + over_name || a.Size() < kSizeAndSum + size) return std::nullopt;
  std::uint8_t sum = 0;
  for (std::size_t k = kSizeAndSum; k < kSizeAndSum + size; ++k) sum = static_cast<std::uint8_t>(sum + a[k]);
  if (sum != a[kHeaderSum]) return std::nullopt;
  return kSizeAndSum + size + std::uint64_t{Le32(a.first + kPackedSize)};
}

// A level-2 header: the extended headers chain up to its header size (a
// writer may add one byte so that the size's low byte is not 0), and the
// common one, if any, carries the header's CRC.
std::optional<std::uint64_t> Level2Header(const ArchiveBytes& a) {
  std::size_t size = a.Le16(kLongHeaderSize);
  if (size < kLevel2Base || a.Size() < size) return std::nullopt;
  std::size_t at = kLevel2Base, next = a.Le16(kFirstExtensionSize);
  std::size_t crc_at = 0;
  while (next != 0) {
    if (next < kExtensionData + kNextSizeBytes || next > size - at) return std::nullopt;
    if (a[at + kExtensionType] == kCommonExtension && next >= kExtensionData + 2 + kNextSizeBytes)
      crc_at = at + kExtensionData;
    at += next;
    next = a.Le16(at - kNextSizeBytes);
  }
  if (at != size && at + 1 != size) return std::nullopt;
  if (crc_at != 0) {
    std::uint16_t crc = 0;
    for (std::size_t k = 0; k < size; ++k) crc = Crc16(crc, k == crc_at || k == crc_at + 1 ? 0 : a[k]);
    if (crc != a.Le16(crc_at)) return std::nullopt;
  }
  return size + std::uint64_t{Le32(a.first + kPackedSize)};
}

}  // namespace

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

std::optional<std::uint64_t> MemberLength(const ArchiveBytes& a) {
  // The fixed part, up to the level byte and name length, is in the first piece.
  if (a.first_size < kName || a[kMethod] != '-' || a[kMethod + 4] != '-') return std::nullopt;
  switch (a[kLevel]) {
    case 0:
      return SummedHeader(a, kSizeOverName);
    case 1:
      return SummedHeader(a, kSizeOverNameLevel1);
    case 2:
      return Level2Header(a);
    default:
      return std::nullopt;
  }
}

}  // namespace fennik
