// fennik's whole run in-process on a fuzzed archive, checked against what
// must hold for every input: the target is the source byte for byte except
// that each recognised header gets its number as name, with a right
// checksum (levels 1 and 2: sizes, checksum and header CRC as if written so,
// every extended header kept), and members of other headers that validate
// stay whole; the list and the console name the recognised members in
// order, and those in a directory or from a Macintosh with why they stay.
//
// Byte 0 of the input: bit 0 set puts the rest of the input behind a filler
// that ends near the end of fennik's first block (bytes 1 and 2 say where),
// so that headers and member data straddle the block boundary.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/dosnames.h"
#include "fennik/fennik.h"
#include "fuzz/scratch.h"
#include "tests/script_console.h"

namespace {

std::uint32_t Le32(const std::string& s, std::size_t p) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<std::uint8_t>(s[p + i]);
  return v;
}

// A level-0 header without an extended area, of a method the outside
// archivers unpack, lying wholly within the archive.
bool RenamedMethod(std::string_view m) {
  return m.size() == 5 && m[0] == '-' && m[1] == 'l' && m[4] == '-' &&
         ((m[2] == 'h' && m[3] >= '0' && m[3] <= '7') || (m[2] == 'z' && (m[3] == 's' || m[3] == '4' || m[3] == '5')));
}

bool IsHeader(const std::string& a, std::size_t p) {
  if (p + 22 > a.size()) return false;
  auto b = [&](std::size_t k) { return static_cast<std::uint8_t>(a[p + k]); };
  if (b(20) != 0 || b(0) != b(21) + 22 || b(2) != '-' || b(3) != 'l' || b(6) != '-') return false;
  bool method = (b(4) == 'h' && b(5) >= '0' && b(5) <= '7') ||
                (b(4) == 'z' && (b(5) == 's' || b(5) == '4' || b(5) == '5'));
  return method && p + 24 + b(21) <= a.size();
}

std::size_t Le16(const std::string& s, std::size_t p) {
  return static_cast<std::uint8_t>(s[p]) | static_cast<std::size_t>(static_cast<std::uint8_t>(s[p + 1])) << 8;
}

std::uint16_t Crc16(std::string_view s) {
  unsigned crc = 0;
  for (unsigned char c : s) {
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
  }
  return static_cast<std::uint16_t>(crc);
}

// Any other member header that can be validated, of any method: levels 0
// and 1 by checksum, level 2 by its extended headers filling its size (one
// padding byte allowed) and its header CRC where a common header holds one.
// Gives the whole member's length (header, extensions, packed data), or 0.
std::uint64_t OtherMember(const std::string& a, std::size_t p) {
  if (p + 22 > a.size()) return 0;
  auto b = [&](std::size_t k) { return static_cast<std::uint8_t>(a[p + k]); };
  if (b(2) != '-' || b(6) != '-') return 0;
  std::uint64_t packed = Le32(a, p + 7);
  if (b(20) == 0 || b(20) == 1) {
    std::size_t size = b(0), least = b(21) + (b(20) == 0 ? 22u : 25u);
    if (size < least || p + 2 + size > a.size()) return 0;
    unsigned sum = 0;
    for (std::size_t k = 2; k < 2 + size; ++k) sum += b(k);
    return (sum & 0xFF) == b(1) ? 2 + size + packed : 0;
  }
  if (b(20) != 2) return 0;
  std::size_t size = Le16(a, p);
  if (size < 26 || p + size > a.size()) return 0;
  std::string h = a.substr(p, size);
  std::size_t end = 24, crc = 0;  // `end`: where the next extension's size is
  for (std::size_t next = Le16(h, end); next != 0; next = Le16(h, end)) {
    std::size_t start = end + 2;
    if (next < 3 || start + next > size) return 0;
    if (h[start] == 0 && next >= 5) crc = start + 1;
    end = start + next - 2;
  }
  if (end + 2 != size && end + 3 != size) return 0;
  if (crc) {
    std::uint16_t stored = static_cast<std::uint16_t>(Le16(h, crc));
    h[crc] = h[crc + 1] = 0;
    if (Crc16(h) != stored) return 0;
  }
  return size + packed;
}

void Put16(std::string& s, std::size_t at, std::size_t v) {
  s[at] = static_cast<char>(v);
  s[at + 1] = static_cast<char>(v >> 8);
}

// A level-1 or level-2 member that validates, of a renamed method: its whole
// length, the old header's bytes, and either the new header (name `number`)
// or the line that says why it stays (empty when it stays without one).
struct Long {
  std::uint64_t whole = 0;
  std::size_t old = 0;
  std::string header, line, name;
};

std::optional<Long> LongMember(const std::string& a, std::size_t p, const std::string& number) {
  if (p + 22 > a.size()) return std::nullopt;
  auto b = [&](std::size_t k) { return static_cast<std::uint8_t>(a[p + k]); };
  unsigned level = b(20);
  if ((level != 1 && level != 2) || !RenamedMethod(std::string_view(a).substr(p + 2, 5))) return std::nullopt;
  std::uint64_t packed = Le32(a, p + 7);
  std::size_t base, limit, n = b(21);
  if (level == 1) {
    std::size_t size = b(0);
    if (size < n + 25 || p + 2 + size > a.size()) return std::nullopt;
    unsigned sum = 0;
    for (std::size_t k = 2; k < 2 + size; ++k) sum += b(k);
    if ((sum & 0xFF) != b(1)) return std::nullopt;
    base = 2 + size;
    limit = static_cast<std::size_t>(std::min<std::uint64_t>({a.size() - p, 0xFFFF, base + packed}));
  } else {
    base = 26;
    limit = Le16(a, p);
    if (limit < 26 || p + limit > a.size()) return std::nullopt;
  }
  std::string h = a.substr(p, limit);
  // The extended headers: (at, size) of each.
  std::vector<std::pair<std::size_t, std::size_t>> ext;
  std::size_t at = base, crc = 0;
  for (std::size_t next = Le16(h, base - 2); next != 0; next = Le16(h, at - 2)) {
    if (next < 3 || at + next > limit) return std::nullopt;
    if (h[at] == 0 && next >= 5) crc = at + 1;
    ext.emplace_back(at, next);
    at += next;
  }
  if (level == 2 && at != limit && at + 1 != limit) return std::nullopt;
  std::size_t old = level == 1 ? at : limit;
  if (crc) {
    std::string z = h.substr(0, old);
    z[crc] = z[crc + 1] = 0;
    if (Crc16(z) != Le16(h, crc)) return std::nullopt;
  }
  std::string name = level == 1 ? h.substr(22, n) : std::string(), dir;
  std::size_t names = 0, name_bytes = 0;
  for (auto [e, size] : ext) {
    if (h[e] == 1) name = h.substr(e + 1, size - 3), ++names, name_bytes += size - 3;
    if (h[e] == 2) dir = h.substr(e + 1, size - 3);
  }
  if (level == 2 && names == 0) return std::nullopt;
  Long m;
  m.whole = level == 1 ? base + packed : limit + packed;
  auto shown = [](std::string t) {
    t = t.substr(0, fennik::kNameShown);
    std::replace(t.begin(), t.end(), '\xFF', '\\');
    return t;
  };
  const std::string stays = " und bleibt unver\x84ndert !";
  if (static_cast<std::uint8_t>(h[level == 1 ? 24 + n : 23]) == 'm') {
    m.line = "\"" + shown(name) + "\" kommt von einem Macintosh" + stays;
    return m;
  }
  if (!dir.empty()) {
    std::string d = shown(dir);
    if (d.back() != '\\' && d.back() != '/') d += '\\';
    m.line = "\"" + d + shown(name) + "\" liegt in einem Verzeichnis" + stays;
    return m;
  }
  // The new header: base, then each extended header with the names replaced.
  std::string out = level == 1
                        ? h.substr(0, 21) + static_cast<char>(number.size()) + number + h.substr(22 + n, base - 22 - n)
                        : h.substr(0, 26);
  std::size_t new_base = out.size(), size_at = out.size() - 2, new_crc = 0;
  for (auto [e, size] : ext) {
    std::size_t start = out.size();
    if (h[e] == 1) {
      out += std::string(1, '\x01') + number + std::string(2, '\0');
    } else {
      if (h[e] == 0 && size >= 5) new_crc = start + 1;
      out += h.substr(e, size);
    }
    Put16(out, size_at, out.size() - start);
    size_at = out.size() - 2;
  }
  Put16(out, size_at, 0);
  if (level == 1) {
    if (new_base - 2 > 255 || out.size() > 0xFFFF) return m;
    out[0] = static_cast<char>(new_base - 2);
    std::uint64_t skip = packed - (old - base) + (out.size() - new_base);
    for (int k = 0; k < 4; ++k) out[7 + k] = static_cast<char>(skip >> (8 * k));
    unsigned sum = 0;
    for (std::size_t k = 2; k < new_base; ++k) sum += static_cast<std::uint8_t>(out[k]);
    out[1] = static_cast<char>(sum);
  } else {
    if ((out.size() & 0xFF) == 0) out.push_back(0);
    if (out.size() > 0xFFFF) return m;
    Put16(out, 0, out.size());
  }
  if (new_crc) {
    out[new_crc] = out[new_crc + 1] = 0;
    Put16(out, new_crc, Crc16(out));
  }
  m.old = old;
  m.header = out;
  m.name = name;
  return m;
}

struct Expected {
  std::string target, list, console;
  std::vector<std::size_t> headers;  // where each new header starts in the target
};

// Headers are looked for everywhere except inside a member already
// recognised: after a renamed header its CRC and packed size of bytes, and
// every byte of another member whose header validates.
Expected Model(const std::string& a) {
  Expected x;
  std::size_t p = 0, copied = 0;  // a[copied, p) goes to the target unchanged
  std::uint64_t pass = 0;
  unsigned count = 0;
  while (p < a.size()) {
    if (pass > 0) {
      std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(pass, a.size() - p));
      p += k;
      pass -= k;
      continue;
    }
    if (std::optional<Long> m = IsHeader(a, p) ? std::nullopt : LongMember(a, p, std::to_string(count + 1))) {
      if (!m->line.empty()) x.console += m->line + "\r\n";
      if (!m->header.empty()) {
        std::string number = std::to_string(++count);
        x.target.append(a, copied, p - copied);
        std::string name = m->name.substr(0, fennik::kNameShown);
        x.console += "\"" + name + "\"\r\n";
        x.list += "\"" + name + "\",\"" + number + "\"\r\n";
        x.target += m->header;
        copied = p + m->old;
        pass = m->whole - m->old;
        p = copied;
      } else {
        pass = m->whole;
      }
      continue;
    }
    if (!IsHeader(a, p)) {
      std::uint64_t whole = OtherMember(a, p);
      if (whole > 0)
        pass = whole;
      else
        ++p;
      continue;
    }
    x.target.append(a, copied, p - copied);
    std::size_t n = static_cast<std::uint8_t>(a[p + 21]);
    std::string name = a.substr(p + 22, n).substr(0, fennik::kNameShown);
    std::string number = std::to_string(++count);
    x.console += "\"" + name + "\"\r\n";
    x.list += "\"" + name + "\",\"" + number + "\"\r\n";
    x.headers.push_back(x.target.size());
    std::string h = a.substr(p, 22);
    h[0] = static_cast<char>(number.size() + 22);
    h[21] = static_cast<char>(number.size());
    x.target += h + number;  // the checksum byte is checked on its own
    pass = 2 + std::uint64_t{Le32(a, p + 7)};
    p += 22 + n;
    copied = p;
  }
  x.target.append(a, copied, std::string::npos);
  return x;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string archive;
  std::size_t skip = 1;
  if ((data[0] & 1) && size >= 3) {
    std::size_t back = (data[1] | data[2] << 8) % 600;
    archive.assign(fennik::BUFSIZE - 300 + back, '\xEE');
    skip = 3;
  }
  archive.append(reinterpret_cast<const char*>(data) + skip, size - skip);

  const std::string& dir = fuzz::Scratch();
  fuzz::WriteFile(dir + "/IN.LZH", archive);
  c64test::ScriptConsole con;
  common::DosFs fs(dir);
  int status = fennik::RunFennik({"IN.LZH"}, con, fs);
  if (status != 0) fuzz::Fail("exit status " + std::to_string(status));

  Expected x = Model(archive);
  std::string target = fuzz::ReadFile(dir + "/IN/IN.LZH");
  if (target.size() != x.target.size()) fuzz::Fail("target size");
  for (std::size_t h : x.headers) {
    unsigned sum = 0;
    std::size_t len = static_cast<std::uint8_t>(target[h]);
    for (std::size_t k = 2; k < 2 + len; ++k) sum += static_cast<std::uint8_t>(target[h + k]);
    if (static_cast<std::uint8_t>(target[h + 1]) != (sum & 0xFF)) fuzz::Fail("checksum of a rewritten header");
    x.target[h + 1] = target[h + 1];
  }
  if (target != x.target) fuzz::Fail("target bytes");
  if (fuzz::ReadFile(dir + "/IN/IN.lst") != x.list) fuzz::Fail("name list");
  const std::string& out = con.Output();
  std::string tail = x.console + "\r\n";
  if (out.size() < tail.size() || out.compare(out.size() - tail.size(), tail.size(), tail) != 0)
    fuzz::Fail("console member lines");
  if (fuzz::ReadFile(dir + "/IN.LZH") != archive) fuzz::Fail("source changed");
  fuzz::RemoveTree(dir + "/IN");
  return 0;
}
