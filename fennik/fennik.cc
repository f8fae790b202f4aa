#include "fennik/fennik.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>

#include "common/cp437.h"
#include "common/files.h"
#include "common/runerror.h"
#include "common/text.h"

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
  common::OutFile::Piece piece[kMaxPieces];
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

struct Fennik {
  Fennik(common::Console& console, common::DosFs& files) : con(console), fs(files) {}

  common::Console& con;
  common::DosFs& fs;

  bool OK = false;
  bool F0 = false, F1 = false, F3 = false;  // open: target, source, list
  common::OutFile FILE0;                    // target archive
  common::InFile FILE1;                     // source archive
  common::OutFile FILE3;                    // name list
  Gather OUT;                               // the target archive's bytes not yet written
  common::OutBuffer list{FILE3};
  common::PathText NAME1;    // source path
  common::PathText NAME2;    // file-name part, then target path
  common::PathText DIRNAME;  // file-name part up to its first "."
  common::PathText NAME3;    // list path

  BUFFY BUF[2];
  int ACTBUF = 0;
  PBUF BAFF = nullptr;
  std::int64_t FLEN = 0;  // source bytes not yet read
  std::uint32_t FCOUNT = 0;
  DecimalCount number;  // FCOUNT's digits
  // A renamed level-1 or level-2 header, rebuilt whole.
  std::array<std::uint8_t, kMaxLongHeaderBytes> HEADBUF;
};

void OpenSource(Fennik& s, const std::string& arg) {
  s.NAME1 = arg;
  if (!s.NAME1.Whole() || !s.FILE1.Open(s.fs, s.NAME1.View())) {
    s.OK = false;
    s.con.WritePathLine("Quellarchiv ", s.NAME1.View(), " konnte nicht ge" CP437_OE "ffnet werden !");
    return;
  }
  s.F1 = true;
  s.FLEN = s.FILE1.Size();
  s.con.WritePathLine(CP437_OE_UPPER "ffne Quellarchiv ", s.NAME1.View(), "");
}

void MakeDirectory(Fennik& s) {
  s.NAME2.Clear();
  for (char c : s.NAME1.View()) {
    s.NAME2.Append(c);
    if (c == '\\' || c == '/' || c == ':') s.NAME2.Clear();
  }
  std::string_view part = s.NAME2.View();
  s.DIRNAME = part.substr(0, part.find('.'));
  // An empty name would put the target at the root of the file system.
  if (s.DIRNAME.Empty()) {
    s.OK = false;
    s.con.WritePathLine("Quellarchiv ", s.NAME1.View(), " ergibt keinen Verzeichnisnamen !");
    return;
  }
  // Only a directory of its own: one a link stands for is refused, and the
  // target's create then fails with its line.
  if (s.fs.MakeOwnDir(s.DIRNAME.View()) == common::DosFs::OwnDir::kMade)
    s.con.WritePathLine("Erzeuge Verzeichnis ", s.DIRNAME.View(), "");
}

bool Same(common::DosFs& fs, std::string_view dos, std::optional<common::FileId> other) {
  std::optional<common::FileId> id = common::IdOf(fs, dos);
  return id && other && *id == *other;
}

void CreateTarget(Fennik& s) {
  common::PathText part = s.NAME2;
  s.NAME2 = s.DIRNAME.View();
  s.NAME2 += "\\";
  s.NAME2 += part.View();
  // Creating the source would empty it.
  if (Same(s.fs, s.NAME2.View(), s.FILE1.Id())) {
    s.OK = false;
    s.con.WritePathLine("Zielarchiv ", s.NAME2.View(), " und Quellarchiv sind dieselbe Datei !");
    return;
  }
  if (!s.FILE0.CreateDerived(s.fs, s.NAME2.View())) {
    s.OK = false;
    s.con.WritePathLine("Zielarchiv ", s.NAME2.View(), " konnte nicht erzeugt werden !");
    return;
  }
  s.F0 = true;
  s.con.WritePathLine("Erzeuge Ziellarchiv ", s.NAME2.View(), "");
}

void CreateList(Fennik& s) {
  s.NAME3 = s.DIRNAME.View();
  s.NAME3 += "\\";
  s.NAME3 += s.DIRNAME.View();
  s.NAME3 += ".lst";
  // An archive named like the list would be emptied or interleaved with it.
  const char* other = nullptr;
  if (Same(s.fs, s.NAME3.View(), s.FILE1.Id()))
    other = "Quellarchiv";
  else if (Same(s.fs, s.NAME3.View(), common::IdOf(s.fs, s.NAME2.View())))
    other = "Zielarchiv";
  if (other) {
    s.OK = false;
    std::string same = std::string(" und ") + other + " sind dieselbe Datei !";
    s.con.WritePathLine("Dateinamen-Liste ", s.NAME3.View(), same);
    return;
  }
  if (!s.FILE3.CreateDerived(s.fs, s.NAME3.View())) {
    s.OK = false;
    s.con.WritePathLine("Dateinamen-Liste ", s.NAME3.View(), " konnte nicht erzeugt werden !");
    return;
  }
  s.F3 = true;
  s.con.WritePathLine("Erzeuge Dateinamen-Liste ", s.NAME3.View(), "");
}

// The next block of the source, at most BUFSIZE bytes, behind the room of
// b; 0 at the end. A source that ends short of the size it had at its open
// (it shrank, or a read failed short) stops the run: its copy would be cut off.
std::size_t ReadBlock(Fennik& s, BUFFY& b) {
  std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(BUFSIZE, s.FLEN));
  if (want > 0 && s.FILE1.Read(b.data() + kRoom, want) < want) common::RunError(common::kErrShortRead, common::kAtRead);
  s.FLEN -= static_cast<std::int64_t>(want);
  return want;
}

void CloseSmallRun(Gather& g) {
  if (g.small_len == g.small_open) return;
  g.piece[g.count++] = {g.small + g.small_open, g.small_len - g.small_open};
  g.small_open = g.small_len;
}

// Writes what the copy has gathered.
void SendGathered(Fennik& s) {
  Gather& g = s.OUT;
  CloseSmallRun(g);
  if (g.count > 0) s.FILE0.WriteGathered({g.piece, static_cast<std::size_t>(g.count)});
  g.count = 0;
  g.from_block = false;
  g.small_len = g.small_open = 0;
}

// A stretch of the copy, in order after everything emitted before.
void Emit(Fennik& s, const std::uint8_t* p, std::size_t n) {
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

// The console line of a member renamed to `number` ("name" CR LF) and its
// list line ("name","number" CR LF), built in place: no allocation. The list
// line begins with the console line, so the name is copied once.
void Announce(Fennik& s, std::string_view name, std::string_view number) {
  name = name.substr(0, kNameShown);
  char entry[kNameShown + DecimalCount::kMax + 6];
  entry[0] = '"';
  std::memcpy(entry + 1, name.data(), name.size());
  char* e = entry + name.size() + 1;
  *e++ = '"';
  s.con.WriteLine(std::string_view(entry, name.size() + 2));
  *e++ = ',';
  *e++ = '"';
  std::memcpy(e, number.data(), number.size());
  e += number.size();
  *e++ = '"';
  *e++ = '\r';
  *e++ = '\n';
  s.list.Put(entry, static_cast<std::size_t>(e - entry));
}

// The number the next member gets. The count wraps as a uint32 does, and its
// digits with it.
DecimalCount NextNumber(const Fennik& s) {
  if (s.FCOUNT + 1 == 0) return {};
  DecimalCount next = s.number;
  next.Next();
  return next;
}

// A stretch of the copy from a buffer that is used again before the write.
void EmitCopied(Fennik& s, const std::uint8_t* p, std::size_t n) {
  Gather& g = s.OUT;
  if (n > Gather::kSmall - g.small_len) SendGathered(s);
  std::memcpy(g.small + g.small_len, p, n);
  g.small_len += n;
}

// The member steps for the accepted header at h: its console and list lines,
// and the header renamed and rebuilt so that it ends where the old one's
// name did, in front of its data CRC. Returns where the new header starts.
std::uint8_t* Member(Fennik& s, std::uint8_t* h) {
  std::size_t n = h[kNameLength];
  // Counted on in place: every member of a tiny-member archive comes here.
  if (s.FCOUNT + 1 == 0)
    s.number = {};
  else
    s.number.Next();
  ++s.FCOUNT;
  std::string_view number = s.number.View();
  Announce(s, std::string_view(reinterpret_cast<const char*>(h + kName), n), number);

  RENAME_HEADER(h, number);
  std::uint8_t* at = h + n - number.size();
  // A longer number reaches into bytes before h that a gathered piece may
  // still have to write.
  if (at < h && s.OUT.from_block) SendGathered(s);
  std::memmove(at, h, kName);
  std::memcpy(at + kName, number.data(), number.size());
  return at;
}

// The `size` bytes from `at` of the archive bytes a, at most kNameShown of them,
// into `to`; its directory separators (0xFF) as "\\". Returns the end in `to`.
char* Shown(const ArchiveBytes& a, std::size_t at, std::size_t size, char* to) {
  for (std::size_t k = 0; k < std::min(size, kNameShown); ++k) {
    std::uint8_t c = a[at + k];
    *to++ = c == 0xFF ? '\\' : static_cast<char>(c);
  }
  return to;
}

// The line of a member that is not renamed: `line` holds from its second
// byte on its name up to `end`; the line is the name in quotes, why, and
// that it stays as it is.
constexpr std::string_view kStaysAsItIs = " und bleibt unver" CP437_AE "ndert !";
constexpr std::size_t kUnchangedLine = 2 * kNameShown + 4 + 32 + kStaysAsItIs.size();
void Unchanged(Fennik& s, char* line, char* end, std::string_view why) {
  line[0] = '"';
  *end++ = '"';
  std::memcpy(end, why.data(), why.size());
  end += why.size();
  std::memcpy(end, kStaysAsItIs.data(), kStaysAsItIs.size());
  end += kStaysAsItIs.size();
  s.con.WriteLine(std::string_view(line, static_cast<std::size_t>(end - line)));
}

// The steps for a level-1 or level-2 header h at the start of a: renamed
// into HEADBUF, whose new size it returns, or 0 for a member that stays as it
// is: one in a directory or from a Macintosh, which gets a line that says
// so, and one whose header the number would not fit.
std::size_t LongMember(Fennik& s, const ArchiveBytes& a, const LongHeader& h) {
  char name[kUnchangedLine];
  if (h.os == kMacintosh) {
    // Renamed, it would unpack with its MacBinary header.
    Unchanged(s, name, Shown(a, h.name_at, h.name_size, name + 1), " kommt von einem Macintosh");
    return 0;
  }
  if (h.dir_size > 0) {
    // The name kestro's list could not reach once lhasa put it in its directory.
    char* e = Shown(a, h.dir_at, h.dir_size, name + 1);
    if (e[-1] != '\\' && e[-1] != '/') *e++ = '\\';
    Unchanged(s, name, Shown(a, h.name_at, h.name_size, e), " liegt in einem Verzeichnis");
    return 0;
  }
  DecimalCount next = NextNumber(s);
  if (!h.Fits(next.size)) return 0;
  s.number = next;
  ++s.FCOUNT;
  std::size_t n = std::min(h.name_size, kNameShown);
  for (std::size_t k = 0; k < n; ++k) name[k] = static_cast<char>(a[h.name_at + k]);
  // The list gets the name as stored, separators and all.
  Announce(s, std::string_view(name, n), s.number.View());
  return RENAME_LONG_HEADER(a, h, s.number.View(), s.HEADBUF.data());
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
void Stream(Fennik& s) {
  static_assert(kRoom >= std::numeric_limits<decltype(s.FCOUNT)>::digits10 + 1);
  s.ACTBUF = 0;
  std::size_t TO_WRITE = ReadBlock(s, s.BUF[0]);
  std::size_t I = 0;       // scan position in the current block, from 0
  std::uint64_t pass = 0;  // member bytes still to copy untested
  std::size_t drop = 0;    // bytes of a rebuilt header's old form still to leave out
  while (TO_WRITE > 0) {
    s.BAFF = &s.BUF[s.ACTBUF];
    BUFFY& next = s.BUF[1 - s.ACTBUF];
    std::size_t got = ReadBlock(s, next);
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
            if (std::size_t rebuilt = LongMember(s, here, *h)) {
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
          pass = *whole;
          break;
        }
      }
      I = p;
      if (rename) {
        std::uint64_t packed = Le32(b + p + kPackedSize);
        std::size_t n = b[p + kNameLength];
        Emit(s, stretch, static_cast<std::size_t>(b + p - stretch));
        stretch = Member(s, b + p);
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
    s.ACTBUF = 1 - s.ACTBUF;
    TO_WRITE = got;
  }
}

int Run(Fennik& s, const common::Args& args) {
  common::PrintBanner(s.con, kAbout);
  if (args.size() != 1) return common::RefuseUsage(s.con, kAbout);
  s.OK = true;
  OpenSource(s, args[0]);
  if (s.OK) MakeDirectory(s);
  if (s.OK) CreateTarget(s);
  if (s.OK) CreateList(s);
  if (s.OK) Stream(s);

  if (s.F0) {
    SendGathered(s);
    s.FILE0.Close();
  }
  if (s.F1) s.FILE1.Close();
  if (s.F3) {
    s.list.Flush();
    s.FILE3.Close();
  }
  return common::EndRun(s.con, s.OK);
}

}  // namespace

int RunFennik(const common::Args& args, common::Console& con, common::DosFs& fs) {
  return common::RunWithState<Fennik>(args, con, fs, Run);
}

}  // namespace fennik
