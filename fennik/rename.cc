#include "fennik/rename.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <type_traits>

#include "namelist/namelist.h"

namespace fennik {
namespace {

// A renamed header is rebuilt in place so that it ends where its data CRC
// begins, and the copy goes out from the blocks as they were read. A number
// longer than the old name reaches into the bytes before the header (already
// written), so each block lies behind a little room for a header at its start.
constexpr std::size_t kRoom = 16;  // more than the digits of any member number
// A block of the source behind that room, and behind its valid bytes the
// look-ahead.
using BUFFY = std::array<std::uint8_t, kRoom + BUFSIZE + kLookAhead>;
using PBUF = BUFFY*;
// Stretches of the copy at least this long are written straight from their
// block; shorter ones are collected, so that tiny members make few writes.
constexpr std::size_t kDirectWrite = 8 * 1024;

// The copy on its way out, written with one writev per block rather than one
// write per member, which measured much slower. Long stretches go from the
// block itself, so they must be out before the block is read into again;
// short ones are copied into `small`, as many short pieces cost the kernel
// more than that copy.
struct Gather {
  static constexpr int kMaxPieces = 1024;  // the kernel's IOV_MAX
  static constexpr std::size_t kSmall = 128 * 1024;
  Piece piece[kMaxPieces];
  int count = 0;
  bool from_block = false;  // a piece points into a block
  std::uint8_t small[kSmall];
  std::size_t small_len = 0;   // bytes collected
  std::size_t small_open = 0;  // where those not yet a piece begin
};

// The decimal digits of a count, counted up beside it, so that a member's
// number needs no conversion.
struct DecimalCount {
  static constexpr std::size_t kMax = std::numeric_limits<std::uint32_t>::digits10 + 1;
  char digits[kMax] = {'0', '0', '0', '0', '0', '0', '0', '0', '0', '0'};
  std::size_t size = 1;

  // The next value. Ten digits hold every uint32 count, so the carry stops
  // inside them.
  void Next() {
    std::size_t i = kMax;
    while (digits[--i] == '9') digits[i] = '0';
    ++digits[i];
    size = std::max(size, kMax - i);
  }
  std::string_view View() const { return {digits + kMax - size, size}; }
};

struct Scan {
  Scan(ByteSource& source, CopySink& copy, ListSink& list, Events& events)
      : source(source), copy(copy), list(list), events(events) {}

  ByteSource& source;
  CopySink& copy;
  ListSink& list;
  Events& events;

  Gather OUT;  // the copy's bytes not yet written
  BUFFY BUF[2];
  int ACTBUF = 0;
  PBUF BAFF = nullptr;
  std::int64_t FLEN = 0;  // source bytes not yet read
  std::uint32_t FCOUNT = 0;
  DecimalCount number;  // FCOUNT's digits
  // A renamed level-1 or level-2 header, rebuilt whole.
  std::array<std::uint8_t, kMaxLongHeaderBytes> HEADBUF;
  // A long header's name and directory part where they run into the next
  // block: both lie inside the header.
  std::array<char, kMaxLongHeaderBytes> names;
  std::uint64_t block_at = 0;  // where the current block starts in the source
  // What the renamed headers so far add to the copy's length (less than 0
  // where the numbers are shorter than the names they replace).
  std::int64_t grown = 0;
};

// The next block of the source, at most BUFSIZE bytes, behind the room of
// b, into `got`; 0 at the end. False for a source that ends short of the
// size it had at its open: its copy would be cut off.
bool ReadBlock(Scan& s, BUFFY& b, std::size_t& got) {
  got = static_cast<std::size_t>(std::min<std::int64_t>(BUFSIZE, s.FLEN));
  if (got > 0 && s.source.Read(b.data() + kRoom, got) < got) return false;
  s.FLEN -= static_cast<std::int64_t>(got);
  return true;
}

void CloseSmallRun(Gather& g) {
  if (g.small_len == g.small_open) return;
  g.piece[g.count++] = {g.small + g.small_open, g.small_len - g.small_open};
  g.small_open = g.small_len;
}

// Writes what the copy has gathered.
void SendGathered(Scan& s) {
  Gather& g = s.OUT;
  CloseSmallRun(g);
  if (g.count > 0) s.copy.Write({g.piece, static_cast<std::size_t>(g.count)});
  g.count = 0;
  g.from_block = false;
  g.small_len = g.small_open = 0;
}

// A stretch of the copy, in order after everything emitted before.
void Emit(Scan& s, const std::uint8_t* p, std::size_t n) {
  Gather& g = s.OUT;
  if (n == 0) return;
  if (n < kDirectWrite) {
    if (n > Gather::kSmall - g.small_len) SendGathered(s);
    std::memcpy(g.small + g.small_len, p, n);
    g.small_len += n;
    return;
  }
  if (g.count >= Gather::kMaxPieces - 1) SendGathered(s);  // room for the short run and this
  CloseSmallRun(g);
  g.piece[g.count++] = {p, n};
  g.from_block = true;
}

// A stretch of the copy from a buffer that is used again before the write.
void EmitCopied(Scan& s, const std::uint8_t* p, std::size_t n) {
  Gather& g = s.OUT;
  if (n > Gather::kSmall - g.small_len) SendGathered(s);
  std::memcpy(g.small + g.small_len, p, n);
  g.small_len += n;
}

// The event of a member renamed to `number`, then its list line.
void Announce(Scan& s, const StoredMember& m, std::string_view number) {
  s.events.Renamed(m, number);
  std::string_view name = m.name.substr(0, kNameShown);
  char line[namelist::LineSize(kNameShown, 0, DecimalCount::kMax)];
  s.list.Put(std::string_view(line, static_cast<std::size_t>(namelist::PutLine(line, name, {}, number) - line)));
}

// The number the next member gets. The count wraps as a uint32 does, and its
// digits with it.
DecimalCount NextNumber(const Scan& s) {
  if (s.FCOUNT + 1 == 0) return {};
  DecimalCount next = s.number;
  next.Next();
  return next;
}

std::string_view Chars(const std::uint8_t* p, std::size_t n) { return {reinterpret_cast<const char*>(p), n}; }

// The header at the start of a, as the events show it; `at` is its offset
// in the current block.
StoredMember Stored(const Scan& s, const ArchiveBytes& a, std::size_t at) {
  std::uint64_t offset = s.block_at + at;
  return {offset, offset + static_cast<std::uint64_t>(s.grown), a.first[kLevel], Chars(a.first + kMethod, 5), {}, {}};
}

// The `size` bytes from `at` of a, in one piece: from the block where they
// lie in it, else copied to `*spare`, which moves on behind them.
std::string_view Bytes(const ArchiveBytes& a, std::size_t at, std::size_t size, char** spare) {
  if (at + size <= a.first_size) return Chars(a.first + at, size);
  char* to = *spare;
  for (std::size_t k = 0; k < size; ++k) to[k] = static_cast<char>(a[at + k]);
  *spare += size;
  return {to, size};
}

// The member steps for the accepted header at h, `at` in the current block:
// its event and list line, and the header renamed and rebuilt so that it
// ends where the old one's name did, in front of its data CRC. Returns where
// the new header starts.
std::uint8_t* Member(Scan& s, std::uint8_t* h, std::size_t at) {
  std::size_t n = h[kNameLength];
  // Counted on in place: every member of a tiny-member archive comes here.
  if (s.FCOUNT + 1 == 0)
    s.number = {};
  else
    s.number.Next();
  ++s.FCOUNT;
  std::string_view number = s.number.View();
  std::uint64_t offset = s.block_at + at;
  Announce(s, {offset, offset + static_cast<std::uint64_t>(s.grown), 0, Chars(h + kMethod, 5), Chars(h + kName, n), {}},
           number);
  s.grown += static_cast<std::int64_t>(number.size()) - static_cast<std::int64_t>(n);

  RENAME_HEADER(h, number);
  std::uint8_t* to = h + n - number.size();
  // A longer number reaches into bytes before h that a gathered piece may
  // still have to write.
  if (to < h && s.OUT.from_block) SendGathered(s);
  std::memmove(to, h, kName);
  std::memcpy(to + kName, number.data(), number.size());
  return to;
}

// The steps for a level-1 or level-2 header h at the start of a, `at` in the
// current block: renamed into HEADBUF, whose new size it returns, or 0 for a
// member that stays as it is: one in a directory or from a Macintosh, or
// one whose header the number would not fit.
std::size_t LongMember(Scan& s, const ArchiveBytes& a, std::size_t at, const LongHeader& h) {
  StoredMember m = Stored(s, a, at);
  char* spare = s.names.data();
  m.name = Bytes(a, h.name_at, h.name_size, &spare);
  if (h.dir_size > 0) m.dir = Bytes(a, h.dir_at, h.dir_size, &spare);
  if (h.os == kMacintosh) {
    s.events.Kept(m, Why::kMacintosh);
    return 0;
  }
  if (h.dir_size > 0) {
    s.events.Kept(m, Why::kInDirectory);
    return 0;
  }
  DecimalCount next = NextNumber(s);
  if (!h.Fits(next.size)) {
    s.events.Kept(m, Why::kNumberTooLong);
    return 0;
  }
  s.number = next;
  ++s.FCOUNT;
  // The list gets the name as stored, separators and all.
  Announce(s, m, s.number.View());
  std::size_t rebuilt = RENAME_LONG_HEADER(a, h, s.number.View(), s.HEADBUF.data());
  s.grown += static_cast<std::int64_t>(rebuilt) - static_cast<std::int64_t>(h.bytes);
  return rebuilt;
}

// The event of a member copied whole untested, as MemberLength found it.
void Untested(Scan& s, const ArchiveBytes& a, std::size_t at) {
  StoredMember m = Stored(s, a, at);
  StoredNames n = NamesOf(a);
  char* spare = s.names.data();
  m.name = Bytes(a, n.name_at, n.name_size, &spare);
  m.dir = Bytes(a, n.dir_at, n.dir_size, &spare);
  s.events.Kept(m, RenamedMethod(m.method) ? Why::kHeader : Why::kMethod);
}

// The first position from p on, short of `end`, whose bytes 2 and 6 are the
// dashes around a method, as every member header has them; `end` if none.
// Runs of zeros, which fill many archives, hold no candidate.
std::size_t NextCandidate(const std::uint8_t* b, std::size_t p, std::size_t end) {
  while (p < end) {
    const void* dash = std::memchr(b + p + kMethod, '-', end - p);
    if (!dash) return end;
    p = static_cast<std::size_t>(static_cast<const std::uint8_t*>(dash) - b) - kMethod;
    if (p < end && b[p + kMethod + 4] == '-') return p;
    ++p;
  }
  return end;
}

// Copies the source to the target block by block. Every position is tested
// for a header, except inside a member already recognised: bytes there that
// look like a header belong to the member and stay as they are. A member
// whose header is renamed is recognised by CHECK_HEADER (level 0, renamed in
// place) or CHECK_LONG_HEADER (levels 1 and 2, rebuilt in HEADBUF in place
// of the old header); any other member whose header can be validated is
// copied whole, header and all, untested.
Result Stream(Scan& s) {
  static_assert(kRoom >= std::numeric_limits<decltype(s.FCOUNT)>::digits10 + 1);
  s.FLEN = s.source.Size();
  s.ACTBUF = 0;
  std::size_t TO_WRITE = 0;
  if (!ReadBlock(s, s.BUF[0], TO_WRITE)) return Result::kSourceShort;
  std::size_t I = 0;       // scan position in the current block, from 0
  std::uint64_t pass = 0;  // member bytes still to copy untested
  std::size_t drop = 0;    // bytes of a rebuilt header's old form still to leave out
  while (TO_WRITE > 0) {
    s.BAFF = &s.BUF[s.ACTBUF];
    BUFFY& next = s.BUF[1 - s.ACTBUF];
    std::size_t got = 0;
    if (!ReadBlock(s, next, got)) return Result::kSourceShort;
    std::size_t ahead = std::min(kLookAhead, got);
    std::uint8_t* b = s.BAFF->data() + kRoom;
    const std::uint8_t* after = next.data() + kRoom;
    std::memcpy(b + TO_WRITE, after, ahead);
    std::size_t known = TO_WRITE + ahead;  // bytes of the archive from b on
    // Positions with room for the fixed header part; later ones are only copied.
    std::size_t testable = std::min(TO_WRITE, known >= kName ? known - kName + 1 : 0);
    const std::uint8_t* stretch = b + I;  // from here up to b + I, the copy is yet to be emitted

    while (I < TO_WRITE) {
      if (drop > 0) {
        std::size_t k = std::min(drop, TO_WRITE - I);
        I += k;
        drop -= k;
        stretch = b + I;
        continue;
      }
      if (pass > 0) {
        std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(pass, TO_WRITE - I));
        I += k;
        pass -= k;
        continue;
      }
      std::size_t p = I;
      bool rename = false;
      for (;; ++p) {
        p = NextCandidate(b, p, testable);
        if (p >= testable) {
          p = TO_WRITE;  // no header starts before the block's end
          break;
        }
        if ((rename = CHECK_HEADER(b + p, known - p))) break;
        ArchiveBytes here{b + p, known - p, after + ahead, got - ahead};
        if (b[p + kLevel] == 1 || b[p + kLevel] == 2) {
          if (std::optional<LongHeader> h = CHECK_LONG_HEADER(here)) {
            if (std::size_t rebuilt = LongMember(s, here, p, *h)) {
              Emit(s, stretch, static_cast<std::size_t>(b + p - stretch));
              EmitCopied(s, s.HEADBUF.data(), rebuilt);
              stretch = b + p;
              drop = h->bytes;
              pass = h->data;
            } else {
              pass = h->bytes + h->data;
            }
            break;
          }
        }
        std::optional<std::uint64_t> whole = MemberLength(here);
        if (whole) {
          Untested(s, here, p);
          pass = *whole;
          break;
        }
      }
      I = p;
      if (rename) {
        std::uint64_t packed = Le32(b + p + kPackedSize);
        std::size_t n = b[p + kNameLength];
        Emit(s, stretch, static_cast<std::size_t>(b + p - stretch));
        stretch = Member(s, b + p, p);
        // The old name is dropped; its CRC and data follow the new name.
        I = p + kName + n;
        pass = kCrcBytes + packed;
      }
    }
    // Emitted before the next read reuses the buffer. A header that ran into
    // the look-ahead leaves I there: the same bytes open the next block, and
    // the scan goes on behind them.
    Emit(s, stretch, static_cast<std::size_t>(b + I - stretch));
    if (s.OUT.from_block) SendGathered(s);
    I -= TO_WRITE;
    s.block_at += TO_WRITE;
    s.ACTBUF = 1 - s.ACTBUF;
    TO_WRITE = got;
  }
  SendGathered(s);
  return Result::kDone;
}

}  // namespace

Result Rename(ByteSource& source, CopySink& copy, ListSink& list, Events& events) {
  auto s = std::make_unique<Scan>(source, copy, list, events);
  return Stream(*s);
}

// Room for a Scan, left as it was: every byte of its blocks is written
// before it is read.
struct Scanner::Room {
  alignas(Scan) unsigned char bytes[sizeof(Scan)];
};

Scanner::Scanner() : room_(new Room) {}
Scanner::~Scanner() = default;

Result Scanner::Rename(ByteSource& source, CopySink& copy, ListSink& list, Events& events) {
  static_assert(std::is_trivially_destructible_v<Scan>);
  Scan* s = new (room_->bytes) Scan(source, copy, list, events);
  return Stream(*s);
}

std::size_t MemorySource::Read(std::uint8_t* to, std::size_t n) {
  n = std::min(n, bytes_.size() - at_);
  std::memcpy(to, bytes_.data() + at_, n);
  at_ += n;
  return n;
}

void MemoryCopy::Write(std::span<const Piece> pieces) {
  ++writes;
  for (const Piece& p : pieces) bytes.append(static_cast<const char*>(p.data), p.size);
}

}  // namespace fennik
