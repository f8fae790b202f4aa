#include "kestro/kestro.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/cp437.h"
#include "common/dospath.h"
#include "kestro/draft.h"
#include "kestro/pc64.h"

namespace kestro {

using namespace d64;

namespace {

constexpr int kQuote = '"';

// ---- Image ------------------------------------------------------------------

void TrackWriteFailed(Kestro& k, int track) {
  k.con.WriteLine("Fehler beim Schreiben von track " + std::to_string(track));
}

// The image's path: DIRNAME and a name of at most 8 characters before the
// dot, "_" and number included.
std::string ImageName(const Kestro& k) {
  std::string s = std::to_string(k.DISKNR);
  std::string name(k.DIRNAME.View());
  if (!k.NAME0.Empty()) name += k.NAME0[0];
  for (std::size_t i = 2; i <= k.NAME0.Size() && static_cast<int>(i) <= 7 - static_cast<int>(s.size()); ++i)
    name += k.NAME0[i - 1];
  name += "_";
  name += s;
  name += ".D64";
  return name;
}

void CloseImage(Kestro& k) {
  int failed = k.image.CLOSEDISKFILE();
  if (failed != 0) TrackWriteFailed(k, failed);
  k.OK = !k.image.WriteFailed();
  k.DF = false;
}

// ---- Block allocation and file data -----------------------------------------

// Finishes the sector being filled and moves to the one that follows it.
// Once a write of an image has failed, a later one that succeeds cannot make
// it whole: the run goes on only while none has failed.
void WRITESECT(Kestro& k, bool CHAIN) {
  k.image.FinishSector(CHAIN, k.OUTBYTE, [&k](int track) {
    TrackWriteFailed(k, track);
    k.OK = false;
  });
  k.OUTBYTE = 2;
  --k.BLOCKSFREE;
}

// Reads exactly `n` bytes of READFILE; fewer mean that the file got shorter
// since its size was taken.
void ReadData(Kestro& k, std::uint8_t* to, std::size_t n) {
  if (k.READFILE.Read(to, n) < n) common::RunError(common::kErrShortRead, common::kAtRead);
}

// Lays the FLEN bytes of READFILE into chained blocks and closes it. A file
// that fits one block is read straight into its sector; a larger one comes
// in large pieces through INBUF.
void FileCopy(Kestro& k, bool del) {
  k.OUTBYTE = 2;
  if (k.FLEN > 0 && k.FLEN <= BLOCKDATA) {
    ReadData(k, k.image.Sector() + k.OUTBYTE, static_cast<std::size_t>(k.FLEN));
    k.OUTBYTE += k.FLEN;
    k.FLEN = 0;
  }
  std::size_t have = 0, used = 0;
  while (k.FLEN > 0) {
    if (used == have) {
      have = std::min<std::size_t>(Kestro::kInBufSize, static_cast<std::size_t>(k.FLEN));
      ReadData(k, k.INBUF, have);
      used = 0;
    }
    if (k.OUTBYTE == RECSIZE) WRITESECT(k, true);
    std::size_t n = std::min(static_cast<std::size_t>(RECSIZE - k.OUTBYTE), have - used);
    std::memcpy(k.image.Sector() + k.OUTBYTE, k.INBUF + used, n);
    k.OUTBYTE += static_cast<int>(n);
    used += n;
    k.FLEN -= static_cast<std::int32_t>(n);
  }
  if (!del) WRITESECT(k, false);
  k.READFILE.Close();
  k.RF = false;
}

// ---- Name list --------------------------------------------------------------

// Passes separators (codes up to 32), but no Ctrl-Z; returns the last
// character read.
int SKIP(common::TextIn& list) {
  int last = 0;
  for (std::string_view in; !(in = list.Buffered()).empty();) {
    for (std::size_t i = 0; i < in.size(); ++i) {
      auto c = static_cast<unsigned char>(in[i]);
      if (c == common::TextIn::kCtrlZ) {
        list.Skip(i);
        return last;
      }
      last = c;
      if (c >= 33) {
        list.Skip(i + 1);
        return last;
      }
    }
    list.Skip(in.size());
  }
  return last;
}

// What GETNAME stops at: the end of a field, and what drops the field so far.
constexpr std::uint8_t kFieldEnd = 1, kBackslash = 2, kSlash = 4;
constexpr std::array<std::uint8_t, 256> kFieldStops = [] {
  std::array<std::uint8_t, 256> t{};
  t[','] = t[kQuote] = t[0] = kFieldEnd;
  t['\\'] = kBackslash;
  t['/'] = kSlash;
  return t;
}();

// Reads one field up to a comma, double quote or NUL, which it returns. A
// backslash (and, in a DOS name, a "/") drops what the field holds so far.
// At the physical end of the list nothing more comes: NUL. The field's
// characters go into S a run at a time.
template <std::size_t N>
int GETNAME(common::TextIn& list, common::Text<N>& S, bool dos_name) {
  const std::uint8_t stops = kFieldEnd | kBackslash | (dos_name ? kSlash : 0);
  S.Clear();
  for (std::string_view in; !(in = list.Buffered()).empty();) {
    std::size_t from = 0;  // the run not yet in S
    for (std::size_t i = 0; i < in.size(); ++i) {
      auto c = static_cast<unsigned char>(in[i]);
      std::uint8_t stop = kFieldStops[c] & stops;
      if (stop == 0) continue;
      if (stop == kFieldEnd) {
        S.Append(in.substr(from, i - from));
        list.Skip(i + 1);
        return c;
      }
      S.Clear();
      from = i + 1;
    }
    S.Append(in.substr(from));
    list.Skip(in.size());
  }
  return 0;
}

enum class EntryStart { kEntry, kEnd, kError };

EntryStart CheckEntryStart(Kestro& k) {
  int c = SKIP(k.LISTFILE);
  if (k.LISTFILE.AtEnd()) return EntryStart::kEnd;
  if (c == kQuote) return EntryStart::kEntry;
  k.con.WriteLine("Fehler in Namensliste: Zeile mu" CP437_SZ " mit \" beginnen !");
  k.OK = false;
  return EntryStart::kError;
}

void ReadEntry(Kestro& k) {
  int c = GETNAME(k.LISTFILE, k.NAME1, false);
  if (c == ',' || c == 0) {
    k.OK = GETNAME(k.LISTFILE, k.FTYPE, false) == kQuote;
  } else {
    k.FTYPE = " ";
  }
  if (k.OK) {
    k.OK = SKIP(k.LISTFILE) == ',';
    if (!k.OK) k.con.WriteLine("Fehler in Namensliste: Komma zwischen Namen fehlt !");
  }
  if (k.OK) {
    k.OK = SKIP(k.LISTFILE) == kQuote;
    if (!k.OK) k.con.WriteLine("Fehler in Namensliste: Name mu" CP437_SZ " in \"\" stehen !");
  }
  if (k.OK) k.OK = GETNAME(k.LISTFILE, k.NAME2, true) == kQuote;
}

// ---- Directory entries and CBM names ----------------------------------------

char TypeLetter(const Kestro& k) { return k.FTYPE.Empty() ? ' ' : common::UpCase(k.FTYPE[0]); }

bool IsDelEntry(const Kestro& k) { return TypeLetter(k) == 'D' && k.FLEN == 0; }

// `text` at `at`; returns the end.
char* Put(char* at, std::string_view text) {
  if (!text.empty()) std::memcpy(at, text.data(), text.size());
  return at + text.size();
}

// `text` in double quotes and `after`.
char* PutQuoted(char* at, std::string_view text, std::string_view after) {
  *at++ = kQuote;
  at = Put(at, text);
  *at++ = kQuote;
  return Put(at, after);
}

bool HasLowerCase(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

// The echo: the data file's path, a host path shown as such, then the rest
// of the line, built in room kept for the run: text written in pieces or at
// once reaches the console as the same bytes.
void EchoAndNaming(Kestro& k) {
  k.con.Write("\"");
  k.con.WritePath(k.NAME2.View());
  char* const line = k.echo;
  char* e = Put(line, "\" => ");
  e = PutQuoted(e, k.NAME1.View(), " ");
  // Only a name with a lower-case letter differs from its upper-case form.
  if (HasLowerCase(k.NAME1.View())) {
    k.NAME3 = common::UpCase(k.NAME1);
    if (k.UPPER == ' ') {
      k.con.Write(std::string_view(line, static_cast<std::size_t>(e - line)));
      e = line;
      // Only a question needs the place behind the echo: asking a terminal
      // for it costs a round trip.
      common::CursorPos at = k.con.Where();
      k.con.EndLine();
      k.con.Write("       Upcase ? (Yes/No/All/<Esc>) ");
      for (;;) {
        int key = common::UpCase(static_cast<char>(k.con.ReadKey()));
        k.UPPER = static_cast<char>(key);
        if (key == 'J' || key == 'Y' || key == 'N' || key == 'A' || key == common::kKeyEsc) break;
      }
      // Wipe the question, then go back behind the echo; when the echo stood
      // on the last row, opening the question's line scrolled it up by one.
      k.con.GotoXY(1, k.con.Where().y);
      k.con.Write(std::string(36, ' '));
      k.con.GotoXY(1, k.con.Where().y);
      if (k.con.Where().y == at.y) --at.y;
      k.con.GotoXY(at.x, at.y);
    }
    if (k.UPPER == 'A' || k.UPPER == 'Y' || k.UPPER == 'J') {
      k.NAME1 = k.NAME3;
      e = PutQuoted(Put(e, "=> "), k.NAME1.View(), " ");
    }
    if (k.UPPER == 'J' || k.UPPER == 'Y' || k.UPPER == 'N') k.UPPER = ' ';
  }
  if (!(k.FTYPE == " ")) {
    *e++ = '(';
    e = Put(e, k.FTYPE.View());
    *e++ = ')';
  }
  k.con.WriteLine(std::string_view(line, static_cast<std::size_t>(e - line)));
}

// A file that does not fit, or a full directory, starts the next image. An
// empty file that is not DEL still needs its one block.
void RolloverDecision(Kestro& k) {
  std::int32_t room = static_cast<std::int32_t>(k.BLOCKSFREE) * BLOCKDATA;
  bool needs_block = k.FLEN == 0 && !IsDelEntry(k);
  if (room < k.FLEN || (needs_block && k.BLOCKSFREE == 0) || k.image.DirectoryFull()) {
    CloseImage(k);
    if (k.OK) OpenImage(k);
  }
}

void FillDirectoryEntry(Kestro& k) {
  char letter = TypeLetter(k);
  FileType type = FileType::kPrg;
  if (letter == 'D') {
    type = k.FLEN == 0 ? FileType::kDel : FileType::kUsr;
    if (k.FLEN > 0)
      k.con.WriteLine("  DEL-Files l" CP437_AE "nger als 0 !!! Wird als USR-File " CP437_UE "bertragen !");
  } else if (letter == 'S') {
    type = FileType::kSeq;
  } else if (letter == 'U') {
    type = FileType::kUsr;
  } else if (letter == 'R') {
    type = FileType::kUsr;
    k.con.WriteLine("  REL-Files !!! Wird als USR-File " CP437_UE "bertragen !");
  }
  k.image.BeginEntry(type, k.NAME1.View());
}

// ---- Run control ------------------------------------------------------------

// Paths are composed whole; one longer than the host allows is not opened at
// all, rather than cut to a name that may be another file's.
bool Fits(std::string_view path) { return path.size() <= common::kPathLimit; }

enum class ListOpen { kOpened, kMissing, kUnreadable };

ListOpen TryList(Kestro& k, std::string_view path) {
  if (Fits(path) && k.LISTFILE.Open(k.fs, path)) {
    k.con.WritePathLine(CP437_OE_UPPER "ffne Namensliste ", path, "");
    k.LF = true;
    return ListOpen::kOpened;
  }
  // Only a list that is not there is the empty disk; one that is there but
  // cannot be read (no permission, a directory, a pipe) is no such list.
  bool missing = !Fits(path) || errno == ENOENT || errno == ENOTDIR;
  k.con.WritePathLine("Namensliste ", path, " konnte nicht ge" CP437_OE "ffnet werden !");
  return missing ? ListOpen::kMissing : ListOpen::kUnreadable;
}

enum class Argument { kNamed, kNoName, kNoDirectory };

// The own name of the directory that a DOS path ending in "." or ".." names,
// as the host resolves it: "" for the root, nothing when it names none.
std::optional<std::string> OwnName(common::DosFs& fs, std::string_view dos) {
  if (fs.Memory()) return std::nullopt;
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(fs.HostPath(dos).c_str(), nullptr), &std::free);
  if (!real) return std::nullopt;
  std::string_view path = real.get();
  return std::string(path.substr(path.rfind('/') + 1));
}

// Splits the argument into the directory part and NAME0. A last component
// "." or ".." stands for the directory it names, by that directory's own
// name: the list inside is ARG\NAME.LST, the one beside ARG\..\NAME.LST.
Argument SplitArgument(Kestro& k, std::string_view arg) {
  while (!arg.empty() && (arg.back() == '\\' || arg.back() == '/')) arg.remove_suffix(1);
  std::size_t cut = arg.find_last_of("\\/:");
  std::string_view dir = cut == std::string_view::npos ? std::string_view() : arg.substr(0, cut + 1);
  std::string_view name = cut == std::string_view::npos ? arg : arg.substr(cut + 1);
  if (name == "." || name == "..") {
    k.INSIDE = common::UpCase(arg);
    std::optional<std::string> own = OwnName(k.fs, arg);
    if (!own) return Argument::kNoDirectory;
    k.NAME0 = common::UpCase(*own);
    k.DIRNAME = k.INSIDE;
    k.DIRNAME += "\\..\\";
    return k.NAME0.Empty() || !k.DIRNAME.Whole() ? Argument::kNoName : Argument::kNamed;
  }
  k.NAME0 = common::UpCase(name);
  k.DIRNAME = common::UpCase(dir);
  k.INSIDE = k.DIRNAME;
  k.INSIDE += k.NAME0.View();
  return k.NAME0.Empty() ? Argument::kNoName : Argument::kNamed;
}

// False when no list opened and one that is there could not be.
bool FindList(Kestro& k) {
  std::string inside(k.INSIDE.View());
  inside += "\\";
  ListOpen first = TryList(k, inside + std::string(k.NAME0.View()) + ".LST");
  if (first == ListOpen::kOpened) {
    k.DIRNAME = inside;  // no longer than the list's path
    return true;
  }
  ListOpen second = TryList(k, std::string(k.DIRNAME.View()) + std::string(k.NAME0.View()) + ".LST");
  return second != ListOpen::kUnreadable && (second == ListOpen::kOpened || first == ListOpen::kMissing);
}

// Whether an image of this run may come to bear the DOS name `dos`.
bool ImageMayBeNamed(const Kestro& k, std::string_view dos) { return ImageNumber(k.NAME0.View(), dos) > 0; }

// Names the images in the image directory that this run's naming numbers
// beyond its last image: an earlier run left them, and they hold its files.
// They stay, since another list may have made them (COLLECTION1 and
// COLLECTION2 both write COLLEC_n.D64); in numeric order, then byte order.
void NoteEarlierImages(Kestro& k) {
  // Only the names of such images are looked at: a directory of thousands
  // of data files costs one reading, not a look at each.
  auto beyond = [&k](std::string_view name) { return ImageNumber(k.NAME0.View(), name) > k.DISKNR; };
  std::optional<std::vector<common::DirItem>> items = k.fs.List(k.DIRNAME.View(), beyond);
  if (!items) return;
  std::vector<std::pair<int, std::string>> earlier;
  for (const common::DirItem& item : *items)
    if (item.kind == common::DirItem::Kind::kFile)
      earlier.emplace_back(ImageNumber(k.NAME0.View(), item.name), item.name);
  std::sort(earlier.begin(), earlier.end());
  for (const auto& [n, name] : earlier)
    k.con.WritePathNote("Diskfile ", std::string(k.DIRNAME.View()) + name, " stammt nicht aus diesem Lauf !");
}

// Reads the list's DOS names before the first image: a data file that an
// image may come to replace is refused before anything is created. The
// reading stops quietly at a line that cannot be read; the run reports it
// there.
bool ListNamesAnImage(Kestro& k) {
  common::TextIn& list = k.LISTFILE;
  Text cbm, type;
  common::PathText dos;
  bool named = false;
  for (;;) {
    if (SKIP(list) != kQuote || list.AtEnd()) break;
    int c = GETNAME(list, cbm, false);
    if ((c == ',' || c == 0) && GETNAME(list, type, false) != kQuote) break;
    if (SKIP(list) != ',' || SKIP(list) != kQuote || GETNAME(list, dos, true) != kQuote) break;
    if (dos.Whole() && ImageMayBeNamed(k, dos.View())) {
      named = true;
      break;
    }
  }
  list.Rewind();
  if (named) {
    std::string path(k.DIRNAME.View());
    path += dos.View();
    k.con.WritePathLine("Datei ", path, " tr" CP437_AE "gt den Namen eines Diskfiles !");
  }
  return named;
}

// Whether the data file is a PC64 file, by its DOS name and its first bytes;
// READFILE then stands behind the header, else at its start.
bool SkipPc64Header(Kestro& k, std::string_view dos) {
  if (Pc64Letter(dos) == 0 || k.READFILE.Size() < static_cast<std::int64_t>(kPc64HeaderSize)) return false;
  std::uint8_t head[kPc64HeaderSize];
  ReadData(k, head, sizeof head);
  if (IsPc64Header(head)) return true;
  k.READFILE.SeekTo(0);
  return false;
}

// Opens the entry's data file and learns the length of its data (a PC64
// file's without its header); false after the message.
bool OpenDataFile(Kestro& k) {
  std::string& path = k.path;
  path.assign(k.DIRNAME.View());
  path.append(k.NAME2.View());
  std::string_view dos = std::string_view(path).substr(k.DIRNAME.Size());
  bool refused = dos.empty() || dos == "." || dos == ".." || !k.NAME2.Whole() || !Fits(path);
  k.NAME2 = path;
  // A data file that is a symbolic link may not lead out of the list's directory.
  if (refused || !k.READFILE.Open(k.fs, path, common::Reach::kInsideItsDirectory)) {
    k.con.WritePathLine("Datei ", path, " konnte nicht ge" CP437_OE "ffnet werden !");
    return false;
  }
  k.RF = true;
  std::int64_t size = k.READFILE.Size();
  if (SkipPc64Header(k, dos)) size -= static_cast<std::int64_t>(kPc64HeaderSize);
  if (size > MAXFILESIZE) {
    k.con.WritePathLine("Datei ", path, " ist zu gro" CP437_SZ " f" CP437_UE "r ein Diskfile !");
    return false;
  }
  k.FLEN = static_cast<std::int32_t>(size);
  return true;
}

void EntryLoop(Kestro& k) {
  while (k.OK) {
    if (CheckEntryStart(k) != EntryStart::kEntry) return;
    ReadEntry(k);
    if (!k.OK) return;
    k.OK = OpenDataFile(k);
    if (!k.OK) return;
    EchoAndNaming(k);
    RolloverDecision(k);
    if (!k.OK) return;
    FillDirectoryEntry(k);
    FileCopy(k, IsDelEntry(k));
    k.image.NextEntry();
  }
}

int Run(Kestro& k, const common::Args& args) {
  common::PrintBanner(k.con, kAbout);
  // The draft's option comes first, and only before one name: a single
  // argument is always the directory or disk.
  bool draft = args.size() == 2 && args[0] == kDraftOption;
  std::string_view arg = draft ? args[1] : args.size() == 1 ? args[0] : std::string_view();
  Argument split = (draft || args.size() == 1) && Fits(arg) ? SplitArgument(k, arg) : Argument::kNoName;
  if (split == Argument::kNoDirectory) {
    k.con.WritePathLine("Verzeichnis ", k.INSIDE.View(), " konnte nicht gelesen werden !");
    return common::kExitFailed;
  }
  k.OK = split == Argument::kNamed;
  if (!k.OK) {
    k.con.WriteLine(kAbout.usage);
    return common::kExitUsage;
  }
  if (draft) return WriteDraft(k);
  k.OK = FindList(k) && !(k.LF && ListNamesAnImage(k));
  if (k.OK) OpenImage(k);
  bool made = k.OK;  // the first image was created
  if (k.OK && k.LF) EntryLoop(k);
  bool done = k.OK;
  if (k.DF && (k.OK || !k.image.WriteFailed())) {
    // After a failure that was no track write, the image still gets its
    // remaining tracks and its directory: what went in before stays usable.
    k.OK = true;
    CloseImage(k);
    done = done && k.OK;
  }
  if (k.LF) k.LISTFILE.Close();
  if (k.RF) k.READFILE.Close();
  if (k.DF) k.image.Abandon();
  if (made) NoteEarlierImages(k);
  return done ? common::kExitDone : common::kExitFailed;
}

}  // namespace

int ImageNumber(std::string_view name0, std::string_view dos) {
  constexpr std::string_view kExtension = ".D64";
  // Most names end otherwise: they are passed over before any copy.
  if (dos.size() < kExtension.size() || !common::SameFolded(dos.substr(dos.size() - kExtension.size()), kExtension))
    return 0;
  std::string name = common::UpCase(dos);
  name.resize(name.size() - kExtension.size());
  std::size_t cut = name.rfind('_');
  if (cut == std::string::npos) return 0;
  std::string_view digits = std::string_view(name).substr(cut + 1);
  if (digits.empty() || digits[0] == '0' ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return 0;
  std::size_t keep = digits.size() < 7 ? std::max<std::size_t>(1, 7 - digits.size()) : 1;
  if (std::string_view(name).substr(0, cut) != name0.substr(0, keep)) return 0;
  // More digits than a count of images has still name one.
  return digits.size() > 9 ? std::numeric_limits<int>::max() : std::stoi(std::string(digits));
}

bool OpenImage(Kestro& k) {
  ++k.DISKNR;
  std::string name = ImageName(k);
  k.OK = Fits(name) && k.image.OPENDISKFILE(k.fs, name, k.NAME0.View());
  if (!k.OK) {
    k.con.WritePathLine("Diskfile ", name, " konnte nicht erzeugt werden !");
    return false;
  }
  k.con.WritePathLine("Erzeuge Diskfile ", name, "");
  k.DF = true;
  k.BLOCKSFREE = FILEBLOCKS;
  return true;
}

int RunKestro(const common::Args& args, common::Console& con, common::DosFs& fs) {
  return common::RunWithState<Kestro>(args, con, fs, Run);
}

}  // namespace kestro
