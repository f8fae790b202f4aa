// The level-0 LHA member header, as far as the renamer reads and rewrites it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace fennik {

// Byte offsets within a level-0 header; multi-byte numbers are little-endian.
constexpr std::size_t kHeaderSize = 0;  // bytes after the checksum byte, up to the data CRC
constexpr std::size_t kHeaderSum = 1;   // sum of those bytes modulo 256
constexpr std::size_t kMethod = 2;      // five characters such as "-lh5-"
constexpr std::size_t kPackedSize = 7;  // 32 bits: member data bytes behind the header
constexpr std::size_t kOriginalSize = 11;
constexpr std::size_t kStamp = 15;
constexpr std::size_t kAttribute = 19;
constexpr std::size_t kLevel = 20;
constexpr std::size_t kNameLength = 21;
constexpr std::size_t kName = 22;

// Bytes that the header size does not count (size and checksum), and the
// data CRC that follows the name.
constexpr std::size_t kSizeAndSum = 2;
constexpr std::size_t kCrcBytes = 2;
// Without an extended area the header size is the name length plus this.
constexpr std::size_t kSizeOverName = kName - kSizeAndSum + kCrcBytes;  // 22
// The header size is one byte, so the longest name is 255 - 22.
constexpr std::size_t kMaxNameLength = 255 - kSizeOverName;              // 233
constexpr std::size_t kMaxHeaderBytes = 255 + kSizeAndSum;               // 257

constexpr std::uint32_t Le32(const std::uint8_t* p) {
  return p[0] | (p[1] << 8) | (static_cast<std::uint32_t>(p[2]) << 16) |
         (static_cast<std::uint32_t>(p[3]) << 24);
}

// Whole header bytes, name and data CRC included, of an accepted header.
constexpr std::size_t HeaderBytes(const std::uint8_t* h) { return h[kNameLength] + kName + kCrcBytes; }

// True when the `avail` bytes at h begin with a level-0 header without an
// extended area, of a method the outside archivers unpack ("-lh0-" to
// "-lh5-", "-lzs-", "-lz4-", "-lz5-"), that lies wholly within them. Reads
// nothing past h + avail.
bool CHECK_HEADER(const std::uint8_t* h, std::size_t avail);

// Gives the accepted header at h the name T (at most kMaxNameLength bytes):
// sets its size, name length and checksum in place. The new header is bytes
// 0 to 21 of h, then T, then the data CRC that still follows the old name.
// Returns the checksum.
std::uint8_t RENAME_HEADER(std::uint8_t* h, std::string_view T);

}  // namespace fennik
