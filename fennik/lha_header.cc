#include "fennik/lha_header.h"

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace fennik {
namespace {

// The CRC-16 of LHA (polynomial 0xA001, reflected, starting at 0), by
// tables for sixteen bytes at a time: row k is row 0 advanced by k
// bytes of zeros.
constexpr int kCrcRows = 16;
using CrcTables = std::array<std::array<std::uint16_t, 256>, kCrcRows>;
constexpr CrcTables MakeCrcTables() {
  CrcTables t{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xA001 : c >> 1;
    t[0][i] = static_cast<std::uint16_t>(c);
  }
  for (unsigned i = 0; i < 256; ++i)
    for (int k = 1; k < kCrcRows; ++k)
      t[k][i] = static_cast<std::uint16_t>((t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF]);
  return t;
}
constexpr CrcTables kCrc = MakeCrcTables();

std::uint16_t Crc16(std::uint16_t crc, std::uint8_t b) {
  return static_cast<std::uint16_t>((crc >> 8) ^ kCrc[0][(crc ^ b) & 0xFF]);
}

// A method the outside archivers unpack, by the two letters inside its dashes.
bool RenamedMethod(std::uint8_t kind, std::uint8_t variant) {
  return (kind == 'h' && variant >= '0' && variant <= '7') ||
         (kind == 'z' && (variant == 's' || variant == '4' || variant == '5'));
}

// The chain of extended headers from `at`, the first of them `next` bytes
// long, as far as fennik reads it. Nothing when one is shorter than its
// type and next size, or runs past `limit` (at most limit).
struct Chain {
  std::size_t end = 0;     // behind the last
  std::size_t crc_at = 0;  // the header CRC in the (last) common header; 0 when none
  std::size_t name_at = 0, name_size = 0, names = 0, name_bytes = 0;  // the last name
  std::size_t dir_at = 0, dir_size = 0;
};

std::optional<Chain> Extensions(const ArchiveBytes& a, std::size_t at, std::size_t next, std::size_t limit) {
  Chain c;
  while (next != 0) {
    if (next < kExtensionData + kNextSizeBytes || next > limit - at) return std::nullopt;
    std::uint8_t type = a[at + kExtensionType];
    std::size_t content = next - kExtensionData - kNextSizeBytes;
    if (type == kCommonExtension && next >= kCommonWithCrc) {
      c.crc_at = at + kHeaderCrc;
    } else if (type == kNameExtension) {
      c.name_at = at + kExtensionData;
      c.name_size = content;
      ++c.names;
      c.name_bytes += content;
    } else if (type == kDirectoryExtension) {
      c.dir_at = at + kExtensionData;
      c.dir_size = content;
    }
    at += next;
    next = a.Le16(at - kNextSizeBytes);
  }
  c.end = at;
  return c;
}

// The header CRC of the `size` bytes at a, taken with the CRC at crc_at as 0.
template <typename Bytes>
std::uint16_t HeaderCrc(const Bytes& a, std::size_t size, std::size_t crc_at) {
  std::uint16_t crc = 0;
  for (std::size_t k = 0; k < size; ++k) crc = Crc16(crc, k == crc_at || k == crc_at + 1 ? 0 : a[k]);
  return crc;
}

void Put16(std::uint8_t* p, std::size_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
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
  std::optional<Chain> c = Extensions(a, kLevel2Base, a.Le16(kFirstExtensionSize), size);
  if (!c || (c->end != size && c->end + 1 != size)) return std::nullopt;
  if (c->crc_at != 0 && HeaderCrc(a, size, c->crc_at) != a.Le16(c->crc_at)) return std::nullopt;
  return size + std::uint64_t{Le32(a.first + kPackedSize)};
}

// Where a level-1 header's extended headers must end: inside its packed
// size, inside a and inside the longest header renamed.
std::size_t Level1Limit(const ArchiveBytes& a, std::size_t bytes_base) {
  std::uint64_t packed = Le32(a.first + kPackedSize);
  std::size_t limit = std::min(a.Size(), kMaxLongHeaderBytes);
  if (packed < limit - std::min(limit, bytes_base)) limit = bytes_base + static_cast<std::size_t>(packed);
  return limit;
}

}  // namespace

bool CHECK_HEADER(const std::uint8_t* h, std::size_t avail) {
  // The level byte alone rejects most positions of a scan, so it goes first.
  if (avail <= kNameLength || h[kLevel] != 0) return false;
  if (h[kHeaderSize] != h[kNameLength] + kSizeOverName) return false;  // extended area
  if (h[kMethod] != '-' || h[kMethod + 1] != 'l' || h[kMethod + 4] != '-') return false;
  // A header cut off by the archive's end is left alone.
  return RenamedMethod(h[kMethod + 2], h[kMethod + 3]) && avail >= HeaderBytes(h);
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

bool LongHeader::Fits(std::size_t t) const {
  std::size_t names_then = end - base_name - name_bytes + t * (names + (level == 1));
  if (level == 1) return bytes_base - base_name + t <= kMaxHeaderBytes && names_then <= kMaxLongHeaderBytes;
  return names_then + ((names_then & 0xFF) == 0) <= kMaxLongHeaderBytes;
}

std::optional<LongHeader> CHECK_LONG_HEADER(const ArchiveBytes& a) {
  if (a.first_size < kName || a[kMethod] != '-' || a[kMethod + 1] != 'l' || a[kMethod + 4] != '-' ||
      !RenamedMethod(a[kMethod + 2], a[kMethod + 3]))
    return std::nullopt;
  LongHeader h;
  h.level = a[kLevel];
  std::uint64_t packed = Le32(a.first + kPackedSize);
  std::optional<Chain> c;
  if (h.level == 1) {
    if (!SummedHeader(a, kSizeOverNameLevel1)) return std::nullopt;
    h.base_name = a[kNameLength];
    h.bytes_base = kSizeAndSum + a[kHeaderSize];
    // The extended headers are counted in the packed size.
    std::size_t limit = Level1Limit(a, h.bytes_base);
    if (h.bytes_base > limit) return std::nullopt;
    c = Extensions(a, h.bytes_base, a.Le16(h.bytes_base - kNextSizeBytes), limit);
    if (!c) return std::nullopt;
    h.bytes = c->end;
    h.data = packed - (c->end - h.bytes_base);
    h.os = a[kName + h.base_name + kCrcBytes];
    if (c->names == 0) {
      c->name_at = kName;
      c->name_size = h.base_name;
    }
  } else if (h.level == 2) {
    std::size_t size = a.Le16(kLongHeaderSize);
    if (size < kLevel2Base || a.Size() < size) return std::nullopt;
    h.bytes_base = kLevel2Base;
    c = Extensions(a, kLevel2Base, a.Le16(kFirstExtensionSize), size);
    if (!c || (c->end != size && c->end + 1 != size) || c->names == 0) return std::nullopt;
    h.bytes = size;
    h.data = packed;
    h.os = a[kLevel2Os];
  } else {
    return std::nullopt;
  }
  if (c->crc_at != 0 && HeaderCrc(a, h.bytes, c->crc_at) != a.Le16(c->crc_at)) return std::nullopt;
  h.end = c->end;
  h.name_at = c->name_at;
  h.name_size = c->name_size;
  h.names = c->names;
  h.name_bytes = c->name_bytes;
  h.dir_at = c->dir_at;
  h.dir_size = c->dir_size;
  return h;
}

std::size_t RENAME_LONG_HEADER(const ArchiveBytes& a, const LongHeader& h, std::string_view T, std::uint8_t* out) {
  std::size_t o = 0;
  auto copy = [&](std::size_t from, std::size_t to) {
    for (std::size_t k = from; k < to; ++k) out[o++] = a[k];
  };
  auto put = [&](std::string_view t) {
    std::memcpy(out + o, t.data(), t.size());
    o += t.size();
  };
  // The base part; level 1's name is replaced there too.
  if (h.level == 1) {
    copy(0, kName);
    out[kNameLength] = static_cast<std::uint8_t>(T.size());
    put(T);
    copy(kName + h.base_name, h.bytes_base);
  } else {
    copy(0, h.bytes_base);
  }
  std::size_t base = o;
  // Each extended header's size stands at the end of the one before it.
  std::size_t size_at = o - kNextSizeBytes, crc_at = 0;
  for (std::size_t at = h.bytes_base, next = a.Le16(at - kNextSizeBytes); next != 0;
       at += next, next = a.Le16(at - kNextSizeBytes)) {
    std::size_t start = o;
    if (a[at + kExtensionType] == kNameExtension) {
      out[o++] = kNameExtension;
      put(T);
      out[o++] = 0;
      out[o++] = 0;
    } else {
      if (a[at + kExtensionType] == kCommonExtension && next >= kCommonWithCrc) crc_at = o + kHeaderCrc;
      copy(at, at + next);
    }
    Put16(out + size_at, o - start);
    size_at = o - kNextSizeBytes;
  }
  Put16(out + size_at, 0);
  if (h.level == 1) {
    out[kHeaderSize] = static_cast<std::uint8_t>(base - kSizeAndSum);
    std::uint64_t packed = h.data + (o - base);
    for (int k = 0; k < 4; ++k) out[kPackedSize + k] = static_cast<std::uint8_t>(packed >> (8 * k));
    std::uint8_t sum = 0;
    for (std::size_t k = kSizeAndSum; k < base; ++k) sum = static_cast<std::uint8_t>(sum + out[k]);
    out[kHeaderSum] = sum;
  } else {
    // A size whose low byte is 0 would read as the end of the archive.
    if ((o & 0xFF) == 0) out[o++] = 0;
    Put16(out + kLongHeaderSize, o);
  }
  if (crc_at != 0) {
    std::uint16_t crc = HeaderCrc(out, o, crc_at);
    Put16(out + crc_at, crc);
  }
  return o;
}

std::optional<std::uint64_t> MemberLength(const ArchiveBytes& a) {
  // The fixed part, up to the level byte and name length, is in the first piece.
  if (a.first_size < kName || a[kMethod] != '-' || a[kMethod + 4] != '-') return std::nullopt;
  switch (a[kLevel]) {
    case 0: return SummedHeader(a, kSizeOverName);
    case 1: return SummedHeader(a, kSizeOverNameLevel1);
    case 2: return Level2Header(a);
    default: return std::nullopt;
  }
}

StoredNames NamesOf(const ArchiveBytes& a) {
  StoredNames n;
  std::optional<Chain> c;
  if (a[kLevel] != 2) {
    n.name_at = kName;
    n.name_size = a[kNameLength];
  }
  if (a[kLevel] == 1) {
    std::size_t bytes_base = kSizeAndSum + a[kHeaderSize];
    std::size_t limit = Level1Limit(a, bytes_base);
    if (bytes_base <= limit) c = Extensions(a, bytes_base, a.Le16(bytes_base - kNextSizeBytes), limit);
  } else if (a[kLevel] == 2) {
    c = Extensions(a, kLevel2Base, a.Le16(kFirstExtensionSize), a.Le16(kLongHeaderSize));
  }
  if (c) {
    if (c->names > 0) {
      n.name_at = c->name_at;
      n.name_size = c->name_size;
    }
    n.dir_at = c->dir_at;
    n.dir_size = c->dir_size;
  }
  return n;
}

bool RenamedMethod(std::string_view method) {
  return method.size() == 5 && method[0] == '-' && method[1] == 'l' && method[4] == '-' &&
         RenamedMethod(static_cast<std::uint8_t>(method[2]), static_cast<std::uint8_t>(method[3]));
}

namespace {

std::uint32_t CrcByTables(std::uint32_t crc, const std::uint8_t* p, std::size_t n) {
  for (; n >= 16; n -= 16, p += 16) {
    std::uint32_t lo = crc ^ (p[0] | p[1] << 8);
    crc = kCrc[15][lo & 0xFF] ^ kCrc[14][lo >> 8] ^ kCrc[13][p[2]] ^ kCrc[12][p[3]] ^ kCrc[11][p[4]] ^ kCrc[10][p[5]] ^
          kCrc[9][p[6]] ^ kCrc[8][p[7]] ^ kCrc[7][p[8]] ^ kCrc[6][p[9]] ^ kCrc[5][p[10]] ^ kCrc[4][p[11]] ^
          kCrc[3][p[12]] ^ kCrc[2][p[13]] ^ kCrc[1][p[14]] ^ kCrc[0][p[15]];
  }
  for (; n > 0; --n, ++p) crc = kCrc[0][(crc ^ *p) & 0xFF] ^ (crc >> 8);
  return crc;
}

#if defined(__x86_64__) && defined(__GNUC__)

// By carry-less multiplication, where the processor has it: a member's data
// (a few hundred KB an archive) is summed at memory speed, not at a table
// lookup a byte. Sixteen bytes loaded as they lie are a polynomial in the
// reflected order (bit i of the 128 the term of x^(127 - i)); a block is
// carried forward over d bits by multiplying its halves by x^(d + 63) and
// x^(d - 1) modulo the polynomial (the one less for the product's shift).
// Four blocks run side by side; the one they fold into, as bytes, and the
// bytes behind it go through the tables, which gives the same CRC, as only
// the remainder counts and the CRC starts at 0.

// x^t modulo x^16 + x^15 + x^2 + 1, its term of x^d at bit 63 - d.
constexpr std::uint64_t Power(int t) {
  std::uint32_t r = 1;  // x^0, term of x^d at bit d
  for (int i = 0; i < t; ++i) {
    r <<= 1;
    if (r & 0x10000) r ^= 0x18005;
  }
  std::uint64_t reflected = 0;
  for (int d = 0; d < 16; ++d)
    if (r >> d & 1) reflected |= std::uint64_t{1} << (63 - d);
  return reflected;
}

// The factors that carry a block over d bits: x^(d + 63) and x^(d - 1).
struct Carry {
  std::uint64_t high, low;
};
constexpr Carry CarryOver(int d) { return {Power(d + 63), Power(d - 1)}; }
constexpr Carry kBy1024 = CarryOver(1024), kBy768 = CarryOver(768), kBy512 = CarryOver(512), kBy384 = CarryOver(384),
                kBy256 = CarryOver(256), kBy128 = CarryOver(128);

__attribute__((target("pclmul,sse2"))) __m128i Fold(__m128i block, __m128i k) {
  return _mm_xor_si128(_mm_clmulepi64_si128(block, k, 0x00), _mm_clmulepi64_si128(block, k, 0x11));
}

__attribute__((target("pclmul,sse2"))) std::uint32_t CrcByProducts(const std::uint8_t* p, std::size_t n) {
  auto load = [](const std::uint8_t* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); };
  auto factors = [](Carry c) { return _mm_set_epi64x(static_cast<long long>(c.low), static_cast<long long>(c.high)); };
  const __m128i by512 = factors(kBy512), by384 = factors(kBy384), by256 = factors(kBy256), by128 = factors(kBy128);
  __m128i x0 = load(p), x1 = load(p + 16), x2 = load(p + 32), x3 = load(p + 48);
  p += 64;
  n -= 64;
  for (; n >= 64; n -= 64, p += 64) {
    x0 = _mm_xor_si128(Fold(x0, by512), load(p));
    x1 = _mm_xor_si128(Fold(x1, by512), load(p + 16));
    x2 = _mm_xor_si128(Fold(x2, by512), load(p + 32));
    x3 = _mm_xor_si128(Fold(x3, by512), load(p + 48));
  }
  __m128i x = _mm_xor_si128(_mm_xor_si128(Fold(x0, by384), Fold(x1, by256)), _mm_xor_si128(Fold(x2, by128), x3));
  alignas(16) std::uint8_t folded[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(folded), x);
  return CrcByTables(CrcByTables(0, folded, sizeof folded), p, n);
}

// The same, two blocks to a register where the processor multiplies them
// side by side: four registers of two, folded over 1,024 bits.
__attribute__((target("avx2,vpclmulqdq,pclmul"))) __m256i Fold2(__m256i blocks, __m256i k) {
  return _mm256_xor_si256(_mm256_clmulepi64_epi128(blocks, k, 0x00), _mm256_clmulepi64_epi128(blocks, k, 0x11));
}

__attribute__((target("avx2,vpclmulqdq,pclmul"))) __m256i Load2(const std::uint8_t* at) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}

__attribute__((target("avx2,vpclmulqdq,pclmul"))) __m256i Factors2(Carry c) {
  return _mm256_set_epi64x(static_cast<long long>(c.low), static_cast<long long>(c.high), static_cast<long long>(c.low),
                           static_cast<long long>(c.high));
}

__attribute__((target("avx2,vpclmulqdq,pclmul"))) std::uint32_t CrcByWideProducts(const std::uint8_t* p,
                                                                                  std::size_t n) {
  const __m256i by1024 = Factors2(kBy1024), by768 = Factors2(kBy768), by512 = Factors2(kBy512),
                by256 = Factors2(kBy256);
  __m256i y0 = Load2(p), y1 = Load2(p + 32), y2 = Load2(p + 64), y3 = Load2(p + 96);
  p += 128;
  n -= 128;
  for (; n >= 128; n -= 128, p += 128) {
    y0 = _mm256_xor_si256(Fold2(y0, by1024), Load2(p));
    y1 = _mm256_xor_si256(Fold2(y1, by1024), Load2(p + 32));
    y2 = _mm256_xor_si256(Fold2(y2, by1024), Load2(p + 64));
    y3 = _mm256_xor_si256(Fold2(y3, by1024), Load2(p + 96));
  }
  __m256i y =
      _mm256_xor_si256(_mm256_xor_si256(Fold2(y0, by768), Fold2(y1, by512)), _mm256_xor_si256(Fold2(y2, by256), y3));
  const __m128i by128 = _mm_set_epi64x(static_cast<long long>(kBy128.low), static_cast<long long>(kBy128.high));
  __m128i x = _mm_xor_si128(Fold(_mm256_castsi256_si128(y), by128), _mm256_extracti128_si256(y, 1));
  alignas(16) std::uint8_t folded[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(folded), x);
  return CrcByTables(CrcByTables(0, folded, sizeof folded), p, n);
}

#endif

}  // namespace

std::uint16_t LhaCrc(std::span<const std::uint8_t> bytes) {
#if defined(__x86_64__) && defined(__GNUC__)
  static const bool products = __builtin_cpu_supports("pclmul");
  static const bool wide = products && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("vpclmulqdq");
  if (wide && bytes.size() >= 1024) return static_cast<std::uint16_t>(CrcByWideProducts(bytes.data(), bytes.size()));
  if (products && bytes.size() >= 256) return static_cast<std::uint16_t>(CrcByProducts(bytes.data(), bytes.size()));
#endif
  return static_cast<std::uint16_t>(CrcByTables(0, bytes.data(), bytes.size()));
}

}  // namespace fennik
