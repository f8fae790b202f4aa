// The level-0 LHA member header, as far as the renamer reads and rewrites it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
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
constexpr std::size_t kMaxNameLength = 255 - kSizeOverName;  // 233
constexpr std::size_t kMaxHeaderBytes = 255 + kSizeAndSum;   // 257

// Whether a method ("-lh5-") is one that fennik renames and the outside
// archivers unpack: "-lh0-" to "-lh7-", "-lzs-", "-lz4-", "-lz5-".
bool RenamedMethod(std::string_view method);

// The CRC-16 of LHA's member data (polynomial 0xA001, reflected, from 0).
std::uint16_t LhaCrc(std::span<const std::uint8_t> bytes);

constexpr std::uint32_t Le32(const std::uint8_t* p) {
  return p[0] | (p[1] << 8) | (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Levels 1 and 2, as far as a member is recognised to be copied whole. A
// level-1 header is a level-0 one whose packed size counts its extended
// headers too, and whose base part ends in an OS id and the size of the
// first extended header.
constexpr std::size_t kSizeOverNameLevel1 = kSizeOverName + 1 + 2;  // 25
// A level-2 header gives its whole size, extended headers included, in 16
// bits at offset 0, and the data CRC at 21 in place of a name.
constexpr std::size_t kLongHeaderSize = 0;
constexpr std::size_t kFirstExtensionSize = 24;
constexpr std::size_t kLevel2Base = 26;
// The system that wrote a level-1 or level-2 header: behind the data CRC,
// which level 1 keeps behind the name and level 2 at 21.
constexpr std::size_t kLevel2Os = 23;
// MacLHA puts a MacBinary header in front of a member's data, which lhasa
// recognises, and leaves out, only under the member's own name.
constexpr std::uint8_t kMacintosh = 'm';
// An extended header: its type, its data, and the size of the next one (0
// after the last); its size counts all three. The common header (type 0)
// holds the CRC-16 of the whole level-2 header, taken with that CRC as 0.
constexpr std::size_t kExtensionType = 0;
constexpr std::size_t kExtensionData = 1;
constexpr std::size_t kNextSizeBytes = 2;
constexpr std::uint8_t kCommonExtension = 0;

// Whole header bytes, name and data CRC included, of an accepted header.
constexpr std::size_t HeaderBytes(const std::uint8_t* h) { return h[kNameLength] + kName + kCrcBytes; }

// True when the `avail` bytes at h begin with a level-0 header without an
// extended area, of a method the outside archivers unpack ("-lh0-" to
// "-lh7-", "-lzs-", "-lz4-", "-lz5-"), that lies wholly within them. Reads
// nothing past h + avail.
bool CHECK_HEADER(const std::uint8_t* h, std::size_t avail);

// The bytes of the archive from one position on, in two pieces: the rest of
// a block and the block after it, so that the longest level-2 header that
// starts in a block is seen whole.
struct ArchiveBytes {
  const std::uint8_t* first;
  std::size_t first_size;
  const std::uint8_t* second = nullptr;
  std::size_t second_size = 0;

  std::size_t Size() const { return first_size + second_size; }
  std::uint8_t operator[](std::size_t i) const { return i < first_size ? first[i] : second[i - first_size]; }
  std::size_t Le16(std::size_t i) const { return (*this)[i] | (*this)[i + 1] << 8; }
};

// The whole length of the member whose header begins the bytes at a (its
// header, extended headers and packed data), when that header is one of any
// level and method that can be validated: levels 0 and 1 by their header
// checksum, level 2 by the chain of its extended headers, which must fill
// its header size, and the header CRC of its common extended header where
// it has one. Nothing otherwise. The header must lie wholly within a; its
// packed data may run past it.
std::optional<std::uint64_t> MemberLength(const ArchiveBytes& a);

// Where the name and the directory part of a header that MemberLength
// accepted stand in a, offsets from its first byte: the base part's name at
// levels 0 and 1, where a level-1 or level-2 name extended header overrides
// it; sizes 0 for what it does not have, or what lies past a.
struct StoredNames {
  std::size_t name_at = 0, name_size = 0;
  std::size_t dir_at = 0, dir_size = 0;
};
StoredNames NamesOf(const ArchiveBytes& a);

// Extended headers that a renamed level-1 or level-2 header rewrites or
// reads: the name (replaced by the number) and the directory part (a member
// with one is not renamed). A level-1 header's name in an extended header
// stands for the one in its base part.
constexpr std::uint8_t kNameExtension = 1;
constexpr std::uint8_t kDirectoryExtension = 2;
// The header CRC is the first field of the common extended header.
constexpr std::size_t kHeaderCrc = kExtensionData;
constexpr std::size_t kCommonWithCrc = kExtensionData + 2 + kNextSizeBytes;
// The longest header, base and extended headers, that is renamed: what
// level 2's 16-bit size can give; a level-1 header that is longer is copied whole.
constexpr std::size_t kMaxLongHeaderBytes = 0xFFFF;

// A level-1 or level-2 header that fennik renames, as CHECK_LONG_HEADER
// found it. Offsets count from the header's first byte.
struct LongHeader {
  std::uint8_t level = 0;
  std::size_t bytes_base = 0;              // the base part, up to the first extended header
  std::size_t base_name = 0;               // level 1: the name length in the base part
  std::size_t end = 0;                     // behind the last extended header
  std::size_t bytes = 0;                   // base and extended headers (and level 2's padding byte)
  std::uint64_t data = 0;                  // packed bytes behind them
  std::size_t name_at = 0, name_size = 0;  // the name as stored
  std::size_t dir_at = 0, dir_size = 0;    // the directory part; size 0 when none
  std::uint8_t os = 0;                     // the system that wrote it
  std::size_t names = 0, name_bytes = 0;   // name extended headers, and their names' bytes

  // Whether the header with every name replaced by t bytes still fits its
  // size fields (and the rebuild buffer).
  bool Fits(std::size_t t) const;
};

// The level-1 or level-2 header that begins the bytes at a, when it is one
// fennik renames: of a method of CHECK_HEADER's, level 1 with a right
// checksum, its extended headers inside its packed size, level 2 with its
// extended headers filling its size; both with a right header CRC in their
// common extended header where they have one, and wholly within a (level
// 1's extended headers too). Level 2 needs a name extended header.
std::optional<LongHeader> CHECK_LONG_HEADER(const ArchiveBytes& a);

// Writes into `out` the header h of a with every name replaced by T (h.Fits
// its size), with its sizes, checksum (level 1) and header CRC made right;
// every extended header is kept, in its order. Returns the new header's size.
std::size_t RENAME_LONG_HEADER(const ArchiveBytes& a, const LongHeader& h, std::string_view T, std::uint8_t* out);

// Gives the accepted header at h the name T (at most kMaxNameLength bytes):
// sets its size, name length and checksum in place. The new header is bytes
// 0 to 21 of h, then T, then the data CRC that still follows the old name.
// Returns the checksum.
std::uint8_t RENAME_HEADER(std::uint8_t* h, std::string_view T);

}  // namespace fennik
