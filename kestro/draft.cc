#include "kestro/draft.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "common/cp437.h"
#include "d64/geometry.h"
#include "kestro/pc64.h"
#include "namelist/namelist.h"

namespace kestro {

namespace {

constexpr std::size_t kNameSize = d64::FILENAMEMAXSIZE;

// Ends or cuts a list field: the reader stops at the first three and drops
// what stands before a backslash.
constexpr bool EndsField(unsigned char c) { return c == '"' || c == ',' || c == 0 || c == '\\'; }

// The bytes a CBM name keeps as they are: printable ASCII that PETSCII shows
// alike (a to z are upper-cased before), a list field carries, and a LOAD
// takes for the name (":" would part a drive from it).
constexpr bool KeepsAsIs(unsigned char c) { return c >= 0x20 && c <= 0x5D && !EndsField(c) && c != ':'; }

// The transliteration of Latin-1's letters U+00C0 to U+00FF; "" where it has
// none (the multiplication and division signs).
constexpr std::string_view kLatin1Letters[64] = {
    "A", "A", "A", "A", "AE", "A", "AE", "C", "E", "E", "E", "E", "I",  "I", "I",  "I",   // C0
    "D", "N", "O", "O", "O",  "O", "OE", "",  "O", "U", "U", "U", "UE", "Y", "TH", "SS",  // D0
    "A", "A", "A", "A", "AE", "A", "AE", "C", "E", "E", "E", "E", "I",  "I", "I",  "I",   // E0
    "D", "N", "O", "O", "O",  "O", "OE", "",  "O", "U", "U", "U", "UE", "Y", "TH", "Y",   // F0
};

// One character of a UTF-8 text from `i` on, moving `i` past it; a byte
// that starts no valid sequence is the Latin-1 character of that value.
char32_t NextChar(std::string_view s, std::size_t& i) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  std::size_t len = c >= 0xF5 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 1;
  if (c < 0x80 || len == 1 || i + len > s.size()) {
    ++i;
    return c;
  }
  char32_t ch = c & (0x7F >> len);
  for (std::size_t k = 1; k < len; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) {
      ++i;
      return c;
    }
    ch = ch << 6 | (b(i + k) & 0x3F);
  }
  // Overlong forms and surrogates are no characters either.
  if ((len == 3 && (ch < 0x800 || (ch >= 0xD800 && ch < 0xE000))) || (len == 4 && (ch < 0x10000 || ch > 0x10FFFF))) {
    ++i;
    return c;
  }
  i += len;
  return ch;
}

std::string_view Transliterated(char32_t ch) {
  if (ch >= 0xC0 && ch <= 0xFF) return kLatin1Letters[ch - 0xC0];
  if (ch == 0x152 || ch == 0x153) return "OE";
  if (ch == 0x178) return "Y";
  return "";
}

// Where a name's extension starts (at its dot), or npos: a leading dot
// makes no extension.
std::size_t ExtensionAt(std::string_view name) {
  std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos || dot == 0 ? std::string_view::npos : dot;
}

// The type letter of the extensions that name one, in any letter case.
std::optional<char> TypeOfExtension(std::string_view ext) {
  std::string e = common::UpCase(ext);
  if (e == "PRG") return ' ';
  if (e == "SEQ") return 'S';
  if (e == "USR") return 'U';
  if (e == "DEL") return 'D';
  if (e == "REL") return 'R';
  return std::nullopt;
}

DraftName Cut(std::string cbm, char type, bool unknown) {
  DraftName n;
  n.cut = cbm.size() > kNameSize;
  // A blank left at the cut's end would be a name nobody types.
  if (n.cut) cbm.resize(cbm.find_last_not_of(' ', kNameSize - 1) + 1);
  n.cbm = std::move(cbm);
  n.type = type;
  n.unknown = unknown;
  return n;
}

// A run of digits or of other bytes from `i` on.
std::string_view Run(std::string_view s, std::size_t i) {
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  std::size_t j = i;
  while (j < s.size() && digit(s[j]) == digit(s[i])) ++j;
  return s.substr(i, j - i);
}

int CompareRuns(std::string_view a, std::string_view b) {
  bool digits = a[0] >= '0' && a[0] <= '9';
  if (digits != (b[0] >= '0' && b[0] <= '9')) return digits ? -1 : 1;
  if (digits) {
    std::string_view va = a.substr(std::min(a.find_first_not_of('0'), a.size()));
    std::string_view vb = b.substr(std::min(b.find_first_not_of('0'), b.size()));
    if (va.size() != vb.size()) return va.size() < vb.size() ? -1 : 1;
    int c = va.compare(vb);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
  }
  int c = common::UpCase(a).compare(common::UpCase(b));
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// ---- The run ----------------------------------------------------------------

void Note(Kestro& k, const std::string& path, std::string_view what) { k.con.WritePathNote("Datei ", path, what); }

// The list line of one file (with its CR LF), or nothing after the note why
// it has none.
// Each file is opened as the run will open it, so that one the run would
// refuse (a link that leads out of the directory) gets no line.
std::optional<std::string> DraftLine(Kestro& k, const std::string& dir, const std::string& name,
                                     std::set<std::string>& taken) {
  std::string path = dir + name;
  if (!FitsListField(name)) {
    Note(k, path, " kann in keiner Namensliste stehen !");
    return std::nullopt;
  }
  common::InFile file;
  if (!file.Open(k.fs, path, common::Reach::kInsideItsDirectory)) {
    Note(k, path, " konnte nicht ge" CP437_OE "ffnet werden !");
    return std::nullopt;
  }
  std::uint8_t head[kPc64HeaderSize];
  std::size_t got = 0;
  char letter = Pc64Letter(name);
  bool is_pc64 = letter != 0 && file.TryRead(head, sizeof head, got) && got == sizeof head && IsPc64Header(head);
  std::int64_t data = file.Size() - (is_pc64 ? static_cast<std::int64_t>(kPc64HeaderSize) : 0);
  if (data > d64::MAXFILESIZE) {
    Note(k, path, " ist zu gro" CP437_SZ " f" CP437_UE "r ein Diskfile !");
    return std::nullopt;
  }
  DraftName n =
      is_pc64 ? NameOfPc64(std::string_view(reinterpret_cast<const char*>(head) + kPc64NameAt, kPc64NameSize), letter)
              : NameOfFile(name);
  if (n.cbm.empty()) n = NameOfFile(name);  // a header without a name
  if (n.unknown) Note(k, path, " : Endung unbekannt, wird als PRG-File " CP437_UE "bertragen !");
  if (n.cut) Note(k, path, common::Quoted(" : Name auf 16 Zeichen gek" CP437_UE "rzt, ", n.cbm, " !"));
  std::string unique = UniqueName(n.cbm, taken);
  if (unique != n.cbm)
    Note(k, path, common::Quoted(common::Quoted(" : Name ", n.cbm, " schon vergeben, nun "), unique, " !"));
  std::string line;
  namelist::AppendLine(line, unique, n.type == ' ' ? std::string_view() : std::string_view(&n.type, 1), name);
  return line;
}

}  // namespace

std::string CbmText(std::string_view file_name) {
  std::string out;
  for (std::size_t i = 0; i < file_name.size();) {
    char32_t ch = NextChar(file_name, i);
    if (ch < 0x80) {
      auto c = static_cast<unsigned char>(common::UpCase(static_cast<char>(ch)));
      out += c == '_' ? ' ' : KeepsAsIs(c) ? static_cast<char>(c) : '-';
      continue;
    }
    std::string_view t = Transliterated(ch);
    out += t.empty() ? std::string_view("-") : t;
  }
  return out;
}

DraftName NameOfFile(std::string_view file_name) {
  std::size_t dot = ExtensionAt(file_name);
  if (dot == std::string_view::npos) return Cut(CbmText(file_name), ' ', false);
  std::optional<char> type = TypeOfExtension(file_name.substr(dot + 1));
  if (!type) return Cut(CbmText(file_name), ' ', true);
  return Cut(CbmText(file_name.substr(0, dot)), *type, false);
}

DraftName NameOfPc64(std::string_view header_name, char letter) {
  // The name ends where its padding starts: NULs, or 0xA0 as in a directory
  // entry (cbmconvert copies the entry's bytes).
  std::string cbm(
      header_name.substr(0, std::min(header_name.find_first_of(std::string_view("\0\xA0", 2)), header_name.size())));
  for (char& c : cbm)
    if (EndsField(static_cast<unsigned char>(c))) c = '-';
  return Cut(std::move(cbm), letter == 'P' ? ' ' : letter, false);
}

std::string UniqueName(const std::string& name, std::set<std::string>& taken) {
  std::string unique = name;
  for (int n = 2; !taken.insert(unique).second; ++n) {
    std::string suffix = std::to_string(n);
    unique.assign(name, 0, std::min(name.size(), kNameSize - 1 - suffix.size()));
    unique.append(1, ' ').append(suffix);
  }
  return unique;
}

bool NaturalLess(std::string_view a, std::string_view b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    std::string_view ra = Run(a, i), rb = Run(b, j);
    if (int c = CompareRuns(ra, rb)) return c < 0;
    i += ra.size();
    j += rb.size();
  }
  if ((i < a.size()) != (j < b.size())) return j < b.size();
  return a < b;
}

bool FitsListField(std::string_view dos_name) {
  return std::none_of(dos_name.begin(), dos_name.end(),
                      [](char c) { return EndsField(static_cast<unsigned char>(c)) || c == '/'; });
}

int WriteDraft(Kestro& k) {
  std::string dir(k.INSIDE.View());
  std::string list_name = std::string(k.NAME0.View()) + ".LST";
  std::string list_path = dir + "\\" + list_name;
  std::optional<std::vector<common::DirItem>> items = k.fs.List(dir);
  if (!items) {
    k.con.WritePathLine("Verzeichnis ", dir, " konnte nicht gelesen werden !");
    return common::kExitFailed;
  }
  // A list the user may have edited is never replaced.
  for (const common::DirItem& item : *items) {
    if (common::UpCase(item.name) == list_name) {
      k.con.WritePathLine("Namensliste ", dir + "\\" + item.name, " gibt es schon !");
      return common::kExitFailed;
    }
  }
  std::sort(items->begin(), items->end(),
            [](const common::DirItem& a, const common::DirItem& b) { return NaturalLess(a.name, b.name); });
  common::OutFile list;
  if (list_path.size() > common::kPathLimit || !list.CreateDerived(k.fs, list_path)) {
    k.con.WritePathLine("Namensliste ", list_path, " konnte nicht erzeugt werden !");
    return common::kExitFailed;
  }
  k.con.WritePathLine("Erzeuge Namensliste ", list_path, "");
  std::set<std::string> taken;
  dir += "\\";
  for (const common::DirItem& item : *items) {
    // Nothing is left out without a word: a subdirectory, and what is no C64
    // file (a hidden file, an image, a pipe, a device, a link to nothing).
    if (item.kind == common::DirItem::Kind::kDirectory) {
      k.con.WritePathNote("Verzeichnis ", dir + item.name, " wird " CP437_UE "bergangen !");
      continue;
    }
    if (item.kind != common::DirItem::Kind::kFile || item.name.starts_with('.') ||
        common::UpCase(item.name).ends_with(".D64")) {
      Note(k, dir + item.name, " wird " CP437_UE "bergangen !");
      continue;
    }
    std::optional<std::string> line = DraftLine(k, dir, item.name, taken);
    if (!line) continue;
    k.con.WriteLine(std::string_view(*line).substr(0, line->size() - 2));
    list.Write(line->data(), line->size());
  }
  list.Close();
  return common::kExitDone;
}

}  // namespace kestro
